// The dashboard as a screen reader meets it, read through the accessibility tree and the events
// Qt sends to it: the repositories as one list with its count and each one's place (rows not made
// yet included), focus events that go straight to where the focus ends up (after a commit, a
// removed station or repository), a renamed station read by its new name, and no two controls on
// screen under one name.

#include "DashboardWindow.h"

#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/RepoDetailsView.h"
#include "git/views/RepoListView.h"
#include "git/views/RepoRowView.h"
#include "git/views/StationTab.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every focus change while it lives (each is what Qt sends assistive technology a focus event
// for; the offscreen platform has no bridge to watch), with what a screen reader reads of the
// newly focused control at that moment: the name, and the place among its parent's children.
class FocusEvents {
public:
    struct Seen {
        QPointer<QObject> object;
        QString name;
        QAccessible::Role role = QAccessible::NoRole;
        int index = -1;
        int count = -1;
    };

    FocusEvents()
    {
        m_connection = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget *, QWidget *now) {
            if (now && !qobject_cast<QMenu *>(now))
                record(now);
        });
    }
    ~FocusEvents() { QObject::disconnect(m_connection); }
    FocusEvents(const FocusEvents &) = delete;
    FocusEvents &operator=(const FocusEvents &) = delete;

    const QList<Seen> &seen() const { return m_seen; }
    void clear() { m_seen.clear(); }
    // The names read, each once, in the order first read.
    QStringList names() const
    {
        QStringList out;
        for (const Seen &s : m_seen) {
            if (!out.contains(s.name))
                out << s.name;
        }
        return out;
    }

private:
    void record(QWidget *widget)
    {
        Seen s;
        s.object = widget;
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget)) {
            s.name = iface->text(QAccessible::Name);
            s.role = iface->role();
            if (QAccessibleInterface *parent = iface->parent()) {
                s.index = parent->indexOfChild(iface);
                s.count = parent->childCount();
            }
        }
        m_seen << s;
    }

    QMetaObject::Connection m_connection;
    QList<Seen> m_seen;
};

using Window = DashboardWindow;

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Every node under `iface` that is shown.
void collect(QAccessibleInterface *iface, QList<QAccessibleInterface *> &out, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40 || iface->state().invisible)
        return;
    out << iface;
    const int count = iface->childCount();
    for (int i = 0; i < count; ++i)
        collect(iface->child(i), out, depth + 1);
}


enum class Choose { withKeys, withClick };

// Opens `target`'s context menu from the keyboard and takes the entry `text`: with arrows and
// Return, or with a click.
void chooseFromMenu(QWidget *target, const QString &text, Choose how = Choose::withKeys)
{
    QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
    QMenu *menu = openPopup();
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < 10 && (!menu->activeAction() || menu->activeAction()->text() != text); ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_NE(menu->activeAction(), nullptr);
    ASSERT_EQ(menu->activeAction()->text(), text);
    QWidget *window = target->window();
    if (how == Choose::withKeys)
        QTest::keyClick(menu, Qt::Key_Return);
    else
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->activeAction()).center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window manager gives the window back its activation (the offscreen platform leaves that
    // to the test): the focus comes back to the window's own.
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QCoreApplication::processEvents();
}

// `count` copies of one repository with one commit, named r000…, in `folder`.
bool makeCopies(const QString &folder, int count)
{
    const QString script = QStringLiteral(
        "set -e; mkdir -p \"$1\"; cd \"$1\"; mkdir t; cd t; git init -q -b main; echo x > readme.txt; git add readme.txt;"
        " git -c user.name=t -c user.email=t@t commit -q -m one; cd ..;"
        " for i in $(seq -w 0 $(($2 - 1))); do cp -r t r$i; done; rm -rf t");
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), folder, QString::number(count)});
    return sh.waitForFinished(120000) && sh.exitCode() == 0;
}

} // namespace

