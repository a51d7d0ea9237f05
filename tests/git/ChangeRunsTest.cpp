// Runs that change a repository: one at a time per repository whoever asks, each answered with
// its own outcome; no dependence on a temporary folder; a remote that stays silent ends the run
// whatever the transport; hooks get the environment the program was started with.

#include "AppStateTestSupport.h"
#include "Processes.h"

#include "common/StartupEnvironment.h"
#include "git/GitEngine.h"

#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr const char *kEdit = "shared line\nan edit nobody committed\n";

// A clone one commit behind its upstream and one ahead of it, with an edit nobody committed in
// a file both sides share (a pull must put it away and bring it back).
struct Diverged {
    QString repo;
    QString remote;
    QString seed;
    QString localCommit;    // the clone's own commit
    QString upstreamBefore; // the commit the clone started from
};

Diverged makeDiverged(const QString &root)
{
    const GitRepo::Upstream upstream = GitRepo::makeUpstream(root, QStringLiteral("shared.txt"));
    Diverged d{root + QStringLiteral("/clone"), upstream.remote, upstream.seed, {}, {}};
    GitRepo::git(root, {QStringLiteral("clone"), QStringLiteral("-q"), upstream.remote, d.repo});
    d.upstreamBefore = GitRepo::git(d.repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    GitRepo::commitFile(d.repo, QStringLiteral("local.txt"), "local\n", QStringLiteral("local"));
    d.localCommit = GitRepo::git(d.repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    GitRepo::commitFile(upstream.seed, QStringLiteral("remote.txt"), "from elsewhere\n", QStringLiteral("remote"));
    GitRepo::git(upstream.seed, {QStringLiteral("push"), QStringLiteral("-q")});
    EXPECT_TRUE(writeFileBytes(d.repo + QStringLiteral("/shared.txt"), kEdit));
    return d;
}

// Back to one behind and one ahead, the edit in place.
void rewind(const Diverged &d)
{
    GitRepo::git(d.repo, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), d.localCommit});
    GitRepo::git(d.repo, {QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), d.upstreamBefore});
    EXPECT_TRUE(writeFileBytes(d.repo + QStringLiteral("/shared.txt"), kEdit));
}

// Pulled: its own commit on top of the upstream, nothing under way, the edit back in the working
// tree and no stash left over (a lost autostash is a dangling commit nobody sees).
void expectPulledWithTheEdit(const Diverged &d)
{
    EXPECT_FALSE(QFileInfo::exists(d.repo + QStringLiteral("/.git/rebase-merge")));
    EXPECT_EQ(GitRepo::git(d.repo, {QStringLiteral("rev-list"), QStringLiteral("--left-right"), QStringLiteral("--count"),
                                    QStringLiteral("origin/main...HEAD")}),
              QStringLiteral("0\t1\n"));
    EXPECT_EQ(readFileBytes(d.repo + QStringLiteral("/shared.txt")), QByteArray(kEdit));
    EXPECT_EQ(GitRepo::git(d.repo, {QStringLiteral("stash"), QStringLiteral("list")}), QString());
}


} // namespace

class ChangeRuns : public RepoFixture {
protected:
    void SetUp() override { GitRepo::setIdentity(m_env); }

    ScopedEnv m_env;
};

// A companion retrying, "Pull" pressed twice, a bulk pull beside a row's: however many pulls of
// one repository arrive at once, each runs after the one before it and the edit survives them all.
TEST_F(ChangeRuns, SimultaneousPullsOfOneRepositoryKeepTheEdit)
{
    const Diverged d = makeDiverged(m_work.path());
    const GitEngine engine;
    for (const int pulls : {4, 16}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(QStringLiteral("%1 pulls, round %2").arg(pulls).arg(round).toStdString());
            rewind(d);
            QList<QFuture<GitOutcome>> runs;
            for (int i = 0; i < pulls; ++i)
                runs.append(i % 2 ? engine.pull(d.repo) : engine.run(d.repo, GitEngine::pullArgs()));
            for (QFuture<GitOutcome> &run : runs)
                EXPECT_TRUE(run.result().ok()) << run.result().errorText().toStdString();
            expectPulledWithTheEdit(d);
            if (HasFailure())
                return;
        }
    }
}

