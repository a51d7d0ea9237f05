/*
 * Tests AppState's Git actions against a fake Git, and once against real Git. The tests cover
 * single-repository actions, commits and drafts, bulk runs with progress and results, companion
 * ActionRequests, server snapshots and quitting. FakeGit records every run and commit. It answers
 * either at once from its outcomes or, when hold is set, keeps the promise until finish is called
 * for that path. Harness wires AppState::Services to FakeGit and a shared name list, watches /w
 * and waits for the first rescan, so tests built on it start with rescans->started at 1. Answers
 * come through the event loop, pumped by waitUntil and finishPendingWork.
 */
#include "AppStateTestSupport.h"

#include "companion/ActionRequest.h"
#include "companion/ServerSnapshot.h"

#include <QPromise>
#include <QSignalSpy>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Git as the state sees it: every call is recorded, and each answer is either given at once
// (`outcomes`, ok by default) or held until the test finishes it.
struct FakeGit {
    // One recorded call: args is filled for a run, message for a commit.
    struct Call {
        QString repoPath;
        QStringList args;    // empty for a commit
        QString message;     // commits only
    };
    std::vector<Call> calls;
    // A path with no entry answers a default GitResult, which the tests treat as success.
    QHash<QString, GitOutcome> outcomes; // by repository path
    bool hold = false;
    // Held promises paired with their repository path, in the order the calls came.
    std::vector<std::pair<QString, std::shared_ptr<QPromise<GitOutcome>>>> held;

    // When not holding, the returned future is already finished with the outcome, so callers see
    // the result on their first look. When holding, the shared_ptr stored in held keeps the
    // promise alive until finish.
    QFuture<GitOutcome> answer(const QString &repoPath)
    {
        auto promise = std::make_shared<QPromise<GitOutcome>>();
        promise->start();
        if (hold) {
            held.emplace_back(repoPath, promise);
            return promise->future();
        }
        promise->addResult(outcomes.value(repoPath, GitResult{}));
        promise->finish();
        return promise->future();
    }

    // Finishes the held run of that repository.
    void finish(const QString &repoPath, bool ok = true)
    {
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (it->first != repoPath)
                continue;
            it->second->addResult(ok ? GitOutcome(GitResult{}) : GitOutcome(GitError::nonZeroExit(1, "boom", {})));
            it->second->finish();
            held.erase(it);
            return;
        }
        // This failure is non-fatal, so the test goes on to its own checks.
        ADD_FAILURE() << "no held run for " << repoPath.toStdString();
    }
};

// A Git failure with exit code 1 whose error text is stderrText.
GitOutcome failure(const QString &stderrText)
{
    return GitError::nonZeroExit(1, stderrText, QString());
}

