/*
 * Tests the application delegate and its tray presence. Pure helpers are checked first: the one
 * that maps repository health to a tray symbol, the one that turns a sweep result into a log level
 * and message, and the one that reads the tray-only preference. Then one whole launch runs in a
 * temporary home seeded with two git repositories and a stations file. The delegate is wired to
 * real state, store, defaults and updater, with a stubbed sweep and settings presenter. The test
 * checks the launch log, the main window's tabs and menus, the tray symbol before and after the
 * first scan, and each way the main window comes back.
 */
#include "app/views/AppDelegate.h"
#include "app/views/TrayPresence.h"

#include "app/WindowTracker.h"
#include "app/views/MainContainer.h"
#include "app/views/MainWindow.h"
#include "app/views/MenuBarRoot.h"
#include "app/views/TabStrip.h"
#include "git/AppState.h"
#include "git/models/RepoInfo.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/TrayPanelWindow.h"
#include "statuspages/StatusPagesStore.h"

#include "GitRepo.h"
#include "TempHome.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

// The health comes from words found anywhere in kind, so words combine, as in "conflict+ahead":
// "conflict" adds one conflict, "behind" sets one commit behind, "dirty" adds one untracked file
// and "ahead" sets two ahead. A word such as "clean" matches none and leaves the defaults. The
// path is "/r/" followed by kind.
RepoInfo repo(const char *kind)
{
    RepoInfo r;
    r.path = QStringLiteral("/r/") + kind;
    const QString k = QString::fromLatin1(kind);
    if (k.contains("conflict"))
        r.conflicts << "a";
    if (k.contains("behind"))
        r.behind = 1;
    if (k.contains("dirty"))
        r.untracked << "b";
    if (k.contains("ahead"))
        r.ahead = 2;
    return r;
}

// Read from the table, the ranking is conflict over behind over local changes over ahead over
// clean. An empty list counts as clean. The worst of all repositories wins, whether the conditions
// sit on one repository ("ahead+dirty") or on several ("ahead", "dirty").
TEST(AppDelegateTest, TrayIconSymbolFollowsTheWorstHealth)
{
    struct Case {
        QList<const char *> repos;
        const char *symbol;
    };
    const QList<Case> cases = {
        {{}, "checkmark.circle"},
        {{"clean", "clean"}, "checkmark.circle"},
        {{"clean", "conflict", "clean"}, "exclamationmark.triangle.fill"},
        {{"behind+dirty"}, "arrow.down.circle.fill"},
        {{"ahead"}, "arrow.up.circle.fill"},
        {{"ahead", "dirty"}, "pencil.circle.fill"},
        {{"ahead+dirty"}, "pencil.circle.fill"},
        {{"dirty", "behind", "conflict+ahead"}, "exclamationmark.triangle.fill"},
    };
    for (const Case &c : cases) {
        QList<RepoInfo> repos;
        for (const char *kind : c.repos)
            repos << repo(kind);
        // The expected symbol goes into the failure output, so a failing case can be told apart
        // from the others.
        EXPECT_EQ(TrayPresence::symbolFor(TrayPresence::worstHealth(repos)), QString::fromLatin1(c.symbol)) << c.symbol;
    }
}

// A skipped sweep is a warning and any other result is info. The clean and reaped messages differ
// in whether any process was reaped.
TEST(AppDelegateTest, SweepReportLines)
{
    struct Case {
        WebKitSweepResult result;
        AppLogger::Level level;
        const char *message;
    };
    // The reaped count of 3 on a skipped result is not in the expected message, so a skipped sweep
    // reports none of its counts.
    WebKitSweepResult skipped;
    skipped.skipped = true;
    skipped.reaped = 3;
    WebKitSweepResult clean;
    clean.scanned = 412;
    clean.webkit = 3;
    WebKitSweepResult reaped;
    reaped.scanned = 400;
    reaped.webkit = 5;
    reaped.abandoned = 3;
    reaped.reaped = 2;
    // 12.6 is expected as "~13 MB", so the freed figure is rounded to the nearest whole megabyte.
    reaped.freedMB = 12.6;
    const Case cases[] = {
        {skipped, AppLogger::Level::Warn, "WebKit janitor: skipped (responsibility symbol unavailable)"},
        {clean, AppLogger::Level::Info, "WebKit janitor: clean (scanned 412 pids, 3 webkit alive)"},
        {reaped, AppLogger::Level::Info,
         "WebKit janitor: reaped 2 orphan(s), freed ~13 MB (scanned 400 pids, 5 webkit, 3 abandoned)"},
    };
    for (const Case &c : cases) {
        const auto entry = AppDelegate::janitorReport(c.result);
        EXPECT_EQ(entry.level, c.level) << c.message;
        EXPECT_EQ(entry.message, QString::fromUtf8(c.message));
    }
}

