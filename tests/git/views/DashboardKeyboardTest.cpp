// The dashboard from the keyboard and to assistive technology: where Tab goes, what the arrows
// do inside the list, which states a screen reader reads, where the focus lands after a station
// is renamed, removed or made, context menus opened without a Menu key, rows made as they show.

#include "DashboardWindow.h"

#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/RepoListView.h"
#include "git/views/RepoRowView.h"
#include "git/views/StationTab.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

QAccessible::State stateOf(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->state() : QAccessible::State();
}

using Window = DashboardWindow;

QWidget *nextStop(QWidget *from, bool forward = true)
{
    QWidget *w = forward ? from->nextInFocusChain() : from->previousInFocusChain();
    while (w != from && !((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()))
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    return w;
}


} // namespace

// Tab reads the dashboard top to bottom: the stations, "+", the toolbar, then the list as one
// stop (the row last in focus), then what follows the dashboard. The arrows move inside the list.
TEST(DashboardKeyboard, RowsFollowTheHeaderAsOneStopWithArrowsInside)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    GitFixture::Repos fx(w.home.home() + "/src");
    for (const char *name : {"b", "c", "d"})
        fx.clone(name);
    w.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(w.rescan());
    fx.clone("a"); // found later, sorted first
    w.store->createStation(QStringLiteral("Otra")); // a tab made after the rows
    w.app.switchStation(w.view->stationTabs()[0]->station().id);
    ASSERT_TRUE(w.rescan());
    const QList<RepoRowView *> rows = w.view->rows();
    ASSERT_EQ(rows.size(), 4);
    const QList<StationTab *> tabs = w.view->stationTabs();
    ASSERT_EQ(tabs.size(), 2);

    const QList<QWidget *> expected{tabs[0], tabs[1], w.view->addStationButton(), w.view->addFolderButton(),
                                    w.view->reloadButton(), w.view->fetchAllButton(), w.view->pullAllButton(),
                                    w.view->pushAllButton(), rows[0]->header(), w.after};
    QList<QWidget *> walked;
    for (QWidget *at = nextStop(w.before); at != w.before && walked.size() < 20; at = nextStop(at))
        walked << at;
    EXPECT_EQ(walked, expected);

    // Down, End, Up and Home move inside the list; Tab then leaves it from the row in focus, and
    // Shift+Tab comes back to that row.
    rows[0]->header()->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        int to;
    } moves[] = {{Qt::Key_Down, 1}, {Qt::Key_End, 3}, {Qt::Key_Down, 3}, {Qt::Key_Up, 2}, {Qt::Key_Home, 0},
                 {Qt::Key_Up, 0},    {Qt::Key_Down, 1}};
    for (const auto &m : moves) {
        QTest::keyClick(QApplication::focusWidget(), m.key);
        EXPECT_EQ(QApplication::focusWidget(), rows[m.to]->header()) << "key " << m.key;
    }
    EXPECT_EQ(nextStop(rows[1]->header()), w.after);
    EXPECT_EQ(nextStop(w.after, false), rows[1]->header());
    EXPECT_EQ(nextStop(w.view->pushAllButton()), rows[1]->header());
}

// Space on a station tab switches and the tab reads selected; Space on a row opens it and the row
// reads expanded. (The offscreen platform has no bridge, so the change events are not seen here.)
TEST(DashboardKeyboard, SpaceSendsSelectedAndExpandedChanges)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    GitFixture::Repos fx(w.home.home() + "/src");
    fx.clone("alpha");
    w.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(w.rescan());
    const QString firstId = w.store->activeStation().id;
    w.store->createStation(QStringLiteral("B"));
    StationTab *first = w.view->stationTabs()[0];
    ASSERT_FALSE(first->isActive());

    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_EQ(w.store->activeStation().id, firstId);
    EXPECT_TRUE(stateOf(first).selected);
    EXPECT_FALSE(stateOf(w.view->stationTabs()[1]).selected);

    ASSERT_TRUE(waitUntil([&] { return w.view->rows().size() == 1 && !w.app.loading(); }, 30000));
    QWidget *header = w.view->rows()[0]->header();
    header->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(stateOf(header).expanded);
    QTest::keyClick(header, Qt::Key_Space);
    EXPECT_TRUE(w.view->rows()[0]->isExpanded());
    EXPECT_TRUE(stateOf(header).expanded);
}

