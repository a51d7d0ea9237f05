// What a caller is told about a change is what happens to the repository: a change still waiting
// for its turn at its limit never starts; a commit or an undo running at its limit is ended with
// nothing of it left, or answered as done when it was done; every other change is answered with
// its real outcome when it really ends. Real repositories, with slow and noisy hooks and filters.

#include "AppStateTestSupport.h"
#include "Processes.h"

#include "git/GitEngine.h"
#include "platform/AppLogger.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>

namespace {

constexpr double kLimitSeconds = 3.0;
// Where a case needs git to reach a given step (HEAD written, a post-commit hook) before the
// limit, a loaded machine must not turn "done" into "timed out".
constexpr double kStepLimitSeconds = 8.0;
constexpr const char *kEdit = "shared line\nan edit nobody committed\n";

QString headOf(const QString &repo)
{
    return GitRepo::git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
}

QString stagedIn(const QString &repo)
{
    return GitRepo::git(repo, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")});
}

// A clone one commit ahead of its upstream and one behind it, with an edit nobody committed in a
// tracked file and a new untracked file: every kind of change has something to do here.
struct Clone {
    QString repo;
    QString remote;
    QString head;
    QString remoteHead;
};

Clone makeClone(const QString &root, const QString &name = QStringLiteral("clone"))
{
    const GitRepo::Upstream upstream = GitRepo::makeUpstream(root + QStringLiteral("/remotes/") + name, QStringLiteral("shared.txt"));
    Clone c{root + QLatin1Char('/') + name, upstream.remote, {}, {}};
    GitRepo::git(root, {QStringLiteral("clone"), QStringLiteral("-q"), upstream.remote, c.repo});
    GitRepo::commitFile(c.repo, QStringLiteral("local.txt"), "local\n", QStringLiteral("local"));
    GitRepo::commitFile(upstream.seed, QStringLiteral("remote.txt"), "from elsewhere\n", QStringLiteral("remote"));
    GitRepo::git(upstream.seed, {QStringLiteral("push"), QStringLiteral("-q")});
    EXPECT_TRUE(writeFileBytes(c.repo + QStringLiteral("/shared.txt"), kEdit));
    EXPECT_TRUE(writeFileBytes(c.repo + QStringLiteral("/new.txt"), "new\n"));
    c.head = headOf(c.repo);
    c.remoteHead = GitRepo::git(c.remote, {QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed();
    return c;
}


// A shell line that waits until `release` exists.
QByteArray waitFor(const QString &release)
{
    return "while [ ! -e '" + QFile::encodeName(release) + "' ]; do sleep 0.02; done";
}

} // namespace

class ChangeAnswers : public RepoFixture {
protected:
    void SetUp() override { GitRepo::setIdentity(m_env); }

    ScopedEnv m_env;
};

// Every kind of change asked for while an earlier change holds the repository past the later ones'
// limit: each is answered with the time-out, and none of them runs once the repository is free,
// not even against files the user made after the answer.
TEST_F(ChangeAnswers, ChangesAnsweredWhileWaitingForTheirTurnNeverRun)
{
    const Clone c = makeClone(m_work.path());
    ASSERT_EQ(GitRepo::git(c.repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}),
              QStringLiteral(" M shared.txt\n?? new.txt\n"));
    const QString release = m_work.filePath(QStringLiteral("release"));
    const GitEngine engine(QStringLiteral("/usr/bin/git"), kLimitSeconds);
    // A change of the user's own (an alias) that holds the repository until released.
    QFuture<GitOutcome> holder = engine.run(
        c.repo, {QStringLiteral("-c"), QStringLiteral("alias.hold=!") + QString::fromUtf8(waitFor(release)), QStringLiteral("hold")});

    const QList<std::pair<const char *, QFuture<GitOutcome>>> waiting{
        {"pull", engine.pull(c.repo)},
        {"push", engine.push(c.repo)},
        {"commit", engine.commit(c.repo, QStringLiteral("late"))},
        {"undo", engine.undoLastCommit(c.repo)},
        {"stage", engine.stage(c.repo, QStringLiteral("shared.txt"))},
    };
    QFuture<void> discard = engine.discard(c.repo, QStringLiteral("shared.txt"));
    for (const auto &[kind, answer] : waiting) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(answer.result().errorText(), QStringLiteral("Git operation timed out"));
    }
    ASSERT_TRUE(waitUntil([&] { return discard.isFinished(); }, 30000)) << "the discard was answered at its limit";
    EXPECT_FALSE(holder.isFinished());

    // What the user does after being told: none of it may be swept into a late commit.
    ASSERT_TRUE(writeFileBytes(c.repo + QStringLiteral("/after.txt"), "made after the answer\n"));
    ASSERT_TRUE(writeFileBytes(release, {}));
    EXPECT_TRUE(holder.result().ok()) << holder.result().errorText().toStdString();
    // Taken in order after every change above: once it is answered, they have had their turn.
    ASSERT_TRUE(engine.run(c.repo + QStringLiteral("/."), {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).result().ok());

    EXPECT_EQ(headOf(c.repo), c.head) << "no pull, commit or undo";
    EXPECT_EQ(GitRepo::git(c.remote, {QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed(), c.remoteHead)
        << "no push";
    EXPECT_EQ(readFileBytes(c.repo + QStringLiteral("/shared.txt")), QByteArray(kEdit)) << "no discard";
    EXPECT_EQ(GitRepo::git(c.repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}),
              QStringLiteral(" M shared.txt\n?? after.txt\n?? new.txt\n"));
}

// A commit or an undo still running at its limit. Ended before it wrote HEAD, nothing of it is
// left (no commit, no lock, nothing it staged itself, no hook still running) and the answer is the
// time-out; ended after, it is done and the answer says so.
TEST_F(ChangeAnswers, ACommitOrUndoRunningAtItsLimitIsEndedOrAnsweredAsDone)
{
    struct Case {
        const char *name;
        const char *hook;     // its file name in .git/hooks, or empty
        QByteArray hookBody;  // or the clean filter of *.slow when no hook
        bool undo;
        bool done;            // HEAD moved before the end
    };
    const QByteArray sleeper = "sleep 4242.5";
    const QByteArray sleeperArgument = "4242.5"; // a command line's words are apart
    const QList<Case> cases{
        {"slow pre-commit hook", "pre-commit", sleeper + "\n", false, false},
        {"slow clean filter while everything is staged", "", sleeper + "; cat", false, false},
        {"slow post-commit hook", "post-commit", sleeper + "\n", false, true},
        {"undo held before HEAD moves", "reference-transaction",
         "[ \"$1\" = prepared ] && grep -q ' HEAD$' && " + sleeper + "\nexit 0\n", true, false},
        {"undo held after HEAD moved", "reference-transaction",
         "[ \"$1\" = committed ] && grep -q ' HEAD$' && " + sleeper + "\nexit 0\n", true, true},
    };
    const GitEngine engine(QStringLiteral("/usr/bin/git"), kStepLimitSeconds);
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Clone clone = makeClone(dir(QStringLiteral("case%1").arg(index++)));
        const QString repo = clone.repo;
        if (*c.hook) {
            writeShellScript(repo + QStringLiteral("/.git/hooks/") + QLatin1String(c.hook), c.hookBody);
        } else {
            writeFile(repo + QStringLiteral("/.git/info/attributes"), "*.slow filter=slow\n");
            GitRepo::git(repo, {QStringLiteral("config"), QStringLiteral("filter.slow.clean"), QString::fromUtf8(c.hookBody)});
            writeFile(repo + QStringLiteral("/data.slow"), "data\n");
        }
        const QString parent = GitRepo::git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD~1")}).trimmed();
        // The user's own mark of a new file (`git add -N`), which nothing lists as staged.
        GitRepo::git(repo, {QStringLiteral("add"), QStringLiteral("-N"), QStringLiteral("new.txt")});

        const GitOutcome answer =
            (c.undo ? engine.undoLastCommit(repo) : engine.commit(repo, QStringLiteral("the edit"))).result();

        // The hook is signalled with git's whole group, but only git is ours to reap: give the
        // hook's own sleep the moment it takes to go.
        EXPECT_TRUE(waitUntil([&] { return processesMentioning(sleeperArgument) == 0; }, 10000))
            << "the hook was left running";
        EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/.git/index.lock")));
        EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/.git/HEAD.lock")));
        EXPECT_EQ(answer.ok(), c.done) << answer.errorText().toStdString();
        if (!c.done) {
            EXPECT_EQ(answer.errorText(), QStringLiteral("Git operation timed out"));
            EXPECT_EQ(headOf(repo), clone.head);
            EXPECT_EQ(stagedIn(repo), QString()) << "what the commit staged is unstaged again";
            EXPECT_EQ(GitRepo::git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"), QStringLiteral("new.txt")}),
                      QStringLiteral(" A new.txt\n"))
                << "the user's mark is kept";
        } else if (c.undo) {
            EXPECT_EQ(headOf(repo), parent);
        } else {
            EXPECT_EQ(GitRepo::git(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s%n%P")}),
                      QStringLiteral("the edit\n") + clone.head + QLatin1Char('\n'));
        }
        EXPECT_EQ(readFileBytes(repo + QStringLiteral("/shared.txt")), QByteArray(kEdit)) << "the working tree is untouched";
    }
}

// A pull, a push, a staging and a discard running past their limit are not cut: their callers
// hear nothing until they end, and then their real outcome.
TEST_F(ChangeAnswers, OtherChangesRunningPastTheirLimitAreAnsweredWhenTheyEnd)
{
    const GitEngine engine(QStringLiteral("/usr/bin/git"), kLimitSeconds);
    const QString release = m_work.filePath(QStringLiteral("release"));
    const QByteArray held = waitFor(release);

    struct Case {
        const char *name;
        std::function<QFuture<GitOutcome>(const QString &root)> start; // sets up its repository
        std::function<void()> expectDone;
    };
    QString repo;
    QString remote;
    const QList<Case> cases{
        {"pull held in its rebase",
         [&](const QString &root) {
             repo = GitRepo::makeHeldPull(root, QStringLiteral("held"), root + QStringLiteral("/ready"), release);
             return engine.pull(repo);
         },
         [&] { GitRepo::expectPulledWhole(repo); }},
        {"push held by its pre-push hook",
         [&](const QString &root) {
             const Clone c = makeClone(root);
             repo = c.repo;
             remote = c.remote;
             GitRepo::git(repo, {QStringLiteral("fetch"), QStringLiteral("-q")});
             GitRepo::git(repo, {QStringLiteral("rebase"), QStringLiteral("-q"), QStringLiteral("--autostash"),
                                 QStringLiteral("origin/main")});
             writeShellScript(repo + QStringLiteral("/.git/hooks/pre-push"), held + "\n");
             return engine.push(repo);
         },
         [&] { EXPECT_EQ(GitRepo::git(remote, {QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed(), headOf(repo)); }},
        {"staging held by a clean filter",
         [&](const QString &root) {
             repo = makeClone(root).repo;
             writeFile(repo + QStringLiteral("/.git/info/attributes"), "*.slow filter=slow\n");
             GitRepo::git(repo, {QStringLiteral("config"), QStringLiteral("filter.slow.clean"), QString::fromUtf8(held + "; cat")});
             writeFile(repo + QStringLiteral("/data.slow"), "data\n");
             return engine.stage(repo, QStringLiteral("data.slow"));
         },
         [&] { EXPECT_EQ(stagedIn(repo), QStringLiteral("data.slow\n")); }},
        {"discard held by a smudge filter",
         [&](const QString &root) {
             repo = makeClone(root).repo;
             writeFile(repo + QStringLiteral("/.git/info/attributes"), "*.slow filter=slow\n");
             GitRepo::git(repo, {QStringLiteral("config"), QStringLiteral("filter.slow.clean"), QStringLiteral("cat")});
             GitRepo::commitFile(repo, QStringLiteral("data.slow"), "committed\n", QStringLiteral("data"));
             GitRepo::git(repo, {QStringLiteral("config"), QStringLiteral("filter.slow.smudge"), QString::fromUtf8(held + "; cat")});
             writeFile(repo + QStringLiteral("/data.slow"), "edited\n");
             return engine.discard(repo, QStringLiteral("data.slow")).then([] { return GitOutcome(GitResult{}); });
         },
         [&] { EXPECT_EQ(readFileBytes(repo + QStringLiteral("/data.slow")), "committed\n"); }},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(release);
        QElapsedTimer clock;
        clock.start();
        QFuture<GitOutcome> answer = c.start(dir(QStringLiteral("case%1").arg(index++)));
        // Well past the limit, and still held: no answer yet.
        ASSERT_TRUE(waitUntil([&] { return answer.isFinished() || clock.elapsed() > kLimitSeconds * 1000 + 1500; }, 60000));
        EXPECT_FALSE(answer.isFinished()) << answer.result().errorText().toStdString();
        ASSERT_TRUE(writeFileBytes(release, {}));
        const GitOutcome outcome = answer.result();
        EXPECT_TRUE(outcome.ok()) << outcome.errorText().toStdString();
        c.expectDone();
    }
}

// A hook that floods its output: the answer still comes, and what it carries of the flood is its
// first and last words with the count of what was left out, however much the hook wrote.
TEST_F(ChangeAnswers, AFloodingHookYieldsABoundedAnswer)
{
    const QString repo = makeRepo(QStringLiteral("repo"));
    writeFile(repo + QStringLiteral("/a.txt"), "a\n");
    constexpr qint64 flood = 256LL * 1024 * 1024;
    writeShellScript(repo + QStringLiteral("/.git/hooks/pre-commit"),
                     "echo 'lint: first words' >&2\nhead -c " + QByteArray::number(flood) +
                         " /dev/zero | tr '\\0' x >&2\necho '\nlint: last words' >&2\nexit 1\n");

    AppState state;
    std::optional<QString> error;
    bool answered = false;
    state.handleAction(ActionRequest{ActionRequest::Kind::commitRepo, repo, std::nullopt, QStringLiteral("a")},
                       [&](bool ok, const std::optional<QString> &text) {
                           EXPECT_FALSE(ok);
                           error = text;
                           answered = true;
                       });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 120000));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("lint: first words\nxxx"))) << error->left(100).toStdString();
    EXPECT_TRUE(error->endsWith(QStringLiteral("xxx\nlint: last words\n")));
    EXPECT_TRUE(error->contains(QStringLiteral(" bytes left out ...]\n")));
    EXPECT_LE(error->size(), 2 * 64 * 1024 + 100);
    EXPECT_EQ(headOf(repo), GitRepo::git(repo, {QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed());
}

// The dashboard and the status bar show what became of runs that outlived their limit: a commit
// made just before it was ended empties its message, and a bulk pull counts the pull that ended
// well after the limit as done and the one that then failed as failed.
TEST_F(ChangeAnswers, TheDashboardShowsWhatReallyBecameOfLateRuns)
{
    const GitEngine engine(QStringLiteral("/usr/bin/git"), kLimitSeconds);
    AppState::Services services;
    services.run = [&engine](const QString &repoPath, const QStringList &args) { return engine.run(repoPath, args); };
    services.commit = [&engine](const QString &repoPath, const QString &message) { return engine.commit(repoPath, message); };
    services.batchPause = std::chrono::milliseconds(0);
    services.finalPause = std::chrono::milliseconds(0);
    AppState state(services);

    const QString root = m_work.path();
    const QString committing = makeClone(root, QStringLiteral("repos/committing")).repo;
    writeShellScript(committing + QStringLiteral("/.git/hooks/post-commit"), "sleep 4343.5\n");
    state.setCommitDraft(committing, QStringLiteral("the edit"));
    QFuture<bool> committed = state.commitRepo(committing, state.commitDraft(committing));
    ASSERT_TRUE(waitUntil([&] { return committed.isFinished(); }, 60000));
    EXPECT_TRUE(committed.result());
    EXPECT_EQ(state.commitDraft(committing), QString());
    EXPECT_EQ(GitRepo::git(committing, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              QStringLiteral("the edit\n"));
    QFile::remove(committing + QStringLiteral("/.git/hooks/post-commit"));

    const QString release = m_work.filePath(QStringLiteral("release"));
    GitRepo::makeHeldPull(root, QStringLiteral("held"), root + QStringLiteral("/ready"), release);
    const QString refusing = makeClone(root, QStringLiteral("repos/refusing")).repo;
    writeShellScript(refusing + QStringLiteral("/.git/hooks/pre-rebase"), waitFor(release) + "\necho 'not today' >&2\nexit 1\n");
    state.stationStore()->addWatchedFolder(root + QStringLiteral("/repos"));
    RescanCounter rescans(state);
    state.refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished >= 1 && state.repos().size() == 3; }, 60000));

    QElapsedTimer clock;
    clock.start();
    QFuture<void> pulls = state.pullAll();
    ASSERT_TRUE(waitUntil([&] { return pulls.isFinished() || clock.elapsed() > kLimitSeconds * 1000 + 1500; }, 60000));
    EXPECT_FALSE(pulls.isFinished());
    ASSERT_TRUE(writeFileBytes(release, {}));
    ASSERT_TRUE(waitUntil([&] { return pulls.isFinished(); }, 60000));
    ASSERT_TRUE(state.lastBulkResult());
    EXPECT_EQ(state.lastBulkResult()->ok, 2) << "the committed repository and the held one";
    EXPECT_EQ(state.lastBulkResult()->total, 3);
    EXPECT_EQ(state.lastBulkResult()->failed, QStringList{QStringLiteral("refusing")});
    GitRepo::expectPulledWhole(root + QStringLiteral("/repos/held"));
}

// A quit drops the changes still waiting for their turn, waits for the one under way to really
// end, and the launch log says what became of each.
TEST_F(ChangeAnswers, AQuitDropsWaitingChangesAndWaitsForTheOneUnderWay)
{
    AppLogger::shared().startNewLaunch();
    const QString repo = makeRepo(QStringLiteral("repo"));
    const QString before = headOf(repo);
    const QString release = m_work.filePath(QStringLiteral("release"));
    writeFile(repo + QStringLiteral("/.git/info/attributes"), "*.slow filter=slow\n");
    GitRepo::git(repo, {QStringLiteral("config"), QStringLiteral("filter.slow.clean"), QString::fromUtf8(waitFor(release) + "; cat")});
    writeFile(repo + QStringLiteral("/data.slow"), "data\n");

    AppState state;
    QFuture<bool> first = state.commitRepo(repo, QStringLiteral("first"));
    QFuture<bool> second = state.commitRepo(repo, QStringLiteral("second"));
    ASSERT_EQ(state.changingRuns().size(), 2);
    // The first is staging everything, held in the filter: what it takes in is settled.
    ASSERT_TRUE(waitUntil([&] { return processesMentioning(QFile::encodeName(release)) > 0; }, 30000));
    state.beginQuit();
    ASSERT_TRUE(waitUntil([&] { return second.isFinished(); }));
    EXPECT_FALSE(second.result());
    EXPECT_EQ(state.changingRuns(), QStringList{QStringLiteral("commit ") + repo}) << "the quit waits for the first";

    ASSERT_TRUE(writeFileBytes(repo + QStringLiteral("/after-quit.txt"), "made after the quit\n"));
    ASSERT_TRUE(writeFileBytes(release, {}));
    ASSERT_TRUE(waitUntil([&] { return state.changingRuns().isEmpty(); }, 60000));
    EXPECT_TRUE(first.result());
    EXPECT_EQ(GitRepo::git(repo, {QStringLiteral("log"), QStringLiteral("--format=%s"), before + QStringLiteral("..HEAD")}),
              QStringLiteral("first\n"));
    EXPECT_EQ(GitRepo::git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QStringLiteral("?? after-quit.txt\n"));

    ASSERT_TRUE(AppLogger::shared().flush(5000));
    const QString log = QString::fromUtf8(readFileBytes(AppLogger::shared().logPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("Quit: commit ") + repo + QStringLiteral(": dropped before it started"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Quit: commit ") + repo + QStringLiteral(": done")));
}
