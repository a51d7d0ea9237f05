#include "app/views/MainContainer.h"
#include "app/views/ServerSettingsView.h"
#include "app/views/SettingsWindows.h"
#include "app/views/ShellServices.h"
#include "app/views/TabStrip.h"
#include "app/views/TabStripItems.h"
#include "database/DBStore.h"
#include "database/views/DBSidebarPane.h"
#include "database/views/DBView.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/DatabaseRegistration.h"
#include "database/views/InlineInstanceForm.h"
#include "explorer/ExplorerState.h"
#include "explorer/views/ExplorerRegistration.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/DashboardRegistration.h"
#include "git/views/RepoRowView.h"
#include "notes/NotesStore.h"
#include "notes/views/NotesRegistration.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"
#include "terminal/views/TerminalRegistration.h"
#include "ui/Accessibility.h"
#include "ui/TabContent.h"

#include "AccessibleEvents.h"
#include "FreePort.h"
#include "GitRepo.h"
#include "LocalProfile.h"
#include "ScopedEnv.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QWidget *focused()
{
    return QApplication::focusWidget();
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Every widget that took the focus while it lived, with the name it had at that moment: what a
// screen reader hears as the focus moves.
class FocusTrail {
public:
    FocusTrail()
    {
        m_connection = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget *, QWidget *now) {
            if (!widgets.isEmpty() && widgets.last() == now)
                return; // the same control again as its window comes back is no news
            widgets << now;
            QAccessibleInterface *iface = now ? QAccessible::queryAccessibleInterface(now) : nullptr;
            names << (iface ? iface->text(QAccessible::Name) : QString());
        });
    }
    ~FocusTrail() { QObject::disconnect(m_connection); }
    QList<QWidget *> widgets;
    QStringList names;

private:
    QMetaObject::Connection m_connection;
};

// Catches the files the settings' log button hands to the system (a text browser's slot takes
// each address in turn).
class OpenedFiles {
public:
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_browser, "setSource"); }
    ~OpenedFiles() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QUrl last() const { return m_browser.source(); }

private:
    QTextBrowser m_browser;
};

class FocusAndOutcomes : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    StatusPagesStore pages;
    NotesStore notes;
    DBStore db;
    std::unique_ptr<AppState> app = std::make_unique<AppState>(new StationStore());
    Updater updater;
    TabContent::Registry tabs;

    void SetUp() override { Accessibility::installKeyboardConventions(); }

    // Every tool, each with something to show: a page switched off, a notes folder, a folder to
    // browse.
    void registerEveryTool()
    {
        pages.add(QStringLiteral("Estado"), QStringLiteral("estado.example"), false);
        pages.setEnabled(pages.pages().first().id, false);
        notes.createFolder(QStringLiteral("Ideas"));
        const QString browsed = home.home() + QStringLiteral("/browse");
        QDir().mkpath(browsed + QStringLiteral("/inner"));
        UserDefaults::shared().setValue(ExplorerState::currentPathKey, browsed);
        registerDashboardViews(tabs);
        registerNotesViews(tabs, &notes);
        registerTerminalViews(tabs);
        registerDatabaseViews(tabs, &db);
        registerExplorerViews(tabs);
    }

    MainContainer *showContainer(QWidget &window, const QString &active)
    {
        defaults.setValue(MainTabs::activeTabKey, active);
        MainContainer::Options options;
        options.tabs = &tabs;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *container = new MainContainer(app.get(), pages, defaults, options);
        layout->addWidget(container);
        window.resize(1100, 760);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
        return container;
    }
};

} // namespace

