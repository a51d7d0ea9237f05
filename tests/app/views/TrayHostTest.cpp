#include "app/views/AppDelegate.h"
#include "app/views/TrayPresence.h"
#include "app/views/ShellWindows.h"
#include "git/AppState.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/TaskbarHint.h"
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

// The program started before the tray host (a race at login), living in the tray. While a tray
// icon can bring it back, the main window stays out of the taskbar, remaining an ordinary window.
TEST(TrayHostTest, AHostThatComesLaterGetsTheIconAndTheQuitAndTaskbarRulesFollow)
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
    EXPECT_FALSE(delegate.tray()->icon()->isVisible());
    EXPECT_TRUE(qApp->quitOnLastWindowClosed());
    EXPECT_FALSE(TaskbarHint::skipsTaskbar(delegate.mainWindow()));
    // Nothing shows the icon, so its images are not made yet; its symbol is known all the same.
    EXPECT_TRUE(delegate.tray()->icon()->icon().isNull());
    EXPECT_EQ(delegate.tray()->symbol(), QStringLiteral("checkmark.circle"));

    host = true;
    delegate.tray()->hosts()->recheck();
    EXPECT_TRUE(delegate.tray()->icon()->isVisible());
    EXPECT_FALSE(delegate.tray()->icon()->icon().isNull());
    EXPECT_TRUE(delegate.tray()->icon()->icon().availableSizes().contains(QSize(22, 22)));
    EXPECT_FALSE(qApp->quitOnLastWindowClosed());
    EXPECT_TRUE(TaskbarHint::skipsTaskbar(delegate.mainWindow()));
    EXPECT_EQ(delegate.mainWindow()->windowType(), Qt::Window);
    EXPECT_TRUE(ShellWindows::isMainWindow(delegate.mainWindow()));

    // A main window opened again later is kept out of the taskbar from its first appearance.
    MainWindow *first = delegate.mainWindow();
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delegate.handleReopen();
    ASSERT_TRUE(delegate.mainWindow());
    EXPECT_NE(delegate.mainWindow(), first);
    EXPECT_TRUE(TaskbarHint::skipsTaskbar(delegate.mainWindow()));

    // The settings switch turned off brings the taskbar entry back.
    delegate.applyDockPolicy(false);
    EXPECT_FALSE(TaskbarHint::skipsTaskbar(delegate.mainWindow()));
    delegate.applyDockPolicy(true);
    EXPECT_TRUE(TaskbarHint::skipsTaskbar(delegate.mainWindow()));

    host = false;
    delegate.tray()->hosts()->recheck();
    EXPECT_FALSE(delegate.tray()->icon()->isVisible());
    EXPECT_TRUE(qApp->quitOnLastWindowClosed());
    EXPECT_FALSE(TaskbarHint::skipsTaskbar(delegate.mainWindow()));
}

// A quit may still wait for Git writes to end: the windows and the tray icon go at once, and a
// tray host turning up meanwhile does not bring the icon back.
TEST(TrayHostTest, AtQuitTheWindowsAndTheIconGoAtOnce)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    Updater updater;
    AppState state;
    StatusPagesStore pages;
    bool host = true;
    AppDelegate delegate({&state, &pages, &defaults, &updater});
    delegate.setTrayProbe([&] { return host; });
    delegate.applicationDidFinishLaunching();
    delegate.showSettings(nullptr);
    ASSERT_TRUE(delegate.mainWindow() && delegate.mainWindow()->isVisible());
    ASSERT_TRUE(delegate.tray()->icon()->isVisible());

    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
    EXPECT_FALSE(delegate.tray()->icon()->isVisible());
    host = false;
    delegate.tray()->hosts()->recheck();
    host = true;
    delegate.tray()->hosts()->recheck();
    EXPECT_FALSE(delegate.tray()->icon()->isVisible());
}

} // namespace