// The row, a bulk pull and the companion share the one order: pulls from all three at once,
// each answered (the companion's with ok), leave the edit in place.
TEST_F(ChangeRuns, PullsFromARowABulkRunAndTheCompanionTakeTurns)
{
    const Diverged d = makeDiverged(m_work.path());
    AppState::Services services;
    services.batchPause = std::chrono::milliseconds(0);
    services.finalPause = std::chrono::milliseconds(0);
    AppState state(services);
    state.stationStore()->addWatchedFolder(d.repo);
    RescanCounter rescans(state);
    state.refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));
    ASSERT_EQ(namesOf(state.repos()), QStringList{QStringLiteral("clone")});

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        rewind(d);
        QList<QFuture<void>> runs{state.pullRepo(d.repo), state.pullAll(), state.pullRepo(d.repo)};
        int answered = 0;
        for (int i = 0; i < 2; ++i) {
            state.handleAction(ActionRequest{ActionRequest::Kind::pullRepo, d.repo, std::nullopt, std::nullopt},
                               [&](bool ok, const std::optional<QString> &error) {
                                   EXPECT_TRUE(ok) << error.value_or(QString()).toStdString();
                                   ++answered;
                               });
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                return answered == 2 && std::all_of(runs.cbegin(), runs.cend(), [](const QFuture<void> &run) { return run.isFinished(); });
            },
            120000));
        EXPECT_EQ(state.lastBulkResult()->ok, 1);
        expectPulledWithTheEdit(d);
    }
}

// Changes of one repository run one after another in the order asked, however its path is
// spelt, each caller hearing its own run's outcome.
TEST_F(ChangeRuns, ChangesOfOneRepositoryTakeTurnsInOrderWithTheirOwnOutcomes)
{
    const QString log = m_work.filePath(QStringLiteral("log"));
    // argv: -C <repo> <what>
    const GitEngine engine(writeShellScript(m_work.filePath(QStringLiteral("git")),
                                            "echo \"start $3\" >> '" + QFile::encodeName(log) + "'\n"
                                            "sleep 0.1\n"
                                            "echo \"end $3\" >> '" + QFile::encodeName(log) + "'\n"
                                            "if [ \"$3\" = refused ]; then echo \"no $3\" >&2; exit 1; fi\n"
                                            "echo \"done $3\"\n"),
                           30.0);
    const QString repo = m_work.path();
    QFuture<GitOutcome> first = engine.run(repo, {QStringLiteral("first")});
    QFuture<GitOutcome> refused = engine.run(repo + QStringLiteral("/"), {QStringLiteral("refused")});
    QFuture<GitOutcome> third = engine.run(repo, {QStringLiteral("third")});

    EXPECT_EQ(first.result(), GitOutcome(GitResult{QStringLiteral("done first\n"), QString()}));
    EXPECT_EQ(refused.result().errorText(), QStringLiteral("no refused\n"));
    EXPECT_EQ(third.result(), GitOutcome(GitResult{QStringLiteral("done third\n"), QString()}));
    EXPECT_EQ(readFileBytes(log), "start first\nend first\nstart refused\nend refused\nstart third\nend third\n");
}

// A change that outlives its limit keeps the repository's turn until it really ends, and its
// caller hears its outcome then; the next one, answered with the time-out while it waits, never
// starts.
TEST_F(ChangeRuns, AChangePastItsLimitHoldsTheRepositoryUntilItEnds)
{
    const QByteArray log = QFile::encodeName(m_work.filePath(QStringLiteral("log")));
    const QByteArray release = QFile::encodeName(m_work.filePath(QStringLiteral("release")));
    // argv: -C <repo> <what>
    const GitEngine engine(writeShellScript(m_work.filePath(QStringLiteral("git")),
                                            "if [ \"$3\" = slow ]; then\n"
                                            "  while [ ! -e '" + release + "' ]; do sleep 0.02; done\n"
                                            "fi\n"
                                            "echo \"$3\" >> '" + log + "'\n"),
                           0.2);
    QFuture<GitOutcome> slow = engine.run(m_work.path(), {QStringLiteral("slow")});
    QFuture<GitOutcome> next = engine.run(m_work.path(), {QStringLiteral("next")});
    EXPECT_EQ(next.result().errorText(), QStringLiteral("Git operation timed out"));
    EXPECT_FALSE(slow.isFinished()) << "answered before it ended";
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(log))) << "the next change started beside the slow one";

    ASSERT_TRUE(writeFileBytes(QFile::decodeName(release), {}));
    EXPECT_TRUE(slow.result().ok()) << slow.result().errorText().toStdString();
    // Anything asked after it runs once the slow one is over, so by then the next had its turn.
    EXPECT_TRUE(engine.run(m_work.path(), {QStringLiteral("last")}).result().ok());
    EXPECT_EQ(readFileBytes(QFile::decodeName(log)), "slow\nlast\n");
}