// Return presses each focused button of "Ajustes" as Space does, in the sheet over a window and
// in the settings window alike; Return in the port field presses none of them.
TEST_F(FocusAndOutcomes, ReturnPressesEveryButtonOfTheSettingsInTheSheetAndTheWindow)
{
    ShellServices services(app.get(), &pages, &defaults, &updater);
    SettingsWindows windows(services, [](bool) {});
    OpenedFiles opened;
    QWidget owner;
    owner.resize(600, 600);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    HTTPServer &server = *app->server();
    for (QWidget *over : {&owner, static_cast<QWidget *>(nullptr)}) {
        SCOPED_TRACE(over ? "sheet" : "window");
        windows.showSettings(over);
        ServerSettingsView *view = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *v = qobject_cast<ServerSettingsView *>(w); v && v->isVisible())
                view = v;
        }
        ASSERT_TRUE(view);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
        const auto button = [view](const char *name) { return view->findChild<QAbstractButton *>(QString::fromLatin1(name)); };
        const auto press = [](QAbstractButton *b) {
            ASSERT_TRUE(b);
            b->setFocus(Qt::TabFocusReason);
            QTest::keyClick(b, Qt::Key_Return);
            settle();
        };
        server.setPort(freePort());

        // The port field's Return ends its edit and presses nothing.
        auto *port = view->findChild<QLineEdit *>(QStringLiteral("port"));
        port->setFocus(Qt::TabFocusReason);
        const QUrl openedBefore = opened.last();
        QTest::keyClick(port, Qt::Key_Return);
        EXPECT_EQ(server.state().kind(), HTTPServer::State::Kind::stopped);
        EXPECT_EQ(opened.last(), openedBefore);

        press(button("startStop"));
        ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
        EXPECT_EQ(button("startStop")->text(), QStringLiteral("Detener"));
        const QString token = server.token();
        press(button("renewToken"));
        EXPECT_NE(server.token(), token);
        ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); })); // restarted with the new token
        press(button("startStop"));
        EXPECT_EQ(server.state().kind(), HTTPServer::State::Kind::stopped);

        QGuiApplication::clipboard()->clear();
        press(button("copyToken"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), server.token());
        if (auto *copyAddress = button("copyAddress")) {
            press(copyAddress);
            EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("http://")));
        }
        press(button("openLog"));
        EXPECT_TRUE(opened.last().isLocalFile()) << opened.last().toString().toStdString();
        QSignalSpy copied(button("copyLog"), &QAbstractButton::clicked);
        press(button("copyLog"));
        EXPECT_EQ(copied.size(), 1);

        const QPointer<ServerSettingsView> guard(view);
        press(button("closeButton"));
        EXPECT_TRUE(!guard || !guard->isVisible());
    }
}

// A start on a port another program holds fails, and the failure is said once with its text while
// the focus stays on "Iniciar"; a second failing start is said again.
TEST_F(FocusAndOutcomes, AServerStartOnABusyPortIsAnnounced)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    HTTPServer &server = *app->server();
    server.setPort(holder.serverPort());
    ServerSettingsView view(app.get(), server, nullptr, &defaults, nullptr, [] { return QStringList(); });
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    AccessibleEvents events;
    auto *start = view.findChild<QAbstractButton *>(QStringLiteral("startStop"));
    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return server.state().kind() == HTTPServer::State::Kind::failed; }));
    settle();
    const QString said = ServerSettingsView::serverStatusText(server.state());
    EXPECT_TRUE(said.startsWith(QStringLiteral("Error: "))) << said.toStdString();
    EXPECT_EQ(events.announcements(), QStringList{said});
    EXPECT_EQ(focused(), start);

    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return events.announcements().size() == 2; }));
    EXPECT_EQ(events.announcements(), (QStringList{said, said}));
}

// Ctrl+PageDown from inside the terminal: the focus goes straight into the next tab's content,
// through nothing else on the way (the gear, the hidden terminal, the strip).
TEST_F(FocusAndOutcomes, CtrlPageDownFromTheTerminalFocusesTheNextTabsContent)
{
    registerTerminalViews(tabs);
    registerDatabaseViews(tabs, &db);
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("terminal"));
    QWidget *terminal = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : container->contentWidget()->findChildren<QWidget *>()) {
            if (w->inherits("TerminalView") && w->isVisible())
                terminal = w;
        }
        return terminal != nullptr;
    }));
    terminal->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), terminal);

    FocusTrail trail;
    QTest::keyClick(terminal, Qt::Key_PageDown, Qt::ControlModifier);
    settle();
    EXPECT_EQ(container->tabState().activeTabRaw(), QStringLiteral("database"));
    ASSERT_EQ(trail.widgets.size(), 1) << trail.names.join(u'|').toStdString();
    QWidget *now = trail.widgets.first();
    EXPECT_EQ(now, focused());
    EXPECT_TRUE(now && container->contentWidget()->isAncestorOf(now) && now->isVisible())
        << trail.names.join(u'|').toStdString();
}