// After a rename ends (Return or Escape) the focus is back on the renamed tab; after a removal on
// a neighbouring station's tab; a new station's tab takes the focus from "+" and reads selected.
TEST(DashboardKeyboard, FocusStaysWithTheStationsAfterRenameRemoveAndAdd)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.store->createStation(QStringLiteral("B"));
    w.store->createStation(QStringLiteral("C"));
    ASSERT_EQ(w.view->stationTabs().size(), 3);

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        StationTab *tab = w.view->stationTabs()[1];
        tab->beginRename();
        ASSERT_TRUE(waitUntil([&] { return tab->nameField()->hasFocus(); }));
        tab->nameField()->setText(QStringLiteral("Nuevo"));
        QTest::keyClick(tab->nameField(), key);
        EXPECT_FALSE(tab->isRenaming());
        EXPECT_EQ(QApplication::focusWidget(), tab) << "key " << key;
    }

    // "Eliminar" on the last tab while it has the focus: the focus goes to the tab before it.
    StationTab *middle = w.view->stationTabs()[2];
    const QString goneId = middle->station().id;
    middle->setFocus(Qt::TabFocusReason);
    std::unique_ptr<QMenu> menu(middle->createContextMenu(nullptr));
    QAction *remove = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Eliminar"))
            remove = a;
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.view->stationTabs().size(), 2);
    auto *focused = qobject_cast<StationTab *>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused->station().id, goneId);

    // "+" from the keyboard: the new station's tab takes the focus and is announced selected.
    w.view->addStationButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.view->addStationButton(), Qt::Key_Space);
    ASSERT_EQ(w.view->stationTabs().size(), 3);
    StationTab *made = w.view->stationTabs()[2];
    EXPECT_TRUE(made->isActive());
    EXPECT_EQ(QApplication::focusWidget(), made);
    EXPECT_TRUE(stateOf(made).selected);
}

// Shift+F10 opens the same menus as the Menu key, on a station tab and on a repository row, with
// the first item current so that it is read as the menu opens.
TEST(DashboardKeyboard, ShiftF10OpensTheContextMenusWithTheFirstItemCurrent)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    GitFixture::Repos fx(w.home.home() + "/src");
    fx.clone("alpha");
    w.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(w.rescan());
    ASSERT_EQ(w.view->rows().size(), 1);

    const struct {
        QWidget *target;
        QString first;
    } cases[] = {
        {w.view->stationTabs()[0], QStringLiteral("Renombrar")},
        {w.view->rows()[0]->header(), QStringLiteral("Eliminar repo de Corvenmoor")},
    };
    for (const auto &c : cases) {
        for (auto [key, modifiers] : {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
            c.target->setFocus(Qt::TabFocusReason);
            QTest::keyClick(c.target, key, modifiers);
            QMenu *menu = openPopup();
            ASSERT_NE(menu, nullptr) << c.first.toStdString() << " key " << key;
            ASSERT_NE(menu->activeAction(), nullptr) << c.first.toStdString() << " key " << key;
            EXPECT_EQ(menu->activeAction()->text(), c.first);
            menu->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// A station longer than the window makes only the rows in view; the keyboard and the scroll bar
// reach the others, which are made as they come into view, and a rescan keeps the rows made, the
// row in focus and the place scrolled to.
TEST(DashboardKeyboard, RowsAreMadeAsTheyComeIntoView)
{
    Window w;
    w.window.resize(640, 420);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    GitFixture::Repos fx(w.home.home() + "/src");
    for (int i = 0; i < 40; ++i)
        fx.clone(QStringLiteral("repo%1").arg(i, 2, 10, QLatin1Char('0')));
    w.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(w.rescan());
    ASSERT_EQ(w.view->listedCount(), 40);
    const qsizetype madeAtFirst = w.view->rows().size();
    EXPECT_LT(madeAtFirst, 40);
    EXPECT_GT(madeAtFirst, 0);

    // End from the list's stop: the last row is made, focused and scrolled into view.
    QWidget *first = w.view->rows()[0]->header();
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_End);
    RepoRowView *last = w.view->currentRow();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->repo().name, QStringLiteral("repo39"));
    EXPECT_EQ(QApplication::focusWidget(), last->header());
    QWidget *viewport = last->parentWidget()->parentWidget();
    const QRect shown(last->header()->mapTo(viewport, QPoint(0, 0)), last->header()->size());
    EXPECT_TRUE(viewport->rect().contains(shown));
    EXPECT_EQ(w.view->rowForPath(fx.work + "/repo39"), last);

    // A rescan: the same rows, the focus and the place kept.
    const QList<RepoRowView *> made = w.view->rows();
    const QPoint place = last->mapTo(viewport, QPoint(0, 0));
    ASSERT_TRUE(w.rescan());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.view->rows(), made);
    EXPECT_EQ(QApplication::focusWidget(), last->header());
    EXPECT_EQ(last->mapTo(viewport, QPoint(0, 0)), place);
}