// 200 repositories, most of them with no row made yet: the list is one list named for the station
// with 200 items, each read with its name, health and branch, and its place; the focus moving
// along it is read with the place and the count; an open row keeps its controls inside its item.
TEST(DashboardReading, TheListHasEveryRepositoryWithItsPlaceAndTheCount)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    const QString folder = w.home.home() + QStringLiteral("/src");
    ASSERT_TRUE(makeCopies(folder, 200));
    w.store->addWatchedFolder(folder);
    ASSERT_TRUE(w.rescan());
    ASSERT_EQ(w.view->listedCount(), 200);
    ASSERT_LT(w.view->rows().size(), 200); // most rows are not made

    FocusEvents events;
    QList<QAccessibleInterface *> shown;
    collect(accessible(w.view), shown);
    QAccessibleInterface *list = nullptr;
    for (QAccessibleInterface *node : std::as_const(shown)) {
        if (node->role() == QAccessible::List && node->text(QAccessible::Name) == w.store->activeStation().name)
            list = node;
    }
    ASSERT_NE(list, nullptr) << "no list named for the station in the dashboard's tree";
    ASSERT_EQ(list->childCount(), 200);
    for (int i : {0, 1, 37, 149, 199}) {
        QAccessibleInterface *item = list->child(i);
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(item->role(), QAccessible::ListItem) << i;
        EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("r%1, Al día").arg(i, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(item->text(QAccessible::Description), QStringLiteral("Rama: main"));
        EXPECT_EQ(list->indexOfChild(item), i);
        ASSERT_NE(item->parent(), nullptr);
        EXPECT_EQ(item->parent()->object(), list->object());
    }

    // The keyboard along the list: each row in focus is read with its place among the 200.
    QWidget *first = w.view->rows()[0]->header();
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    ASSERT_GE(events.seen().size(), 3);
    const QList<FocusEvents::Seen> &seen = events.seen();
    const struct {
        qsizetype at;
        const char *name;
        int index;
    } expected[] = {{seen.size() - 3, "r000, Al día", 0}, {seen.size() - 2, "r199, Al día", 199}, {seen.size() - 1, "r198, Al día", 198}};
    for (const auto &e : expected) {
        EXPECT_EQ(seen[e.at].name, QString::fromUtf8(e.name));
        EXPECT_EQ(seen[e.at].role, QAccessible::ListItem);
        EXPECT_EQ(seen[e.at].index, e.index) << e.name;
        EXPECT_EQ(seen[e.at].count, 200) << e.name;
    }

    // Space opens the row in focus: its item holds the row's controls.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    RepoRowView *open = w.view->currentRow();
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isExpanded());
    QList<QAccessibleInterface *> inItem;
    collect(list->child(198), inItem);
    QStringList controls;
    for (QAccessibleInterface *node : std::as_const(inItem)) {
        if (node->role() == QAccessible::Button || node->role() == QAccessible::EditableText)
            controls << node->text(QAccessible::Name);
    }
    EXPECT_TRUE(controls.contains(QStringLiteral("Mensaje del commit"))) << controls.join(", ").toStdString();
    EXPECT_TRUE(controls.contains(QStringLiteral("✓ Commit"))) << controls.join(", ").toStdString();
    QAccessibleInterface *field = accessible(open->details()->messageField());
    QAccessibleInterface *up = field;
    for (int depth = 0; up && depth < 10 && up->role() != QAccessible::ListItem; ++depth)
        up = up->parent();
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(list->indexOfChild(up), 198);
}

// Where the focus goes when the control in focus goes away, and that nothing is focused (and
// read) on the way: after "✓ Commit" (the button turns disabled) the row; after a push the next
// control that stays; after the row closes from elsewhere its header; after a removed
// station the tab beside it; after a removed repository (chosen with keys or a click) the row now
// in its place.
TEST(DashboardReading, TheFocusGoesStraightToWhatRemains)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    GitFixture::Repos fx(w.home.home() + "/src");
    for (const char *name : {"alpha", "beta", "gamma", "omega"})
        fx.clone(name);
    GitFixture::write(fx.work + "/alpha/new.txt", "new\n");
    w.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(w.rescan());
    ASSERT_EQ(w.view->rows().size(), 4);

    FocusEvents events;
    {
        SCOPED_TRACE("commit");
        RepoRowView *alpha = w.view->rows()[0];
        alpha->header()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(alpha->header(), Qt::Key_Space);
        ASSERT_NE(alpha->details(), nullptr);
        QLineEdit *field = alpha->details()->messageField();
        QTest::keyClicks(field, QStringLiteral("add new"));
        QPushButton *commit = alpha->details()->commitButton();
        ASSERT_TRUE(commit->isEnabled());
        commit->setFocus(Qt::TabFocusReason);
        events.clear();
        QTest::keyClick(commit, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !w.app.repos().isEmpty() && w.app.repos()[0].untracked.isEmpty() && !w.app.loading(); }, 30000));
        QCoreApplication::processEvents();
        EXPECT_FALSE(commit->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), alpha->header());
        EXPECT_EQ(events.names(), QStringList{QStringLiteral("alpha, Sin pushear")});

        // "↑ Subir (1)" pressed: it goes with "↶ Undo commit" once pushed, and the field after
        // them takes the focus; "↻ Fetch", which stays, is the same button as before.
        const QList<QWidget *> buttons = alpha->details()->actionButtons();
        ASSERT_EQ(buttons.size(), 3);
        buttons[1]->setFocus(Qt::TabFocusReason);
        events.clear();
        QTest::keyClick(buttons[1], Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return w.app.repos()[0].ahead == 0 && !w.app.loading(); }, 30000));
        QCoreApplication::processEvents();
        EXPECT_EQ(alpha->details()->actionButtons(), QList<QWidget *>{buttons[0]});
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(events.names(), QStringList{QStringLiteral("Mensaje del commit")});

        // The row closed from elsewhere (the other window) with the focus in it: its header.
        events.clear();
        w.app.setSelectedRepoPath(std::nullopt);
        EXPECT_EQ(QApplication::focusWidget(), alpha->header());
        EXPECT_EQ(events.names(), QStringList{QStringLiteral("alpha, Al día")});
    }
    const struct {
        const char *removed;
        Choose how;
        const char *next;
    } removals[] = {{"beta", Choose::withKeys, "gamma"}, {"gamma", Choose::withClick, "omega"}};
    for (const auto &r : removals) {
        SCOPED_TRACE(r.removed);
        RepoRowView *row = w.view->rowForPath(fx.work + "/" + r.removed);
        ASSERT_NE(row, nullptr);
        row->header()->setFocus(Qt::TabFocusReason);
        events.clear();
        chooseFromMenu(row->header(), QStringLiteral("Eliminar repo de Corvenmoor"), r.how);
        ASSERT_EQ(w.view->rowForPath(fx.work + "/" + r.removed), nullptr);
        ASSERT_EQ(w.view->currentRow()->repo().name, QString::fromUtf8(r.next));
        EXPECT_EQ(QApplication::focusWidget(), w.view->currentRow()->header());
        EXPECT_EQ(events.names(), QStringList{QString::fromUtf8(r.next) + QStringLiteral(", Al día")});
    }
    for (const char *name : {"Dos", "Tres", "Cuatro"})
        w.store->createStation(QString::fromUtf8(name));
    const struct {
        const char *removed;
        Choose how;
        const char *next;
    } stations[] = {{"Dos", Choose::withKeys, "Tres"}, {"Tres", Choose::withClick, "Cuatro"}};
    for (const auto &r : stations) {
        SCOPED_TRACE(r.removed);
        StationTab *tab = nullptr;
        for (StationTab *t : w.view->stationTabs()) {
            if (t->station().name == QString::fromUtf8(r.removed))
                tab = t;
        }
        ASSERT_NE(tab, nullptr);
        tab->setFocus(Qt::TabFocusReason);
        events.clear();
        chooseFromMenu(tab, QStringLiteral("Eliminar"), r.how);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *focused = qobject_cast<StationTab *>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->station().name, QString::fromUtf8(r.next));
        EXPECT_EQ(events.names(), QStringList{QString::fromUtf8(r.next)});
    }
}