// Ctrl+PageDown round every tab and Ctrl+PageUp back, from inside each tab's content: each switch
// moves the keyboard once, into the new tab's content (never to the gear, the strip or a hidden
// control on the way, nor elsewhere once a tool has read what it shows).
TEST_F(FocusAndOutcomes, EachTabSwitchFocusesTheNewContentOnce)
{
    registerEveryTool();
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("notas"));
    const auto contentSettled = [&] {
        settle();
        // The explorer reads its folder off the main thread.
        if (auto *explorer = container->contentWidget()->findChild<QListView *>(QStringLiteral("explorerEntries"))) {
            EXPECT_TRUE(waitUntil([&] { return explorer->model()->rowCount() > 0; }));
        }
        settle();
    };
    QWidget *first = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : container->contentWidget()->findChildren<QWidget *>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
                return (first = w) != nullptr;
        }
        return false;
    }));
    first->setFocus(Qt::TabFocusReason);
    contentSettled();
    const int count = int(container->tabIDs().size());
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
        for (int i = 0; i < count; ++i) {
            const QString from = container->tabState().activeTabRaw();
            SCOPED_TRACE(from.toStdString() + (key == Qt::Key_PageDown ? " Ctrl+PageDown" : " Ctrl+PageUp"));
            ASSERT_TRUE(focused());
            FocusTrail trail;
            QTest::keyClick(focused(), key, Qt::ControlModifier);
            contentSettled();
            ASSERT_NE(container->tabState().activeTabRaw(), from);
            ASSERT_EQ(trail.widgets.size(), 1) << trail.names.join(u'|').toStdString();
            QWidget *now = trail.widgets.first();
            EXPECT_EQ(now, focused());
            EXPECT_TRUE(now && now->isVisible() && container->contentWidget()->isAncestorOf(now))
                << trail.names.join(u'|').toStdString();
        }
    }
}

// "Eliminar" on a page's tab, chosen from its menu with the keys: the focus leaves the tab for its
// neighbour while the menu is open (so the menu gives it back to nothing about to go), and never
// reaches a hidden control or the gear on the way.
TEST_F(FocusAndOutcomes, DeletingAPageLeavesTheFocusOnItsNeighbour)
{
    pages.add(QStringLiteral("Uno"), QStringLiteral("uno.example"), false);
    pages.add(QStringLiteral("Dos"), QStringLiteral("dos.example"), false);
    const QString removed = MainTabs::pagePrefix + pages.pages().at(1).id;
    QWidget window;
    auto *gear = new QToolButton(&window);
    gear->setAccessibleName(QStringLiteral("Ajustes"));
    MainContainer *container = showContainer(window, removed);
    QWidget *item = container->strip()->item(removed);
    item->setFocus(Qt::TabFocusReason);

    QTest::keyClick(item, Qt::Key_F10, Qt::ShiftModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QWidget *focusAsTheMenuCloses = nullptr;
    QObject::connect(menu, &QMenu::aboutToHide, [&] { focusAsTheMenuCloses = focused(); });
    while (menu->activeAction() && menu->activeAction()->text() != QStringLiteral("Eliminar"))
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction());
    FocusTrail trail;
    QTest::keyClick(menu, Qt::Key_Return);
    settle();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // (The window losing the keyboard for a moment as the popup closes, on the offscreen platform,
    // is nothing a reader hears.)
    trail.widgets.removeAll(nullptr);
    trail.widgets.erase(std::unique(trail.widgets.begin(), trail.widgets.end()), trail.widgets.end());
    EXPECT_EQ(pages.pages().size(), 1);
    EXPECT_NE(focusAsTheMenuCloses, item);
    QStringList classes;
    for (QWidget *w : trail.widgets)
        classes << (w ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName() : QStringLiteral("null"));
    ASSERT_EQ(trail.widgets.size(), 1) << classes.join(u'|').toStdString();
    QWidget *now = trail.widgets.first();
    EXPECT_EQ(now, focused());
    EXPECT_TRUE(now && now->isVisible() && container->strip()->isAncestorOf(now)) << trail.names.join(u'|').toStdString();
}