// A state over fake folders "/w" whose repositories are named in `names`, with `ahead`
// commits to push each, and the fake Git above.
struct Harness {
    // The scan closure holds a shared pointer to a copy of names, so a test that writes through
    // repoNames changes what the next rescan finds. status copies ahead once, so ahead counts are
    // fixed for the harness's life. A repository's name is its last path section, and a name
    // missing from ahead counts as 0 ahead. run and commit record the call before answering, each
    // holding its own owning pointer to FakeGit.
    explicit Harness(QStringList names_, QHash<QString, qint64> ahead_ = {}, qint64 concurrency = 5)
        : names(std::move(names_)), ahead(std::move(ahead_)), git(std::make_shared<FakeGit>())
    {
        AppState::Services services;
        auto repoNames = std::make_shared<QStringList>(names);
        this->repoNames = repoNames;
        services.scanRepos = [repoNames](const QString &folder, const QSet<QString> &) {
            QStringList paths;
            for (const QString &name : *repoNames)
                paths << folder + "/" + name;
            return paths;
        };
        services.status = [aheadBy = ahead](const QString &path, const QString &folder) {
            RepoInfo info;
            info.path = path;
            info.name = path.section('/', -1);
            info.watchedFolder = folder;
            info.ahead = aheadBy.value(info.name);
            return info;
        };
        services.run = [g = git](const QString &repoPath, const QStringList &args) {
            g->calls.push_back({repoPath, args, {}});
            return g->answer(repoPath);
        };
        services.commit = [g = git](const QString &repoPath, const QString &message) {
            g->calls.push_back({repoPath, {}, message});
            return g->answer(repoPath);
        };
        services.hostName = [] { return QString(); };
        // These 20 ms pauses match the finishPendingWork(20) calls the tests use to wait past a
        // pause.
        services.batchPause = 20ms;
        services.finalPause = 20ms;
        state = std::make_unique<AppState>(services);
        state->stationStore()->addWatchedFolder("/w");
        // The active station's concurrency is the batch width of bulk runs: with the default 5,
        // seven repositories run as five, then two.
        state->stationStore()->setStationConcurrency(state->stationStore()->activeStation().id, concurrency);
        rescans = std::make_unique<RescanCounter>(*state);
        state->refresh();
        // A constructor cannot use gtest's fatal assertions, hence EXPECT; the harness is usable
        // once one rescan has finished.
        EXPECT_TRUE(waitUntil([&] { return rescans->finished == 1; }));
    }

    QStringList names;
    QHash<QString, qint64> ahead;
    std::shared_ptr<QStringList> repoNames;
    std::shared_ptr<FakeGit> git;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RescanCounter> rescans;
};

// Records what a handleAction callback delivered. answered tells a synchronous answer apart from
// one still pending.
struct Answer {
    bool answered = false;
    bool ok = false;
    std::optional<QString> error;
};

std::shared_ptr<Answer> ask(AppState &state, const ActionRequest &request)
{
    // The answer is shared with the callback, so a late answer still has somewhere to land after
    // ask returns. A second answer is reported as a failure.
    auto answer = std::make_shared<Answer>();
    state.handleAction(request, [answer](bool ok, std::optional<QString> error) {
        EXPECT_FALSE(answer->answered) << "answered twice";
        answer->answered = true;
        answer->ok = ok;
        answer->error = std::move(error);
    });
    return answer;
}

// Unset fields stay empty optionals, which is how the refusals below are built.
ActionRequest request(ActionRequest::Kind kind, std::optional<QString> repoPath = {},
                      std::optional<QString> stationId = {}, std::optional<QString> message = {})
{
    ActionRequest r;
    r.kind = kind;
    r.repoPath = std::move(repoPath);
    r.stationId = std::move(stationId);
    r.message = std::move(message);
    return r;
}

} // namespace

class AppStateActions : public RepoFixture {};

