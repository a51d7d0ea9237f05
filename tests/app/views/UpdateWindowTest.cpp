/*
 * Opens the main window through the app delegate and checks that its update item keeps at most one
 * update window open. Pressing the item again raises the open window and restores it if minimised,
 * and once that window is closed a new one is opened. The item's enabled state also follows the
 * updater's permission to check.
 */
#include "app/views/AppDelegate.h"
#include "git/AppState.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/UpdateInfoWindow.h"
#include "statuspages/StatusPagesStore.h"

#include "TempHome.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Only visible top-level update windows are collected, so a hidden or already deleted one is not
// counted.
QList<UpdateInfoWindow *> openUpdateWindows()
{
    QList<UpdateInfoWindow *> windows;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *w = qobject_cast<UpdateInfoWindow *>(top); w && w->isVisible())
            windows << w;
    }
    return windows;
}

TEST(UpdateWindowTest, PressingTheItemAgainBringsTheOpenWindowForward)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    Updater updater;
    AppState state;
    StatusPagesStore pages;
    AppDelegate delegate({&state, &pages, &defaults, &updater});
    MainWindow *main = delegate.showMainWindow();
    QAction *item = main->checkForUpdatesAction();

    item->trigger();
    ASSERT_EQ(openUpdateWindows().size(), 1);
    UpdateInfoWindow *first = openUpdateWindows().first();
    main->activateWindow();
    // The main window must be active first, so the next press is seen to move activation back to
    // the update window.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == main; }));

    item->trigger();
    EXPECT_EQ(openUpdateWindows(), QList<UpdateInfoWindow *>{first});
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == first; }));

    // A minimised one is restored, not left in the taskbar.
    first->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return first->isMinimized(); }));
    main->activateWindow();
    item->trigger();
    EXPECT_EQ(openUpdateWindows(), QList<UpdateInfoWindow *>{first});
    EXPECT_TRUE(waitUntil([&] { return !first->isMinimized() && QApplication::activeWindow() == first; }));

    // Once closed, the next press opens one again.
    first->close();
    // Deferred deletion is flushed so the closed window is gone from the top-level list before it
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(openUpdateWindows().isEmpty());
    item->trigger();
    EXPECT_EQ(openUpdateWindows().size(), 1);

    // While the updater says no check may start, the item is greyed out.
    updater.setCanCheckForUpdates(false);
    EXPECT_FALSE(item->isEnabled());
    updater.setCanCheckForUpdates(true);
    EXPECT_TRUE(item->isEnabled());
}

} // namespace