// A folder made from the explorer's row with Return: the focus goes straight to the new folder in
// the list, never to the row's field as it hides nor anywhere else on the way.
TEST_F(FocusAndOutcomes, ANewExplorerFolderTakesTheFocusDirectly)
{
    const QString browsed = home.home() + QStringLiteral("/browse");
    QDir().mkpath(browsed + QStringLiteral("/inner"));
    UserDefaults::shared().setValue(ExplorerState::currentPathKey, browsed);
    registerExplorerViews(tabs);
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("explorer"));
    auto *newFolder = container->contentWidget()->findChild<QAbstractButton *>(QStringLiteral("explorerNewFolder"));
    ASSERT_TRUE(newFolder);
    newFolder->setFocus(Qt::TabFocusReason);
    QTest::keyClick(newFolder, Qt::Key_Return);
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        field = container->contentWidget()->findChild<QLineEdit *>(QStringLiteral("explorerNewFolderName"));
        return field && field->hasFocus();
    }));
    QTest::keyClicks(field, QStringLiteral("hecha"));
    FocusTrail trail;
    QTest::keyClick(field, Qt::Key_Return);
    // The folder is listed off the main thread: wait for the keyboard to leave the closed row.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        QWidget *now = focused();
        return now && now != field;
    }));
    ASSERT_TRUE(QFileInfo(browsed + QStringLiteral("/hecha")).isDir());
    QStringList classes;
    for (QWidget *w : trail.widgets)
        classes << (w ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName() : QStringLiteral("null"));
    ASSERT_EQ(trail.widgets.size(), 1) << classes.join(u'|').toStdString();
    auto *list = qobject_cast<QListView *>(trail.widgets.first());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("hecha"));
}

// Reorder mode speaks: the strip says it is in reorder mode (its state and description), the tab
// picked is the selected one, and each tap says what it did (picked, dropped, swapped).
TEST_F(FocusAndOutcomes, ReorderModeIsExposedAndEachTapSaid)
{
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("mirrowDale"));
    TabStrip *strip = container->strip();
    QAccessibleInterface *stripNode = QAccessible::queryAccessibleInterface(strip);
    ASSERT_TRUE(stripNode);
    EXPECT_FALSE(stripNode->state().editable);
    AccessibleEvents events;
    container->tabState().toggleReorderMode();
    settle();
    EXPECT_TRUE(stripNode->state().editable);
    EXPECT_EQ(stripNode->text(QAccessible::Description), TabStrip::reorderDescription());
    EXPECT_EQ(events.announcements(), QStringList{TabStrip::reorderDescription()});
    bool editableSent = false;
    for (const auto &e : events.of(QAccessible::StateChanged))
        editableSent = editableSent || (e.changed.editable && e.object == strip);
    EXPECT_TRUE(editableSent);

    QWidget *notes = strip->item(QStringLiteral("notas"));
    QWidget *db = strip->item(QStringLiteral("database"));
    QWidget *dashboard = strip->item(QStringLiteral("mirrowDale"));
    const auto selected = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->state().selected; };
    events.clear();
    notes->setFocus(Qt::TabFocusReason);
    QTest::keyClick(notes, Qt::Key_Space);
    EXPECT_TRUE(selected(notes));
    EXPECT_FALSE(selected(dashboard)) << "the active tab is not the chosen one while reordering";
    QTest::keyClick(notes, Qt::Key_Space);
    EXPECT_FALSE(selected(notes));
    QTest::keyClick(notes, Qt::Key_Space);
    db->setFocus(Qt::TabFocusReason);
    QTest::keyClick(db, Qt::Key_Return);
    EXPECT_EQ(container->tabState().orderedMainTabs().at(1), MainTab::database);
    EXPECT_EQ(events.announcements(),
              (QStringList{"Notas elegida: elegí otra pestaña para intercambiarlas", "Notas ya no está elegida",
                           "Notas elegida: elegí otra pestaña para intercambiarlas", "Notas y DB intercambiadas"}));
    EXPECT_EQ(container->tabState().activeTabRaw(), QStringLiteral("mirrowDale"));

    events.clear();
    container->tabState().finishReorderMode();
    settle();
    EXPECT_FALSE(stripNode->state().editable);
    EXPECT_TRUE(stripNode->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(selected(dashboard));
    EXPECT_EQ(events.announcements(), QStringList{"Modo reordenar terminado"});
}