TEST_F(AppStateActions, SingleRepositoryActionsRescanWhetherGitSucceedsOrNot)
{
    Harness h({"a"});
    // Every action fails in Git here, yet each must still be followed by one more finished rescan.
    h.git->outcomes.insert("/w/a", failure("fatal: no upstream"));
    struct Case {
        const char *what;
        std::function<QFuture<void>()> action;
        QStringList args;
    };
    const std::vector<Case> cases = {
        {"fetch", [&] { return h.state->fetchRepo("/w/a"); }, {"fetch"}},
        {"pull", [&] { return h.state->pullRepo("/w/a"); }, {"pull", "--rebase", "--autostash"}},
        {"push", [&] { return h.state->pushRepo("/w/a"); }, {"push"}},
        {"undo", [&] { return h.state->undoLastCommit("/w/a"); }, {"reset", "--soft", "HEAD~1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = h.rescans->finished;
        QFuture<void> done = c.action();
        // Waits for both the action's future and a finished-rescan count one higher than before
        // the action.
        ASSERT_TRUE(waitUntil([&] { return done.isFinished() && h.rescans->finished == before + 1; }));
        EXPECT_EQ(h.git->calls.back().args, c.args);
    }
}

TEST_F(AppStateActions, CommitTrimsTheMessageAndClearsOnlyThatDraftOnSuccess)
{
    Harness h({"a", "b"});
    h.state->setCommitDraft("/w/a", "  draft a");
    h.state->setCommitDraft("/w/b", "draft b");

    // Whitespace only: the commit is refused with false, with no Git call, no rescan beyond the
    // harness's, and the draft untouched.
    QFuture<bool> blank = h.state->commitRepo("/w/a", " \n\t ");
    waitUntil([&] { return blank.isFinished(); });
    EXPECT_FALSE(blank.result());
    ASSERT_TRUE(finishPendingWork());
    EXPECT_TRUE(h.git->calls.empty());
    EXPECT_EQ(h.rescans->started, 1);
    EXPECT_EQ(h.state->commitDraft("/w/a"), "  draft a");

    // A failing commit returns false and still rescans (finished reaches 2), and b's draft is
    // kept.
    h.git->outcomes.insert("/w/b", failure("nothing to commit"));
    QFuture<bool> failed = h.state->commitRepo("/w/b", "draft b");
    ASSERT_TRUE(waitUntil([&] { return failed.isFinished() && h.rescans->finished == 2; }));
    EXPECT_FALSE(failed.result());
    EXPECT_EQ(h.state->commitDraft("/w/b"), "draft b");

    // The message is trimmed to Fix the thing. a's draft becomes empty but keeps its entry in
    // commitDrafts, and b's draft is left alone.
    QFuture<bool> made = h.state->commitRepo("/w/a", "\n  Fix the thing \n");
    ASSERT_TRUE(waitUntil([&] { return made.isFinished() && h.rescans->finished == 3; }));
    EXPECT_TRUE(made.result());
    EXPECT_EQ(h.git->calls.back().message, "Fix the thing");
    EXPECT_EQ(h.state->commitDraft("/w/a"), "");
    EXPECT_TRUE(h.state->commitDrafts().contains("/w/a"));
    EXPECT_EQ(h.state->commitDraft("/w/b"), "draft b");
}

TEST_F(AppStateActions, BulkRunGoesInBatchesAndReportsFailuresInFinishingOrder)
{
    // Seven repositories at the harness's width of 5: the first batch is r1 to r5, and r6 and r7
    // wait for it.
    Harness h({"r1", "r2", "r3", "r4", "r5", "r6", "r7"});
    h.git->hold = true;
    std::vector<AppState::BulkProgress> progress;
    QObject::connect(h.state.get(), &AppState::bulkProgressChanged, [&] {
        if (h.state->bulkProgress())
            progress.push_back(*h.state->bulkProgress());
    });

    QFuture<void> run = h.state->pullAll();
    ASSERT_EQ(h.git->calls.size(), 5u) << "the first batch starts at once";
    EXPECT_EQ(h.git->calls.front().args, (QStringList{"pull", "--rebase", "--autostash"}));
    // Four of the five finish in an order unlike the calls, with r1 failing; r4 stays held.
    for (const auto &[path, ok] : std::vector<std::pair<QString, bool>>{
             {"/w/r3", true}, {"/w/r1", false}, {"/w/r5", true}, {"/w/r2", true}}) {
        h.git->finish(path, ok);
        // The answer reaches the scheduler through the event loop; a next batch would then be
        // one batch pause away.
        ASSERT_TRUE(finishPendingWork());
        ASSERT_TRUE(finishPendingWork(20));
    }
    // Still five calls after each pause, because r4 is outstanding.
    EXPECT_EQ(h.git->calls.size(), 5u) << "the next batch waits for the whole batch";
    // r4's failure completes the batch, and the second batch of two starts.
    h.git->finish("/w/r4", false);
    ASSERT_TRUE(waitUntil([&] { return h.git->calls.size() == 7; }));
    h.git->finish("/w/r7");
    h.git->finish("/w/r6");
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));

    std::vector<qint64> dones;
    for (const auto &p : progress) {
        dones.push_back(p.done);
        EXPECT_EQ(p.label, "Pull");
        EXPECT_EQ(p.total, 7);
    }
    // Eight reports: the first at 0 when the run starts, then one per finished repository.
    EXPECT_EQ(dones, (std::vector<qint64>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Failures are listed by name, not path, in finishing order: r1 finished before r4.
    EXPECT_EQ(progress.back().failed, (QStringList{"r1", "r4"}));
    EXPECT_FALSE(h.state->bulkProgress());
    ASSERT_TRUE(h.state->lastBulkResult());
    const AppState::BulkResult result = *h.state->lastBulkResult();
    EXPECT_EQ(result.label, "Pull");
    // ok is 7 minus the two failures. The run ends with one rescan after the harness's.
    EXPECT_EQ(result.ok, 5);
    EXPECT_EQ(result.total, 7);
    EXPECT_EQ(result.failed, (QStringList{"r1", "r4"}));
    EXPECT_TRUE(result.finishedAt.isValid());
    EXPECT_EQ(h.rescans->started, 2) << "the run ends with one rescan";
}

TEST_F(AppStateActions, BulkRunKeepsItsPathsAndWidth)
{
    // Width 10 fits all three repositories in one batch. a is 2 ahead, c is 1 ahead, and b,
    // missing from the map, is 0 ahead.
    Harness h({"a", "b", "c"}, {{"a", 2}, {"c", 1}}, 10);
    h.git->hold = true;
    QFuture<void> fetch = h.state->fetchAll();
    EXPECT_EQ(h.git->calls.size(), 3u) << "one batch at width 10";

    // A republished list mid-run does not change the run.
    *h.repoNames = QStringList{"z"};
    h.state->refresh();
    ASSERT_TRUE(waitUntil([&] { return h.rescans->finished == 2; }));
    for (const char *path : {"/w/a", "/w/b", "/w/c"})
        h.git->finish(path);
    ASSERT_TRUE(waitUntil([&] { return fetch.isFinished(); }));
    EXPECT_EQ(h.state->lastBulkResult()->total, 3);

    *h.repoNames = QStringList{"a", "b", "c"};
    h.state->refresh();
    ASSERT_TRUE(waitUntil([&] { return !h.state->loading() && h.state->repos().size() == 3; }));
    h.git->calls.clear();
    // Only repositories that are ahead are pushed: a and c, in listed order, so the total is 2.
    QFuture<void> push = h.state->pushAll();
    ASSERT_EQ(h.git->calls.size(), 2u);
    EXPECT_EQ(h.git->calls[0].repoPath, "/w/a");
    EXPECT_EQ(h.git->calls[1].repoPath, "/w/c");
    EXPECT_EQ(h.git->calls[0].args, QStringList{"push"});
    EXPECT_EQ(h.state->bulkProgress()->total, 2);
    h.git->finish("/w/a");
    h.git->finish("/w/c");
    ASSERT_TRUE(waitUntil([&] { return push.isFinished(); }));
}

TEST_F(AppStateActions, BulkRunOverNothingDoesNothing)
{
    Harness h({"a", "b"});
    QSignalSpy progress(h.state.get(), &AppState::bulkProgressChanged);
    // With nobody ahead, the future is finished before pushAll returns.
    QFuture<void> push = h.state->pushAll(); // nobody is ahead
    EXPECT_TRUE(push.isFinished());
    // An explicit empty path list behaves the same way: it is finished at once.
    QFuture<void> none = h.state->runBulk("Fetch", QStringList{}, [](const QString &) {
        return QtFuture::makeReadyFuture(true);
    });
    EXPECT_TRUE(none.isFinished());
    ASSERT_TRUE(finishPendingWork(20)); // the pauses a run would end with
    // No progress was ever published, no result was stored, and no rescan started beyond the
    // harness's.
    EXPECT_EQ(progress.count(), 0);
    EXPECT_FALSE(h.state->lastBulkResult());
    EXPECT_EQ(h.rescans->started, 1);
}

// Each of two overlapping runs counts only its own repositories; when the newer one ends the
// older one's progress is shown again, and each publishes its own result.
TEST_F(AppStateActions, OverlappingBulkRunsKeepTheirOwnProgress)
{
    Harness h({"a", "b", "c"});
    h.git->hold = true;
    std::vector<AppState::BulkProgress> seen;
    QObject::connect(h.state.get(), &AppState::bulkProgressChanged, [&] {
        if (h.state->bulkProgress())
            seen.push_back(*h.state->bulkProgress());
    });
    std::vector<AppState::BulkResult> results;
    QObject::connect(h.state.get(), &AppState::lastBulkResultChanged,
                     [&] { results.push_back(*h.state->lastBulkResult()); });

    // The fetch over a, b and c is held; a finishes before the Push run starts.
    QFuture<void> fetch = h.state->fetchAll();
    h.git->finish("/w/a");
    ASSERT_TRUE(finishPendingWork());
    // The Push run's paths are given directly and answered through the same held FakeGit, with
    // each outcome turned into ok.
    QFuture<void> push = h.state->runBulk("Push", QStringList{"/w/x", "/w/y"}, [&](const QString &path) {
        return h.git->answer(path).then([](const GitOutcome &o) { return o.ok(); });
    });
    // b belongs to the fetch. Its failure counts there while the bar still shows the push.
    h.git->finish("/w/b", false); // the fetch's, while the push's progress is shown
    ASSERT_TRUE(finishPendingWork());
    ASSERT_TRUE(h.state->bulkProgress());
    EXPECT_EQ(*h.state->bulkProgress(), (AppState::BulkProgress{"Push", 0, 2, {}})) << "the newer run keeps the bar";
    h.git->finish("/w/x", false);
    h.git->finish("/w/y");
    ASSERT_TRUE(waitUntil([&] { return push.isFinished(); }));
    ASSERT_TRUE(h.state->bulkProgress());
    // Once the push ends, the fetch's progress is shown again: a and b done out of 3, with b
    // failed.
    EXPECT_EQ(*h.state->bulkProgress(), (AppState::BulkProgress{"Fetch", 2, 3, {"b"}}));
    h.git->finish("/w/c");
    ASSERT_TRUE(waitUntil([&] { return fetch.isFinished(); }));

    // Each published progress matches its own run: done never exceeds total, the total is never
    // the other run's, and the push never lists b.
    for (const auto &p : seen) {
        EXPECT_LE(p.done, p.total);
        EXPECT_EQ(p.total, p.label == "Fetch" ? 3 : 2);
        EXPECT_FALSE(p.label == "Push" && p.failed.contains("b"));
    }
    // Results arrive in the order the runs ended: the push first, with x failed, then the fetch,
    // ok for a and c.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].label, "Push");
    EXPECT_EQ(results[0].failed, QStringList{"x"});
    EXPECT_EQ(results[1].label, "Fetch");
    EXPECT_EQ(results[1].failed, QStringList{"b"});
    EXPECT_EQ(results[1].ok, 2);
    EXPECT_FALSE(h.state->bulkProgress());
}

TEST_F(AppStateActions, CompanionActionsAnswerByTheContract)
{
    using Kind = ActionRequest::Kind;
    Harness h({"a"});
    h.git->outcomes.insert("/w/bad", failure("fatal: not a git repository\n"));

    struct Refusal {
        ActionRequest request;
        const char *error;
    };
    // Each refusal names what is missing. A pullRepo with a station and a message but no path is
    // still refused, and a commit needs both a path and a message.
    const std::vector<Refusal> refusals = {
        {request(Kind::fetchRepo), "missing repoPath"},
        {request(Kind::pullRepo, {}, "s", "m"), "missing repoPath"},
        {request(Kind::pushRepo), "missing repoPath"},
        {request(Kind::undoCommit), "missing repoPath"},
        {request(Kind::commitRepo, "/w/a"), "missing fields"},
        {request(Kind::commitRepo, {}, {}, "message"), "missing fields"},
        {request(Kind::commitRepo), "missing fields"},
        {request(Kind::switchStation), "missing stationId"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(ActionRequest::rawValue(r.request.kind).toStdString());
        const auto answer = ask(*h.state, r.request);
        // Refusals are answered synchronously, before ask returns, and never reach Git.
        ASSERT_TRUE(answer->answered);
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->error, QString::fromLatin1(r.error));
    }
    EXPECT_TRUE(h.git->calls.empty());

    // A Git failure answers its text and starts no rescan. An empty path is present: it goes
    // to Git as sent, like any other.
    h.git->outcomes.insert("", failure("fatal: not a git repository: ''\n"));
    for (const auto &[path, error] : std::vector<std::pair<QString, QString>>{
             {"/w/bad", "fatal: not a git repository\n"}, {"", "fatal: not a git repository: ''\n"}}) {
        auto failed = ask(*h.state, request(Kind::pullRepo, path));
        ASSERT_TRUE(waitUntil([&] { return failed->answered; }));
        EXPECT_FALSE(failed->ok);
        // The error is Git's text as given, trailing newline included.
        EXPECT_EQ(failed->error, error);
        EXPECT_EQ(h.git->calls.back().repoPath, path);
    }
    ASSERT_TRUE(finishPendingWork());
    // No rescan follows these failures: started is still the harness's 1.
    EXPECT_EQ(h.rescans->started, 1);

    // Success answers ok and starts a rescan; the companion's message goes to Git untouched.
    h.state->setCommitDraft("/w/a", "draft");
    // The companion's commit sends the two spaces as they are, unlike commitRepo, and leaves a's
    // draft unchanged; success then brings a second rescan.
    auto committed = ask(*h.state, request(Kind::commitRepo, "/w/a", {}, "  "));
    ASSERT_TRUE(waitUntil([&] { return committed->answered; }));
    EXPECT_TRUE(committed->ok);
    EXPECT_FALSE(committed->error);
    EXPECT_EQ(h.git->calls.back().message, "  ");
    EXPECT_EQ(h.state->commitDraft("/w/a"), "draft");
    ASSERT_TRUE(waitUntil([&] { return h.rescans->finished == 2; }));

    for (const auto &[kind, args] : std::vector<std::pair<Kind, QStringList>>{
             {Kind::fetchRepo, {"fetch"}},
             {Kind::pullRepo, {"pull", "--rebase", "--autostash"}},
             {Kind::pushRepo, {"push"}},
             {Kind::undoCommit, {"reset", "--soft", "HEAD~1"}}}) {
        auto answer = ask(*h.state, request(kind, "/w/a"));
        ASSERT_TRUE(waitUntil([&] { return answer->answered; }));
        EXPECT_TRUE(answer->ok);
        EXPECT_EQ(h.git->calls.back().args, args);
    }

    // An unknown station id is still answered ok, and so is a refresh.
    auto unknownStation = ask(*h.state, request(Kind::switchStation, {}, "nope"));
    EXPECT_TRUE(unknownStation->answered && unknownStation->ok);
    auto refresh = ask(*h.state, request(Kind::refresh));
    EXPECT_TRUE(refresh->answered && refresh->ok);
}

TEST_F(AppStateActions, CompanionBulkActionsAnswerAfterTheWholeRun)
{
    using Kind = ActionRequest::Kind;
    Harness h({"a", "b"});
    h.git->outcomes.insert("/w/b", failure("nope"));

    // Nothing is ahead: the request is answered ok, and no bulk result is stored.
    auto nothingAhead = ask(*h.state, request(Kind::pushAll));
    ASSERT_TRUE(waitUntil([&] { return nothingAhead->answered; }));
    EXPECT_TRUE(nothingAhead->ok);
    EXPECT_FALSE(h.state->lastBulkResult());

    auto fetch = ask(*h.state, request(Kind::fetchAll));
    bool resultBeforeAnswer = false;
    // Connected after ask; it records whether the result was published while the answer was still
    // pending.
    QObject::connect(h.state.get(), &AppState::lastBulkResultChanged, [&] { resultBeforeAnswer = !fetch->answered; });
    ASSERT_TRUE(waitUntil([&] { return fetch->answered; }));
    // The run is answered ok although b failed; the failure shows only in the stored result.
    EXPECT_TRUE(fetch->ok);
    EXPECT_FALSE(fetch->error);
    EXPECT_TRUE(resultBeforeAnswer);
    EXPECT_EQ(h.state->lastBulkResult()->failed, QStringList{"b"});
}

TEST_F(AppStateActions, SnapshotCarriesTheStateAsPublished)
{
    // Written before the harness builds AppState, so its station store reads this file.
    QDir().mkpath(m_home.dataFolder());
    writeFile(m_home.dataFolder() + "/stations.json", R"({"version":1,"activeStationId":"gone","stations":[
        {"id":"late","name":"Late","order":1,"watchedFolders":[{"path":"/w","addedAt":"2026-03-01T09:30:00Z"}]},
        {"id":"early","name":"Early","order":0}]})");
    Harness h({"a"});
    const ServerSnapshot snapshot = h.state->makeServerSnapshot();
    ASSERT_EQ(snapshot.stations.size(), 2);
    // Stations come ordered by their order field, early first, and the unknown active id ends up
    // as late.
    EXPECT_EQ(snapshot.stations[0].id, "early");
    EXPECT_EQ(snapshot.activeStationId, "late");
    EXPECT_EQ(namesOf(snapshot.repos), QStringList{"a"});
    EXPECT_FALSE(snapshot.loading);
    EXPECT_EQ(snapshot.hostname, "Mac");
    EXPECT_EQ(snapshot.version, "1.0.0");
    EXPECT_LE(qAbs(snapshot.generatedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);

    // Taken the moment the rescan starts: a fast rescan may start and end within one turn of
    // the event loop, so polling for `loading` could miss it.
    std::optional<ServerSnapshot> during;
    QObject::connect(h.state.get(), &AppState::loadingChanged, [&] {
        if (h.state->loading() && !during)
            during = h.state->makeServerSnapshot();
    });
    *h.repoNames = QStringList{"b"};
    h.state->refresh();
    ASSERT_TRUE(waitUntil([&] { return h.rescans->finished == 2; }));
    ASSERT_TRUE(during);
    EXPECT_TRUE(during->loading);
    EXPECT_EQ(namesOf(during->repos), QStringList{"a"});
    EXPECT_EQ(namesOf(h.state->makeServerSnapshot().repos), QStringList{"b"});
}

// The same run with real Git: two clones behind their remote and one repository without an
// upstream, whose pull fails.
TEST_F(AppStateActions, BulkPullOverRealRepositories)
{
    // Two clones of the remote are made, then the seed pushes a new commit, leaving both clones
    // one commit behind. lonely is a separate repository with no upstream.
    const auto [remote, seed] = makeUpstream();
    const QString folder = dir("w");
    git(folder, {"clone", "-q", remote, "one"});
    git(folder, {"clone", "-q", remote, "two"});
    makeRepo("w/lonely");
    git(seed, {"commit", "-q", "--allow-empty", "-m", "upstream work"});
    git(seed, {"push", "-q"});
    const QByteArray upstreamHead = git(seed, {"rev-parse", "HEAD"});

    AppState::Services services;
    // Only the pauses are set, to zero; the other services stay at their defaults, which here run
    // real Git.
    services.batchPause = 0ms;
    services.finalPause = 0ms;
    AppState state(services);
    state.stationStore()->addWatchedFolder(folder);
    // Width 2 splits the three repositories into two batches.
    state.stationStore()->setStationConcurrency(state.stationStore()->activeStation().id, 2);
    RescanCounter rescans(state);
    state.refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));
    // Repositories are listed by name, not in the order they were created.
    ASSERT_EQ(namesOf(state.repos()), (QStringList{"lonely", "one", "two"}));

    std::vector<AppState::BulkProgress> progress;
    QObject::connect(&state, &AppState::bulkProgressChanged, [&] {
        if (state.bulkProgress())
            progress.push_back(*state.bulkProgress());
    });
    QFuture<void> run = state.pullAll();
    // Real Git gets up to 60 seconds; the run also has to end with a second rescan.
    ASSERT_TRUE(waitUntil([&] { return run.isFinished() && rescans.finished == 2; }, 60000));

    std::vector<qint64> dones;
    for (const auto &p : progress)
        dones.push_back(p.done);
    EXPECT_EQ(dones, (std::vector<qint64>{0, 1, 2, 3}));
    // Pulling lonely fails for lack of an upstream; the two clones succeed.
    EXPECT_EQ(progress.back().failed, QStringList{"lonely"});
    ASSERT_TRUE(state.lastBulkResult());
    EXPECT_EQ(state.lastBulkResult()->label, "Pull");
    EXPECT_EQ(state.lastBulkResult()->ok, 2);
    EXPECT_EQ(state.lastBulkResult()->total, 3);
    EXPECT_EQ(state.lastBulkResult()->failed, QStringList{"lonely"});
    // Both clones now point at the upstream's head.
    for (const char *name : {"one", "two"})
        EXPECT_EQ(git(folder + "/" + name, {"rev-parse", "HEAD"}), upstreamHead) << name;
}