// Return in the rename field: the focus comes back to the tab, read by its new name.
TEST(DashboardReading, AStationRenamedWithReturnIsReadByItsNewName)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    StationTab *tab = w.view->stationTabs()[0];
    tab->setFocus(Qt::TabFocusReason);
    tab->beginRename();
    ASSERT_TRUE(waitUntil([&] { return tab->nameField()->hasFocus(); }));
    tab->nameField()->selectAll();
    QTest::keyClicks(tab->nameField(), QStringLiteral("Trabajo"));
    FocusEvents events;
    QTest::keyClick(tab->nameField(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), tab);
    ASSERT_EQ(events.seen().size(), 1);
    EXPECT_EQ(events.seen()[0].object, tab);
    EXPECT_EQ(events.seen()[0].name, QStringLiteral("Trabajo"));
}

// Every control shown in the dashboard, an open row's included, has a name of its own: the
// toolbar's fetch of every repository is not read as the row's own.
TEST(DashboardReading, NoTwoShownControlsShareAName)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    GitFixture::Repos fx(w.home.home() + "/src");
    const QString behind = fx.clone("behind");
    fx.clone("other");
    fx.pushFromSeed("upstream");
    GitFixture::git(behind, {"fetch", "-q"});
    GitFixture::commitFile(behind, "mine.txt", "mine\n", "mine"); // ahead too: every row button
    GitFixture::write(behind + "/new.txt", "new\n");
    w.store->addWatchedFolder(fx.work);
    w.store->createStation(QStringLiteral("Otra"));
    w.app.switchStation(w.view->stationTabs()[0]->station().id);
    ASSERT_TRUE(w.rescan());
    QWidget *header = w.view->rowForPath(behind)->header();
    header->setFocus(Qt::TabFocusReason);
    QTest::keyClick(header, Qt::Key_Space);
    ASSERT_EQ(w.view->rowForPath(behind)->details()->actionButtons().size(), 4);

    QAccessible::setActive(true);
    QList<QAccessibleInterface *> shown;
    collect(accessible(w.view), shown);
    QHash<QString, int> uses;
    QStringList controls;
    for (QAccessibleInterface *node : std::as_const(shown)) {
        switch (node->role()) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::PageTab:
        case QAccessible::ScrollBar:
            controls << node->text(QAccessible::Name);
            ++uses[node->text(QAccessible::Name)];
            break;
        default:
            break;
        }
    }
    QAccessible::setActive(false);
    EXPECT_TRUE(controls.contains(QStringLiteral("↻ Fetch"))) << controls.join(" | ").toStdString();
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " in " << controls.join(" | ").toStdString();
}