// A notes folder renamed with Return: the focus returns to its row, and the row is read by its new
// name as the focus reaches it.
TEST_F(FocusAndOutcomes, ANotesFolderRenamedWithReturnIsReadByItsNewName)
{
    const NoteFolder folder = notes.createFolder(QStringLiteral("Ideas"));
    registerNotesViews(tabs, &notes);
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("notas"));
    QWidget *row = nullptr;
    for (QWidget *w : container->contentWidget()->findChildren<QWidget *>(QStringLiteral("folderRow"))) {
        if (w->property("folderId").toString() == folder.id)
            row = w;
    }
    ASSERT_TRUE(row);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    while (menu->activeAction() && menu->activeAction()->text() != QStringLiteral("Renombrar"))
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    settle();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *field = row->findChild<QLineEdit *>();
    ASSERT_TRUE(field && field->isVisible());
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Planes"));
    ASSERT_EQ(focused(), field);
    FocusTrail trail;
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_FALSE(trail.widgets.isEmpty()) << (focused() ? focused()->metaObject()->className() : "none") << " " << notes.data().folders.last().name.toStdString();
    EXPECT_EQ(trail.widgets.first(), row);
    EXPECT_EQ(trail.names.first(), QStringLiteral("Planes")) << trail.names.join(u'|').toStdString();
    EXPECT_EQ(focused(), row);
}

// Both profile forms (new and edit) are a boundary for keys: Return and Space on every one of their
// controls leave the sidebar's current row (a database of another profile, last clicked) and
// db-instances.json exactly as they were.
TEST_F(FocusAndOutcomes, TheProfileFormsKeysNeverReachTheSidebar)
{
    DBInstance profile = localProfile(QStringLiteral("p1"), QStringLiteral("localhost"), 5432, QStringLiteral("app"));
    profile.sslMode = QStringLiteral("prefer");
    db.addInstance(profile);
    db.setSelectedInstanceId(profile.id);
    db.setDatabasesByInstance({{profile.id, {QStringLiteral("app"), QStringLiteral("otra")}}});
    db.setExpandedInstances({profile.id});
    registerDatabaseViews(tabs, &db);
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("database"));
    auto *view = container->contentWidget()->findChild<DBView *>();
    if (!view)
        view = qobject_cast<DBView *>(container->contentWidget());
    ASSERT_TRUE(view);
    DBSidebarList *list = view->sidebarList();
    const QString current = QStringLiteral("db:p1\napp");
    list->setCurrentKey(current);
    settle();
    QFile file(db.url());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QModelIndexList selectionBefore = list->selectionModel()->selectedIndexes();

    const auto close = [&] {
        if (InlineInstanceForm *f = view->openForm()) {
            for (QAbstractButton *b : f->findChildren<QAbstractButton *>()) {
                if (b->text() == QStringLiteral("Cancelar"))
                    b->click();
            }
        }
        settle();
    };
    for (bool editing : {false, true}) {
        // A fresh form for each key, as the user opens it.
        const auto open = [&] {
            close();
            if (editing)
                view->sidebarPane()->beginEditingInstance(profile);
            else
                view->sidebarPane()->toggleCreatingInstance();
            settle();
            return view->openForm();
        };
        InlineInstanceForm *form = open();
        ASSERT_TRUE(form);
        // Every control of the form but the buttons that end it ("Cancelar", "Crear"), which do
        // so; the engine choice the form rests on included, whether or not Tab stops there.
        QStringList names;
        for (QWidget *w : form->findChildren<QWidget *>()) {
            if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(form) && !qobject_cast<QPushButton *>(w)
                && !w->objectName().isEmpty())
                names << w->objectName();
        }
        ASSERT_GE(names.size(), 10) << names.join(u'|').toStdString();
        for (const QString &name : std::as_const(names)) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
                form = open();
                ASSERT_TRUE(form);
                auto *control = form->findChild<QWidget *>(name);
                ASSERT_TRUE(control) << name.toStdString();
                control->setFocus(Qt::TabFocusReason);
                QTest::keyClick(control, key);
                settle();
                file.open(QIODevice::ReadOnly);
                EXPECT_EQ(file.readAll(), before) << (editing ? "edit " : "new ") << name.toStdString() << " key " << key;
                file.close();
                EXPECT_EQ(db.instances().first().database, QStringLiteral("app"));
                EXPECT_EQ(db.selectedInstanceId(), std::optional<QString>(profile.id));
            }
        }
        close();
        ASSERT_FALSE(view->openForm());
    }
    EXPECT_EQ(list->selectionModel()->selectedIndexes(), selectionBefore);
}