// The flag reads false while the key is absent. It also goes back to false after being set false,
// so it follows the stored value rather than staying true once set.
TEST(AppDelegateTest, TrayOnlyPolicyComesFromTheDefaults)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    EXPECT_FALSE(AppDelegate::hidesDockIcon(defaults));
    defaults.setValue(QStringLiteral("Corvenmoor.hideDockIcon"), true);
    EXPECT_TRUE(AppDelegate::hidesDockIcon(defaults));
    defaults.setValue(QStringLiteral("Corvenmoor.hideDockIcon"), false);
    EXPECT_FALSE(AppDelegate::hidesDockIcon(defaults));
}

// One whole launch of the shell in this process (the launch log starts once per process).
TEST(AppDelegateTest, NormalLaunch)
{
    // Every path below lives in this temporary home, so the launch never touches the user's real
    // config or data.
    TempHome home;
    // A watched folder holding a clean repository and one with a new file.
    const QString repos = home.home() + QStringLiteral("/repos");
    for (const char *name : {"clean", "dirty"}) {
        const QString dir = repos + u'/' + QLatin1String(name);
        // Both repositories start clean; only the file written next makes "dirty" have local
        // changes.
        GitRepo::init(dir);
    }
    ASSERT_TRUE(writeFileBytes(repos + QStringLiteral("/dirty/new.txt"), "x\n"));
    // One active station watches the repos folder. The path is spliced in through %1 so the scan
    // finds exactly the two repositories made above.
    ASSERT_TRUE(writeFileBytes(home.dataFolder() + QStringLiteral("/stations.json"),
                               QStringLiteral(R"({"activeStationId":"s1","stations":[{"concurrency":5,)"
                                              R"("excludedRepos":[],"id":"s1","name":"Station #1","order":0,)"
                                              R"("watchedFolders":[{"addedAt":"2026-01-01T00:00:00Z","path":"%1"}]}],)"
                                              R"("version":1})")
                                   .arg(repos)
                                   .toUtf8()));
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    Updater updater;
    AppState state;
    StatusPagesStore pages;
    // The services are declared before the delegate, so they are destroyed after it and its
    // pointers stay valid for its whole life.
    AppDelegate delegate({&state, &pages, &defaults, &updater});
    WebKitSweepResult swept;
    swept.scanned = 10;
    swept.webkit = 1;
    // A fixed sweep result makes the third launch line known in advance: scanned 10, 1 alive.
    delegate.setSweep([swept] { return swept; });
    QList<QWidget *> settingsOver;
    // Each widget the delegate passes when asking for settings is recorded, so the gear and
    // settings actions can be told apart later.
    delegate.setSettingsPresenter([&](QWidget *over) { settingsOver << over; });

    // A new launch is started before the delegate finishes launching, so the header lines come
    // first in the log.
    AppLogger::shared().startNewLaunch();
    delegate.applicationDidFinishLaunching();

    // The log: eight header lines, the two launch lines, then the sweep's report.
    const QString logPath = AppLogger::shared().logPath();
    // Flushes the logger, then cuts each line from the "] [" found after its first character. The
    // +2 keeps the level's opening bracket, giving "[INFO] ..." entries. The cut ends before the
    // trailing marker; if that marker is missing, the negative length makes mid() keep the rest of
    // the line.
    auto lines = [&] {
        AppLogger::shared().flush(2000);
        QFile file(logPath);
        file.open(QIODevice::ReadOnly);
        QStringList messages;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const int start = line.indexOf("] [", 1);
            // Skips lines without the pattern, such as the empty piece after the final newline.
            if (start <= 0)
                continue;
            const QString message = QString::fromUtf8(line.mid(start + 2, line.indexOf("  \xc2\xb7 (") - start - 2));
            // The window system may activate the program at any moment of the launch; those
            // lines may fall anywhere between the launch lines.
            if (!message.contains(QLatin1String("applicationDidBecomeActive"))
                && !message.contains(QLatin1String("applicationDidResignActive")))
                messages << message;
        }
        return messages;
    };
    // The eight header lines plus the three launch lines make eleven, so this waits until the
    // sweep's report has reached the file.
    ASSERT_TRUE(waitUntil([&] { return lines().size() >= 11; }));
    const QStringList logged = lines();
    EXPECT_EQ(logged.mid(8, 3), (QStringList{"[INFO] applicationDidFinishLaunching", "[INFO] Initial setup complete",
                                             "[INFO] WebKit janitor: clean (scanned 10 pids, 1 webkit alive)"}));

    // The main window, as a user meets it.
    MainWindow *window = delegate.mainWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvenmoor"));
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->minimumSize(), QSize(720, 600));
    EXPECT_EQ(window->container()->strip()->itemIDs(),
              (QStringList{"mirrowDale", "notas", "terminal", "database", "explorer", "__add_button__"}));
    EXPECT_EQ(window->container()->options().notesOrientation, Qt::Horizontal);
    QStringList menuTexts;
    // Each entry is its text plus its shortcut, with separators shown as a dash, so order, labels
    // and shortcuts are checked in one comparison.
    for (QAction *a : window->menuBar()->actions().first()->menu()->actions())
        menuTexts << (a->isSeparator() ? "—" : a->text() + (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString()));
    EXPECT_EQ(menuTexts, (QStringList{"Buscar actualizaciones\u2026", "—", "Ajustes\u2026 Ctrl+,", "—", "Salir Ctrl+Q"}));
    window->gearAction()->trigger();
    window->settingsAction()->trigger();
    // The gear asks for the sheet over the main window; the menu's settings action asks with
    // nullptr, for a separate window.
    EXPECT_EQ(settingsOver, (QList<QWidget *>{window, nullptr})); // the sheet, then the settings window
    EXPECT_EQ(window->gearAction()->toolTip(), QStringLiteral("Ajustes"));

    // The tray: its symbol, its menu.
    EXPECT_EQ(delegate.tray()->symbol(), QStringLiteral("checkmark.circle"));
    QStringList trayMenu;
    for (QAction *a : delegate.tray()->menu()->actions())
        trayMenu << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(trayMenu, (QStringList{"Abrir ventana", "—", "Salir"}));
    EXPECT_EQ(delegate.tray()->icon()->contextMenu(), delegate.tray()->menu());
    EXPECT_EQ(delegate.tray()->panel()->size(), QSize(640, 760));

    // The main window, first shown with a watched folder and nothing listed, starts the first
    // scan. The tray icon follows the scanned repositories: the worst of them has local changes.
    ASSERT_TRUE(waitUntil([&] { return state.repos().size() == 2 && !state.loading(); }));
    EXPECT_EQ(delegate.tray()->symbol(), QStringLiteral("pencil.circle.fill"));
    // With repositories listed, the panel's appearance starts no scan.
    QSignalSpy loading(&state, &AppState::loadingChanged);
    delegate.tray()->panel()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(loading.count(), 0);
    EXPECT_FALSE(state.loading());
    delegate.tray()->dismissPanel();
    EXPECT_FALSE(delegate.tray()->panel()->isVisible());

    // The tracker sees the main window.
    ASSERT_TRUE(waitUntil([] { return WindowTracker::shared().mainWindowVisible(); }));

    // "Abrir ventana" with no main window and no registered action still opens one.
    window->close();
    // Flushing deferred deletions lets the closed window be destroyed, after which mainWindow()
    // reports none.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(delegate.mainWindow());
    ASSERT_TRUE(waitUntil([] { return !WindowTracker::shared().mainWindowVisible(); }));
    // The first tray action is "Abrir ventana". It builds a new window, distinct from the
    // destroyed one.
    delegate.tray()->menu()->actions().first()->trigger();
    ASSERT_TRUE(delegate.mainWindow());
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    EXPECT_NE(delegate.mainWindow(), window);

    // With a registered action and no main window, the action is used.
    int actionCalls = 0;
    // Once a registered action is set, opening with no main window calls it instead of building a
    // window.
    delegate.services().openMainWindow = [&] { ++actionCalls; };
    delegate.mainWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delegate.openMainWindow();
    EXPECT_EQ(actionCalls, 1);
    EXPECT_FALSE(delegate.mainWindow());

    // A second launch brings one up again.
    delegate.handleReopen();
    ASSERT_TRUE(delegate.mainWindow());
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    delegate.openMainWindow();
    EXPECT_EQ(actionCalls, 1); // an existing main window is focused, not the action
}

} // namespace
