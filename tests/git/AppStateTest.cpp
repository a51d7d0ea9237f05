/*
 * Tests AppState's repository listing: what it creates at construction, how refresh() rescans
 * watched folders, how station switches and exclusions change the published list, and how a folder
 * picker adds a folder. Some tests use real repositories made under the fixture's temporary work
 * folder. Others pass Services whose scanRepos and status lambdas fake the scan, so a test can
 * control timing and names. A rescan starts on a later turn of the event loop, so each test waits
 * on RescanCounter, which counts loadingChanged signals, before it checks repos().
 */
#include "AppStateTestSupport.h"

#include "companion/HTTPServer.h"
#include "git/GitEngine.h"
#include "tests/git/FakeFolderPicker.h"

#include <QPromise>
#include <QSignalSpy>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace {

// Builds a RepoInfo without running git, so the name is the last path section: "/repos/scan2"
// gives "scan2".
RepoInfo fakeInfo(const QString &path, const QString &folder)
{
    RepoInfo info;
    info.path = path;
    info.name = path.section(QLatin1Char('/'), -1);
    info.watchedFolder = folder;
    return info;
}

} // namespace

class AppStateScan : public RepoFixture {};

TEST_F(AppStateScan, CreationAdoptsOrMakesTheStoreAndServerAndStartsNothing)
{
    {
        // This state is destroyed at the end of the block, before the second half runs. A default
        // AppState must write stations.json into the temporary home's data folder and create a
        // stopped server.
        AppState state;
        EXPECT_TRUE(QFile::exists(m_home.dataFolder() + "/stations.json"));
        ASSERT_NE(state.server(), nullptr);
        EXPECT_EQ(state.server()->coordinator(), static_cast<ServerCoordinator *>(&state));
        EXPECT_EQ(state.server()->state().kind(), HTTPServer::State::Kind::stopped);
        EXPECT_TRUE(state.repos().isEmpty());
        EXPECT_FALSE(state.loading());
        EXPECT_FALSE(state.selectedRepoPath());
        EXPECT_TRUE(state.commitDrafts().isEmpty());
        EXPECT_FALSE(state.bulkProgress());
        EXPECT_FALSE(state.lastBulkResult());
        EXPECT_EQ(state.watcherCount(), 0);
    }
    // The state is handed its store and server and becomes the store's parent (checked below), so
    // the test never deletes them.
    auto *store = new StationStore;
    auto *server = new HTTPServer;
    AppState state(store, server);
    EXPECT_EQ(state.stationStore(), store);
    EXPECT_EQ(state.server(), server);
    EXPECT_EQ(server->coordinator(), static_cast<ServerCoordinator *>(&state));
    EXPECT_EQ(store->parent(), &state);
}

TEST_F(AppStateScan, StationWithoutFoldersPublishesAnEmptyList)
{
    AppState state;
    RescanCounter rescans(state);
    QSignalSpy published(&state, &AppState::reposChanged);
    state.refresh();
    // loading is still false right after refresh(); only waiting on the counter proves that the
    // rescan ran.
    EXPECT_FALSE(state.loading()) << "the rescan starts on a later turn of the event loop";
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));
    EXPECT_EQ(published.count(), 1);
    EXPECT_TRUE(state.repos().isEmpty());
    // Even an empty result is cached under the active station's id.
    EXPECT_TRUE(state.stationCache().contains(state.stationStore()->activeStation().id));
}

TEST_F(AppStateScan, ListsEveryRepositoryOfEveryFolderSortedByNameCaseInsensitively)
{
    // inner sits inside outer and both are watched, so gamma is reached twice; hidden is excluded;
    // the expected order alpha, Beta, gamma ignores case.
    const QString outer = dir("outer");
    const QString inner = dir("outer/inner");
    makeRepo("outer/inner/gamma");
    makeRepo("outer/Beta");
    makeRepo("other/alpha");
    const QString other = dir("other");
    makeRepo("outer/hidden");
    AppState state;
    state.stationStore()->addWatchedFolder(outer);
    state.stationStore()->addWatchedFolder(inner);
    state.stationStore()->addWatchedFolder(other);
    state.stationStore()->excludeRepo(outer + "/hidden");
    RescanCounter rescans(state);
    state.refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));

    EXPECT_EQ(namesOf(state.repos()), (QStringList{"alpha", "Beta", "gamma", "gamma"}));
    // The repository below two watched folders appears once per folder.
    QStringList gammaFolders{state.repos()[2].watchedFolder, state.repos()[3].watchedFolder};
    gammaFolders.sort();
    EXPECT_EQ(gammaFolders, (QStringList{outer, inner}));
    EXPECT_EQ(state.repos()[2].path, state.repos()[3].path);
    EXPECT_EQ(state.repos()[0].branch, QStringLiteral("main"));
    EXPECT_EQ(state.watcherCount(), 4);
}