// The dashboard with a notice open (a copy kept of another program's version of its stations): a
// tab switch lands on the first station, where reading begins, and Tab reads the notice's close
// control where it stands, after the toolbar and before the list, rather than first.
TEST_F(FocusAndOutcomes, TheDashboardsNoticeIsReadWhereItStands)
{
    ScopedEnv identity;
    GitRepo::setIdentity(identity);
    const QString work = home.home() + QStringLiteral("/work");
    GitRepo::init(work + QStringLiteral("/app"));
    auto *stations = new StationStore();
    app = std::make_unique<AppState>(stations);
    stations->save();
    QByteArray outside = readFileBytes(stations->url());
    outside.insert(outside.lastIndexOf('}'), ",\"elsewhere\":true");
    ASSERT_TRUE(writeFileBytes(stations->url(), outside));
    stations->addWatchedFolder(work);
    ASSERT_FALSE(stations->documentNotice().isEmpty());
    app->refresh();
    ASSERT_TRUE(waitUntil([&] { return app->repos().size() == 1 && !app->loading(); }, 30000));
    registerDashboardViews(tabs);
    registerNotesViews(tabs, &notes);
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("notas"));
    QWidget *notesControl = nullptr;
    for (QWidget *w : container->contentWidget()->findChildren<QWidget *>()) {
        if (!notesControl && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            notesControl = w;
    }
    ASSERT_TRUE(notesControl);
    notesControl->setFocus(Qt::TabFocusReason);

    QTest::keyClick(notesControl, Qt::Key_PageUp, Qt::ControlModifier);
    settle();
    ASSERT_EQ(container->tabState().activeTabRaw(), QStringLiteral("mirrowDale"));
    ASSERT_TRUE(focused());
    EXPECT_TRUE(focused()->inherits("StationTab")) << focused()->accessibleName().toStdString();

    QStringList read;
    for (int i = 0; i < 12 && focused() && container->contentWidget()->isAncestorOf(focused()); ++i) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(focused());
        read << (iface ? iface->text(QAccessible::Name) : QString());
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    const qsizetype close = read.indexOf(QStringLiteral("Cerrar aviso"));
    EXPECT_EQ(close, read.indexOf(QStringLiteral("↑ Push All")) + 1) << read.join(u'|').toStdString();
    EXPECT_TRUE(close + 1 < read.size() && read.at(close + 1).startsWith(QStringLiteral("app, ")))
        << read.join(u'|').toStdString();
}

// The new-profile form opened from "+" and closed with its "Cancelar": the keyboard goes back to
// the add button, read by the name it has again ("Nueva instancia"), not the "Cancelar nueva
// instancia" it had while the form was open.
TEST_F(FocusAndOutcomes, TheAddButtonIsReadByItsOwnNameAsTheNewProfileFormCloses)
{
    registerDatabaseViews(tabs, &db);
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("database"));
    auto *view = container->contentWidget()->findChild<DBView *>();
    if (!view)
        view = qobject_cast<DBView *>(container->contentWidget());
    ASSERT_TRUE(view);
    QToolButton *add = view->sidebarPane()->addButton();
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(add, Qt::Key_Return);
    settle();
    InlineInstanceForm *form = view->openForm();
    ASSERT_TRUE(form && form->isAncestorOf(focused()));
    QAbstractButton *cancel = nullptr;
    for (QAbstractButton *b : form->findChildren<QAbstractButton *>()) {
        if (b->text() == QStringLiteral("Cancelar"))
            cancel = b;
    }
    ASSERT_TRUE(cancel);
    cancel->setFocus(Qt::TabFocusReason);
    FocusTrail trail;
    QTest::keyClick(cancel, Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->openForm());
    ASSERT_EQ(trail.widgets, QList<QWidget *>{add});
    EXPECT_EQ(trail.names, QStringList{QStringLiteral("Nueva instancia")});
}

