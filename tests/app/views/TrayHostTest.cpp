#include "app/views/AppDelegate.h"
#include "git/AppState.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/TrayHostWatcher.h"
#include "statuspages/StatusPagesStore.h"

#include "TempHome.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

TEST(TrayHostWatcherTest, AnnouncesOnlyChanges)
{
    bool host = false;
    TrayHostWatcher watcher([&] { return host; });
    QSignalSpy changes(&watcher, &TrayHostWatcher::availableChanged);
    EXPECT_FALSE(watcher.isAvailable());

    const QList<std::pair<bool, QList<bool>>> steps = {
        {false, {}},          // still none
        {true, {true}},       // a host came up
        {true, {true}},       // nothing new
        {false, {true, false}}, // it went away
    };
    for (const auto &[present, announced] : steps) {
        host = present;
        watcher.recheck();
        EXPECT_EQ(watcher.isAvailable(), present);
        QList<bool> seen;
        for (const QList<QVariant> &args : changes)
            seen << args.at(0).toBool();
        EXPECT_EQ(seen, announced);
    }
}

// The program started before the tray host (a race at login), living in the tray.
TEST(TrayHostTest, AHostThatComesLaterGetsTheIconAndTheQuitRuleFollows)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    defaults.setValue(QStringLiteral("Corvenmoor.hideDockIcon"), true);
    Updater updater;
    AppState state;
    StatusPagesStore pages;
    bool host = false;
    AppDelegate delegate({&state, &pages, &defaults, &updater});
    delegate.setTrayProbe([&] { return host; });

    delegate.applicationDidFinishLaunching();
    // No host: the window is the only way in, and closing it quits.
    ASSERT_TRUE(delegate.mainWindow());
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    EXPECT_FALSE(delegate.trayIcon()->isVisible());
    EXPECT_TRUE(qApp->quitOnLastWindowClosed());

    host = true;
    delegate.trayHosts()->recheck();
    EXPECT_TRUE(delegate.trayIcon()->isVisible());
    EXPECT_FALSE(qApp->quitOnLastWindowClosed());

    host = false;
    delegate.trayHosts()->recheck();
    EXPECT_FALSE(delegate.trayIcon()->isVisible());
    EXPECT_TRUE(qApp->quitOnLastWindowClosed());
}

} // namespace