// Two rescans overlap; whichever finishes first, only the one asked for last publishes, and
// `loading` stays true from the start of the first to the end of the second.
TEST_F(AppStateScan, OnlyTheLastRescanPublishes)
{
    // Runs once for each completion order, with a fresh TempHome each time so the stations
    // document starts empty.
    for (const bool firstFinishesFirst : {true, false}) {
        SCOPED_TRACE(firstFinishesFirst ? "first finishes first" : "second finishes first");
        TempHome home;
        // status blocks until its path is put in open, and scans counts scanRepos calls so that
        // the nth scan lists "/repos/scanN".
        struct Gate {
            std::mutex mutex;
            std::condition_variable cv;
            QSet<QString> open;
            std::atomic<int> scans = 0;
        };
        auto gate = std::make_shared<Gate>();
        AppState::Services services;
        services.scanRepos = [gate](const QString &, const QSet<QString> &) {
            const int n = ++gate->scans;
            return QStringList{QStringLiteral("/repos/scan%1").arg(n)};
        };
        services.status = [gate](const QString &path, const QString &folder) {
            std::unique_lock lock(gate->mutex);
            // Blocking here holds a pool thread, so both scans stay in flight until the test
            // releases them.
            gate->cv.wait(lock, [&] { return gate->open.contains(path); });
            return fakeInfo(path, folder);
        };
        AppState state(services);
        state.stationStore()->addWatchedFolder("/repos");
        RescanCounter rescans(state);
        QSignalSpy published(&state, &AppState::reposChanged);
        auto release = [&](const QString &path) {
            std::lock_guard lock(gate->mutex);
            gate->open.insert(path);
            gate->cv.notify_all();
        };

        state.refresh();
        // The second refresh waits until the first scan has called scanRepos, so the two scans
        // really overlap.
        ASSERT_TRUE(waitUntil([&] { return gate->scans == 1; }));
        state.refresh();
        ASSERT_TRUE(waitUntil([&] { return gate->scans == 2; }));
        // A scan's worker hands its list to the state before it frees its thread; once only the
        // other scan holds one, what the released scan made is queued, and then handled.
        QThreadPool *workers = GitEngine::shared().threadPool();
        if (firstFinishesFirst) {
            release("/repos/scan1");
            // An active count of 1 means scan1's worker has handed its result over and freed its
            // thread. Draining that queued result must publish nothing, because scan1 is stale.
            ASSERT_TRUE(waitUntil([&] { return workers->activeThreadCount() == 1; }));
            ASSERT_TRUE(finishPendingWork());
            EXPECT_EQ(published.count(), 0);
            release("/repos/scan2");
        } else {
            release("/repos/scan2");
            // scan2 publishes as soon as it ends. Then scan1 is released and drained, and the
            // count must stay at one.
            ASSERT_TRUE(waitUntil([&] { return published.count() == 1; }));
            release("/repos/scan1");
            ASSERT_TRUE(waitUntil([&] { return workers->activeThreadCount() == 0; }));
            ASSERT_TRUE(finishPendingWork());
        }
        ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));
        EXPECT_EQ(published.count(), 1);
        EXPECT_EQ(namesOf(state.repos()), QStringList{"scan2"});
        // Each refresh reports loading as true and only the last rescan reports false, so started
        // ends at 2 and finished at 1.
        EXPECT_EQ(rescans.loadingValues, (std::vector<bool>{true, true, false}));
        EXPECT_EQ(namesOf(state.stationCache().value(state.stationStore()->activeStation().id)), QStringList{"scan2"});
    }
}

