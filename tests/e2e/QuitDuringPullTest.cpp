#include "GitRepo.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

const QByteArray kEdit("shared line\nan edit nobody committed\n");

// A repository 1 behind its upstream and many commits ahead, with an uncommitted edit, whose
// post-checkout hook (run by the rebase of a pull right after it has detached HEAD at the
// upstream, the autostash put away) says it is there and then holds the rebase until released.
QString makeRepositoryBehindAndAhead(const QString &root, const QString &name, const QString &ready,
                                     const QString &release)
{
    const GitRepo::Upstream upstream = GitRepo::makeUpstream(root + QStringLiteral("/remotes/") + name,
                                                             QStringLiteral("shared.txt"));
    const QString repo = root + QStringLiteral("/repos/") + name;
    GitRepo::git(root, {QStringLiteral("clone"), QStringLiteral("-q"), upstream.remote, repo});
    GitRepo::git(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Tester")});
    GitRepo::git(repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("tester@example.com")});
    QByteArray local;
    for (int i = 0; i < 30; ++i) {
        local += "local " + QByteArray::number(i) + '\n';
        GitRepo::commitFile(repo, QStringLiteral("local.txt"), local, QStringLiteral("local %1").arg(i));
    }
    GitRepo::commitFile(upstream.seed, QStringLiteral("remote.txt"), "from elsewhere\n", QStringLiteral("remote"));
    GitRepo::git(upstream.seed, {QStringLiteral("push"), QStringLiteral("-q")});
    EXPECT_TRUE(writeFileBytes(repo + QStringLiteral("/shared.txt"), kEdit));
    writeShellScript(repo + QStringLiteral("/.git/hooks/post-checkout"),
                     "touch '" + QFile::encodeName(ready) + '/' + name.toUtf8() + "'\n"
                     "while [ ! -e '" + QFile::encodeName(release) + "' ]; do sleep 0.02; done\n");
    return repo;
}

bool allThere(const QString &folder, int count)
{
    return QDir(folder).entryList(QDir::Files).size() == count;
}

QString launchLog(const TempHome &home)
{
    return QString::fromUtf8(readFileBytes(home.dataFolder() + QStringLiteral("/last-launch.log")));
}

// The probe started in `mode` on fresh repositories named `names`, once each of their pulls is
// held in its rebase; writing `release` lets them go on.
struct HeldPulls {
    TempHome home;
    QTemporaryDir work;
    QString ready = work.filePath(QStringLiteral("ready"));
    QString release = work.filePath(QStringLiteral("release"));
    QStringList repos;
    QProcess probe;

    // False (with a test failure) when the pulls never reached their rebase.
    bool start(const char *mode, const QStringList &names)
    {
        EXPECT_TRUE(QDir().mkpath(ready));
        for (const QString &name : names)
            repos << makeRepositoryBehindAndAhead(work.path(), name, ready, release);
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QStringLiteral(QUIT_PROBE), {QLatin1String(mode), work.filePath(QStringLiteral("repos"))});
        if (!probe.waitForStarted())
            return false;
        const bool held = waitUntil([&] { return allThere(ready, int(names.size())); }, 60000);
        EXPECT_TRUE(held) << "the pulls never reached their rebase";
        return held;
    }
};

} // namespace

// A quit while pulls rebase: the program ends only once every pull has ended, so each
// repository is pulled (its commits on top of the upstream, the edit back in the working tree),
// never left mid-rebase with the edit held in an autostash. The same for the three ways a pull
// starts: a bulk run, a repository's row, the companion client.
TEST(QuitDuringPull, EveryRepositoryIsPulledNeverLeftMidRebase)
{
    for (const char *mode : {"--pull-all", "--pull-each", "--companion-pull"}) {
        SCOPED_TRACE(mode);
        HeldPulls pulls;
        ASSERT_TRUE(pulls.start(mode, {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
        const TempHome &home = pulls.home;
        QProcess &probe = pulls.probe;

        ::kill(pid_t(probe.processId()), SIGTERM);
        // The quit says what it waits for; only then are the rebases let go on.
        const bool waits = waitUntil(
            [&] { return launchLog(home).contains(QStringLiteral("Quit waits for 3 Git run(s) that change a repository")); },
            20000);
        EXPECT_TRUE(waits) << launchLog(home).toStdString();
        ASSERT_TRUE(writeFileBytes(pulls.release, {}));
        ASSERT_TRUE(probe.state() == QProcess::NotRunning || probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);

        // As the program leaves them: nothing is still to come.
        for (const QString &repo : std::as_const(pulls.repos)) {
            SCOPED_TRACE(repo.toStdString());
            EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/.git/rebase-merge")));
            EXPECT_EQ(GitRepo::git(repo, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}),
                      QStringLiteral("main\n"));
            EXPECT_EQ(GitRepo::git(repo, {QStringLiteral("rev-list"), QStringLiteral("--left-right"), QStringLiteral("--count"),
                                          QStringLiteral("origin/main...HEAD")}),
                      QStringLiteral("0\t30\n"));
            EXPECT_EQ(readFileBytes(repo + QStringLiteral("/shared.txt")), kEdit);
            EXPECT_EQ(GitRepo::git(repo, {QStringLiteral("stash"), QStringLiteral("list")}), QString());
            if (waits) {
                EXPECT_TRUE(launchLog(home).contains(QStringLiteral("pull ") + repo));
            }
        }
    }
}

// The wait for the pulls is the first quit's; a second termination signal, the same or
// another, ends the program at once, whatever still runs.
TEST(QuitDuringPull, ASecondTerminationSignalEndsTheWaitAtOnce)
{
    for (const int second : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(second);
        HeldPulls pulls;
        ASSERT_TRUE(pulls.start("--pull-each", {QStringLiteral("alpha")}));
        const TempHome &home = pulls.home;
        QProcess &probe = pulls.probe;
        ::kill(pid_t(probe.processId()), SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return launchLog(home).contains(QStringLiteral("Quit waits for 1 Git run")); }, 20000));

        ::kill(pid_t(probe.processId()), second);
        // Well within the held rebase, which nothing releases before this.
        EXPECT_TRUE(probe.waitForFinished(20000));
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
        writeFileBytes(pulls.release, {});
    }
}