// At quit the changing runs under way are kept until their outcome is in, while nothing new
// starts: no further bulk batch, no row action, no companion action, no rescan.
TEST_F(AppStateActions, AQuitLetsTheChangingRunsEndAndStartsNothingNew)
{
    // Width 2: the bulk pull's first batch is r1 and r2, and r3 and r4 wait for a second batch
    // that never starts.
    Harness h({"r1", "r2", "r3", "r4"}, {}, 2);
    h.git->hold = true;
    QFuture<void> bulk = h.state->pullAll();
    // Alongside the bulk run, a commit on r3 and a fetch on r4 take the third and fourth calls.
    h.state->commitRepo("/w/r3", "wip");
    h.state->fetchRepo("/w/r4");
    ASSERT_EQ(h.git->calls.size(), 4u);
    EXPECT_EQ(h.state->changingRuns(), (QStringList{"pull /w/r1", "pull /w/r2", "commit /w/r3"}))
        << "a fetch changes nothing";

    // After beginQuit, a push, a companion pull and a refresh are all tried. The push makes no
    // call, the companion's pull is refused at once, and no rescan starts.
    h.state->beginQuit();
    h.state->pushRepo("/w/r1");
    const auto refused = ask(*h.state, request(ActionRequest::Kind::pullRepo, "/w/r2"));
    EXPECT_TRUE(refused->answered && !refused->ok);
    h.state->refresh();
    for (const char *path : {"/w/r1", "/w/r2", "/w/r3", "/w/r4"})
        h.git->finish(path);
    ASSERT_TRUE(waitUntil([&] { return h.state->changingRuns().isEmpty() && bulk.isFinished(); }));
    // One more batch pause gives a second batch time to start, had it been going to.
    ASSERT_TRUE(finishPendingWork(20));
    EXPECT_EQ(h.git->calls.size(), 4u) << "the second batch, the push and the companion's pull never ran";
    EXPECT_EQ(h.rescans->started, 1) << "only the harness's own rescan";
}