// Changes of different repositories do not wait for each other: the first one here only ends on
// its own once the second has started beside it.
TEST_F(ChangeRuns, ChangesOfDifferentRepositoriesRunSideBySide)
{
    const QByteArray started = QFile::encodeName(m_work.filePath(QStringLiteral("second-started")));
    // argv: -C <repo> <what>
    const GitEngine engine(writeShellScript(m_work.filePath(QStringLiteral("git")),
                                            "if [ \"$3\" = second ]; then : > '" + started + "'; echo second; exit 0; fi\n"
                                            "for i in $(seq 100); do [ -e '" + started + "' ] && { echo beside; exit 0; }; sleep 0.05; done\n"
                                            "echo alone\n"),
                           30.0);
    QFuture<GitOutcome> first = engine.run(dir(QStringLiteral("a")), {QStringLiteral("first")});
    QFuture<GitOutcome> second = engine.run(dir(QStringLiteral("b")), {QStringLiteral("second")});
    EXPECT_EQ(first.result(), GitOutcome(GitResult{QStringLiteral("beside\n"), QString()}));
    EXPECT_TRUE(second.result().ok());
}

namespace {

// Pull (which rebases, then has its own commit to push), push and commit, each reported a
// success that really happened.
void expectPullPushAndCommitWork(const QString &root)
{
    const Diverged d = makeDiverged(root);
    const GitEngine engine;
    const GitOutcome pulled = engine.pull(d.repo).result();
    EXPECT_TRUE(pulled.ok()) << pulled.errorText().toStdString();
    expectPulledWithTheEdit(d);

    const GitOutcome pushed = engine.push(d.repo).result();
    EXPECT_TRUE(pushed.ok()) << pushed.errorText().toStdString();
    EXPECT_EQ(GitRepo::git(d.remote, {QStringLiteral("rev-parse"), QStringLiteral("main")}),
              GitRepo::git(d.repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));

    const GitOutcome committed = engine.commit(d.repo, QStringLiteral("the edit")).result();
    EXPECT_TRUE(committed.ok()) << committed.errorText().toStdString();
    EXPECT_EQ(GitRepo::git(d.repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              QStringLiteral("the edit\n"));
    EXPECT_EQ(GitRepo::git(d.repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
}

} // namespace

TEST_F(ChangeRuns, PullPushAndCommitNeedNoTemporaryFolder)
{
    m_env.set("TMPDIR", QFile::encodeName(m_work.filePath(QStringLiteral("no-such-folder"))));
    expectPullPushAndCommitWork(dir(QStringLiteral("missing")));
}

TEST_F(ChangeRuns, PullPushAndCommitNeedNoRoomInTheTemporaryFolder)
{
    const QString full = dir(QStringLiteral("full"));
    if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root): " << std::strerror(errno);
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(full)};
    QFile filler(full + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    ASSERT_FALSE(writeFileBytes(full + QStringLiteral("/one-more"), block)) << "the file system is full";

    m_env.set("TMPDIR", QFile::encodeName(full));
    expectPullPushAndCommitWork(dir(QStringLiteral("repos")));
}

// A git:// server that takes the connection and never says a word: git itself holds the socket,
// no ssh or helper. Once the whole run has been silent for the silence limit past its time limit
// it is ended, before it changed anything, and the caller then hears that it failed.
TEST_F(ChangeRuns, APullFromASilentGitServerIsEnded)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{server};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 16), 0); // the kernel completes the handshake; nobody ever answers
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const QByteArray url = "git://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/silent.git";

    const Diverged d = makeDiverged(m_work.path());
    GitRepo::git(d.repo, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                          QString::fromLatin1(url)});
    GitEngine engine(QStringLiteral("/usr/bin/git"), 1.0);
    engine.setSilentRunLimit(std::chrono::milliseconds(500));
    QFuture<GitOutcome> pull = engine.run(d.repo, GitEngine::pullArgs());

    ASSERT_TRUE(waitUntil([&] { return pull.isFinished(); }, 120000)) << "the silent pull still runs";
    EXPECT_FALSE(pull.result().ok());
    EXPECT_EQ(processesMentioning(url), 0);
    // What held the connection was ended, not just the git above it: the server sees it closed.
    const timeval patience{30, 0}; // only a run still alive takes this long
    ASSERT_EQ(::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    const int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0) << "the pull never reached the server: " << std::strerror(errno);
    const Closer connectionCloser{connection};
    ASSERT_EQ(::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    char request[4096];
    ssize_t n = 0;
    while ((n = ::read(connection, request, sizeof request)) > 0) {
    }
    EXPECT_EQ(n, 0) << "the fetch holding the connection still runs";
    EXPECT_FALSE(QFileInfo::exists(d.repo + QStringLiteral("/.git/rebase-merge")));
    EXPECT_EQ(GitRepo::git(d.repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed(), d.localCommit);
    EXPECT_EQ(readFileBytes(d.repo + QStringLiteral("/shared.txt")), QByteArray(kEdit));
}

// A hook that refuses a push and says why through /dev/stderr (which opens git's error output
// anew) is heard: git's own line after it does not overwrite the reason.
TEST_F(ChangeRuns, APushAHookRefusesSaysWhy)
{
    const GitRepo::Upstream upstream = GitRepo::makeUpstream(m_work.path(), QStringLiteral("shared.txt"));
    const QString repo = m_work.filePath(QStringLiteral("clone"));
    GitRepo::git(m_work.path(), {QStringLiteral("clone"), QStringLiteral("-q"), upstream.remote, repo});
    GitRepo::commitFile(repo, QStringLiteral("local.txt"), "local\n", QStringLiteral("local"));
    writeShellScript(repo + QStringLiteral("/.git/hooks/pre-push"),
                     "echo 'pre-push: the tests of module X fail' > /dev/stderr\nexit 1\n");

    const GitOutcome pushed = GitEngine().push(repo).result();
    ASSERT_FALSE(pushed.ok());
    EXPECT_TRUE(pushed.errorText().contains(QStringLiteral("pre-push: the tests of module X fail\n")))
        << pushed.errorText().toStdString();
    EXPECT_TRUE(pushed.errorText().contains(QStringLiteral("failed to push"))) << pushed.errorText().toStdString();
}

// What the program sets for itself (its platform plugin, its web engine's sandbox and log level)
// never reaches a repository's hook; what the user started it with does.
TEST_F(ChangeRuns, HooksSeeTheStartedEnvironmentNotTheProgramsOwn)
{
    const QString repo = makeRepo(QStringLiteral("repo"));
    const QString seen = m_work.filePath(QStringLiteral("seen"));
    writeShellScript(repo + QStringLiteral("/.git/hooks/pre-commit"), "env > '" + QFile::encodeName(seen) + "'\n");
    writeFile(repo + QStringLiteral("/a.txt"), "a\n");

    ScopedEnv env;
    env.set("CORVENMOOR_USERS_OWN", "from the user").unset("QTWEBENGINE_CHROMIUM_FLAGS").unset("QTWEBENGINE_DISABLE_SANDBOX");
    StartupEnvironment::capture();
    struct Forget {
        ~Forget() { StartupEnvironment::forget(); }
    } forget;
    env.set("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3").set("QTWEBENGINE_DISABLE_SANDBOX", "1");

    const GitOutcome committed = GitEngine().commit(repo, QStringLiteral("a")).result();
    ASSERT_TRUE(committed.ok()) << committed.errorText().toStdString();
    const QByteArray hookEnvironment = '\n' + readFileBytes(seen);
    EXPECT_TRUE(hookEnvironment.contains("\nCORVENMOOR_USERS_OWN=from the user\n"));
    EXPECT_FALSE(hookEnvironment.contains("QTWEBENGINE_CHROMIUM_FLAGS=")) << hookEnvironment.constData();
    EXPECT_FALSE(hookEnvironment.contains("QTWEBENGINE_DISABLE_SANDBOX="));
    EXPECT_TRUE(hookEnvironment.contains("\nGIT_TERMINAL_PROMPT=0\n")) << "what git needs is still added";
}