TEST_F(AppStateScan, SwitchStationShowsTheCachedListAtOnce)
{
    AppState::Services services;
    // Each folder lists one repository, and status names it after the folder without its leading
    // slash: "/two" gives "two".
    services.scanRepos = [](const QString &folder, const QSet<QString> &) { return QStringList{folder + "/repo"}; };
    services.status = [](const QString &path, const QString &folder) {
        RepoInfo info = fakeInfo(path, folder);
        info.name = folder.mid(1);
        return info;
    };
    AppState state(services);
    StationStore &store = *state.stationStore();
    const QString first = store.activeStation().id;
    store.addWatchedFolder("/one");
    // The refresh below lists "two", so the new station is the active one when this folder is
    // added.
    const QString second = store.createStation().id;
    store.addWatchedFolder("/two");
    RescanCounter rescans(state);
    // Every switchStation, including a failed one, starts a rescan, so scanned(n) waits for the
    // nth to end.
    auto scanned = [&](int n) { return waitUntil([&] { return rescans.finished == n; }); };

    state.refresh();
    ASSERT_TRUE(scanned(1));
    EXPECT_EQ(namesOf(state.repos()), QStringList{"two"});

    // Never scanned: empty until its rescan ends.
    state.setSelectedRepoPath(QStringLiteral("/two/repo"));
    // Switching station clears the selection.
    state.switchStation(first);
    EXPECT_EQ(store.activeStation().id, first);
    EXPECT_FALSE(state.selectedRepoPath());
    EXPECT_TRUE(state.repos().isEmpty());
    ASSERT_TRUE(scanned(2));
    EXPECT_EQ(namesOf(state.repos()), QStringList{"one"});

    // Scanned before: its last list at once.
    state.switchStation(second);
    EXPECT_EQ(namesOf(state.repos()), QStringList{"two"});
    ASSERT_TRUE(scanned(3));

    // Unknown id: the active station stays, the list empties until the rescan republishes.
    state.switchStation(QStringLiteral("nope"));
    EXPECT_EQ(store.activeStation().id, second);
    EXPECT_TRUE(state.repos().isEmpty());
    ASSERT_TRUE(scanned(4));
    EXPECT_EQ(namesOf(state.repos()), QStringList{"two"});

    // Same id: the active station's cached list, and a rescan.
    state.switchStation(second);
    EXPECT_EQ(namesOf(state.repos()), QStringList{"two"});
    ASSERT_TRUE(scanned(5));
}

TEST_F(AppStateScan, ExcludingTheOpenRowDropsItAtOnceWithoutARescan)
{
    AppState::Services services;
    // Filters out excluded paths, as the real scan does, so a later rescan can be compared with
    // the local removal.
    services.scanRepos = [](const QString &folder, const QSet<QString> &excluded) {
        QStringList repos{folder + "/a", folder + "/b"};
        repos.removeIf([&](const QString &p) { return excluded.contains(p); });
        return repos;
    };
    services.status = fakeInfo;
    AppState state(services);
    state.stationStore()->addWatchedFolder("/w");
    RescanCounter rescans(state);
    state.refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));
    const auto cached = state.stationCache();

    state.setSelectedRepoPath(QStringLiteral("/w/a"));
    // Excluding the selected row drops both the row and the selection at once, while the station
    // cache stays as it was (checked below).
    state.excludeRepo("/w/a");
    EXPECT_FALSE(state.selectedRepoPath());
    EXPECT_EQ(namesOf(state.repos()), QStringList{"b"});
    EXPECT_EQ(state.stationStore()->activeStation().excludedRepos, QStringList{"/w/a"});
    EXPECT_EQ(state.stationCache(), cached);

    state.setSelectedRepoPath(QStringLiteral("/w/b"));
    // Excluding a path that is not listed leaves the selection and the rows alone; started still
    // being 1 after draining shows that no rescan ran.
    state.excludeRepo("/w/elsewhere");
    EXPECT_EQ(state.selectedRepoPath(), std::optional<QString>("/w/b"));
    EXPECT_EQ(namesOf(state.repos()), QStringList{"b"});
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(rescans.started, 1);

    // A real rescan now honours the stored exclusion, so still only b is listed.
    state.refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 2; }));
    EXPECT_EQ(namesOf(state.repos()), QStringList{"b"});
}

TEST_F(AppStateScan, AddWatchedFolderAsksThePicker)
{
    AppState state;
    FakeFolderPicker picker;
    state.setFolderPicker(&picker);
    RescanCounter rescans(state);
    QSignalSpy storeChanges(state.stationStore(), &StationStore::changed);

    // The picker has no answer yet: it is asked once, but the store does not change and no rescan
    // starts.
    state.addWatchedFolder();
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(picker.asked, 1);
    EXPECT_EQ(storeChanges.count(), 0);
    EXPECT_EQ(rescans.started, 0);

    const QString folder = dir("picked");
    makeRepo("picked/repo");
    picker.answer = folder;
    // With an answer, the folder is stored before the call returns, and the rescan that follows
    // lists its repository.
    state.addWatchedFolder();
    EXPECT_EQ(state.stationStore()->activeStation().watchedFolders.at(0).path, folder);
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));
    EXPECT_EQ(namesOf(state.repos()), QStringList{"repo"});
}