namespace {

void controlNames(QAccessibleInterface *iface, QStringList &names, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 60 || iface->state().invisible)
        return;
    switch (iface->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        if (const QString name = iface->text(QAccessible::Name); !name.isEmpty())
            names << name;
        break;
    default:
        break;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        controlNames(iface->child(i), names, depth + 1);
}

} // namespace

// No two controls shown together share a name, in the header and in each tab's content, walked as
// a screen reader walks the window: the dashboard with a repository row open (its own pills beside
// the toolbar's bulk buttons), a note open in its folder, and the database sidebar with a profile
// and its new-profile form open.
TEST_F(FocusAndOutcomes, NoTwoControlsShownTogetherShareAName)
{
    ScopedEnv identity;
    GitRepo::setIdentity(identity);
    const QString root = home.home() + QStringLiteral("/git");
    const GitRepo::Upstream upstream = GitRepo::makeUpstream(root, QStringLiteral("readme.txt"));
    QDir().mkpath(root + QStringLiteral("/work"));
    GitRepo::git(root + QStringLiteral("/work"), {"clone", "-q", upstream.remote, "app"});
    GitRepo::commitFile(root + QStringLiteral("/work/app"), QStringLiteral("mine.txt"), "mine", QStringLiteral("mine"));
    ASSERT_TRUE(writeFileBytes(root + QStringLiteral("/work/app/new.txt"), "new"));
    auto *stations = new StationStore();
    stations->addWatchedFolder(root + QStringLiteral("/work"));
    app = std::make_unique<AppState>(stations);
    app->refresh();
    ASSERT_TRUE(waitUntil([&] { return app->repos().size() == 1 && !app->loading(); }, 30000));

    db.addInstance(localProfile());
    registerEveryTool();
    QWidget window;
    MainContainer *container = showContainer(window, QStringLiteral("notas"));
    QAccessible::setActive(true);
    const QString page = MainTabs::pagePrefix + pages.pages().first().id;
    const struct {
        QString tab;
        std::function<void()> prepare;
    } views[] = {
        {QStringLiteral("mirrowDale"),
         [&] {
             RepoRowView *row = nullptr;
             ASSERT_TRUE(waitUntil([&] { return (row = container->contentWidget()->findChild<RepoRowView *>()); }));
             Q_EMIT row->toggleRequested(); // open, with its pills, changes and commit field
             ASSERT_TRUE(waitUntil([&] { return row->isExpanded(); }));
             settle();
         }},
        {QStringLiteral("notas"),
         [&] {
             notes.selectFolder(notes.data().folders.last().id);
             notes.createNote(notes.data().folders.last().id);
         }},
        {QStringLiteral("terminal"), {}},
        {QStringLiteral("database"),
         [&] {
             auto *view = container->contentWidget()->findChild<DBView *>();
             if (!view)
                 view = qobject_cast<DBView *>(container->contentWidget());
             ASSERT_TRUE(view);
             view->sidebarPane()->toggleCreatingInstance();
             settle();
             ASSERT_TRUE(view->openForm());
         }},
        {QStringLiteral("explorer"), {}},
        {page, {}},
    };
    for (const auto &view : views) {
        container->tabState().setActiveTabRaw(view.tab);
        settle();
        if (view.prepare)
            view.prepare();
        QStringList names;
        controlNames(QAccessible::queryAccessibleInterface(container), names);
        QStringList repeated;
        for (const QString &name : std::as_const(names)) {
            if (names.count(name) > 1 && !repeated.contains(name))
                repeated << name;
        }
        EXPECT_TRUE(repeated.isEmpty()) << view.tab.toStdString() << ": " << repeated.join(u'|').toStdString();
        EXPECT_GT(names.size(), 8) << view.tab.toStdString();
    }
    QAccessible::setActive(false);
}
