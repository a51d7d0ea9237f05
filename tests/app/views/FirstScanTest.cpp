#include "app/views/AppDelegate.h"
#include "app/views/MainContainer.h"
#include "app/views/TrayPresence.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/DashboardRegistration.h"
#include "git/views/RepoListView.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/TrayPanelWindow.h"
#include "statuspages/StatusPagesStore.h"
#include "ui/Accessibility.h"

#include "TempHome.h"

#include <QApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The program as it starts: a watched folder from an earlier run, nothing scanned yet. Scans are
// counted; a folder named "empty" holds no repository, any other holds one.
class FirstScanTest : public ::testing::Test {
protected:
    FirstScanTest()
    {
        AppState::Services services;
        services.scanRepos = [this](const QString &folder, const QSet<QString> &) {
            ++scans;
            while (holdScans)
                QThread::msleep(5);
            return folder.endsWith(QLatin1String("/empty")) ? QStringList() : QStringList{folder + "/repo"};
        };
        services.status = [](const QString &repoPath, const QString &watchedFolder) {
            RepoInfo info;
            info.path = repoPath;
            info.name = QStringLiteral("repo");
            info.watchedFolder = watchedFolder;
            return info;
        };
        state = std::make_unique<AppState>(services, new StationStore());
        ShellServices shell{state.get(), &pages, &defaults, &updater};
        registerDashboardViews(shell.tabs);
        delegate = std::make_unique<AppDelegate>(shell);
    }
    ~FirstScanTest() override
    {
        delegate.reset();
        state.reset();
    }

    void watch(const QString &name)
    {
        const QString folder = home.home() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        state->stationStore()->addWatchedFolder(folder);
    }
    static RepoListView *dashboard(QWidget *window)
    {
        auto *view = window->findChild<RepoListView *>();
        EXPECT_TRUE(view);
        return view;
    }
    bool scanned() const
    {
        return waitUntil([this] { return !state->loading() && state->activeFoldersScanned(); }, 30000);
    }

    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    Updater updater;
    StatusPagesStore pages;
    std::atomic<int> scans{0};
    std::atomic<bool> holdScans{false}; // scans wait while set
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(FirstScanTest, TheMainWindowScansOnceWhenFirstShownWithNothingListed)
{
    watch(QStringLiteral("src"));
    QWidget *main = delegate->showMainWindow();
    RepoListView *view = dashboard(main);
    ASSERT_TRUE(view);
    // Before the scan has said anything, the list says it is being scanned.
    EXPECT_EQ(view->message(), QStringLiteral("Escaneando..."));

    ASSERT_TRUE(scanned());
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(view->listedCount(), 1);

    // Shown again (minimised and back), and a window made anew: the list is there, no scan.
    main->showMinimized();
    delegate->showMainWindow();
    main->close();
    ASSERT_TRUE(waitUntil([&] { return !delegate->mainWindow(); }));
    delegate->showMainWindow();
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return delegate->mainWindow()->isVisible(); }));
    QApplication::processEvents();
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(scans, 1);
}

TEST_F(FirstScanTest, NothingFoundIsSaidAndHeardOnlyAfterAScanOfTheseFolders)
{
    watch(QStringLiteral("empty"));
    QWidget *main = delegate->showMainWindow();
    RepoListView *view = dashboard(main);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->message(), QStringLiteral("Escaneando..."));

    ASSERT_TRUE(scanned());
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(view->message(), QStringLiteral("No se encontraron repos en las carpetas observadas."));
    QWidget *said = Accessibility::announcer(view);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->accessibleName(), view->message());

    // A folder added since is not covered by that scan: until it is read, the list is scanning.
    watch(QStringLiteral("later"));
    EXPECT_EQ(view->message(), QStringLiteral("Escaneando..."));
}

TEST_F(FirstScanTest, NoScanWhenTheTrayPanelScannedOrSomethingIsListed)
{
    // The panel looked first and found nothing: the main window takes its word for it.
    watch(QStringLiteral("empty"));
    delegate->tray()->panel()->show();
    ASSERT_TRUE(scanned());
    ASSERT_EQ(scans, 1);
    delegate->tray()->dismissPanel();

    QWidget *main = delegate->showMainWindow();
    ASSERT_TRUE(waitUntil([&] { return main->isVisible(); }));
    QApplication::processEvents();
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(scans, 1);
    ASSERT_TRUE(dashboard(main));
    EXPECT_EQ(dashboard(main)->message(), QStringLiteral("No se encontraron repos en las carpetas observadas."));
}

// The panel shown while the window's first scan runs waits for that scan, and so does a second
// look at it once that scan found nothing.
TEST_F(FirstScanTest, ThePanelStartsNoScanOverTheWindowsFirstScan)
{
    watch(QStringLiteral("empty"));
    holdScans = true;
    QWidget *main = delegate->showMainWindow();
    ASSERT_TRUE(waitUntil([&] { return scans == 1; }));
    delegate->tray()->panel()->show();
    QApplication::processEvents();
    holdScans = false;
    ASSERT_TRUE(scanned());
    delegate->tray()->dismissPanel();
    delegate->tray()->panel()->show();
    QApplication::processEvents();
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(scans, 1);
    ASSERT_TRUE(dashboard(main));
    EXPECT_EQ(dashboard(main)->message(), QStringLiteral("No se encontraron repos en las carpetas observadas."));
    delegate->tray()->dismissPanel();
}

TEST_F(FirstScanTest, NoScanWhenAListIsAlreadyShown)
{
    watch(QStringLiteral("src"));
    state->refresh();
    ASSERT_TRUE(scanned());
    ASSERT_EQ(scans, 1);
    // A folder that no scan has read yet does not make the window scan over a shown list.
    watch(QStringLiteral("other"));
    ASSERT_FALSE(state->activeFoldersScanned());

    QWidget *main = delegate->showMainWindow();
    ASSERT_TRUE(waitUntil([&] { return main->isVisible(); }));
    QApplication::processEvents();
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(scans, 1);
}

} // namespace
