#include "GitRepo.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

namespace {

bool allThere(const QString &folder, int count)
{
    // A hook writes "<name>.tmp" first, then renames it.
    return QDir(folder).entryList(QDir::Files).filter(QStringLiteral(".tmp")).isEmpty()
        && QDir(folder).entryList(QDir::Files).size() == count;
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
            repos << GitRepo::makeHeldPull(work.path(), name, ready, release);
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
            GitRepo::expectPulledWhole(repo);
            if (waits) {
                EXPECT_TRUE(launchLog(home).contains(QStringLiteral("pull ") + repo));
            }
        }
    }
}

// The wait for the pulls is the first quit's; a second termination signal, the same or
// another, ends the program at once, whatever still runs. So does SIGKILL, or a crash. The
// pulls do not depend on the program: each goes on to its end and leaves its repository whole.
TEST(QuitDuringPull, AProgramEndedMidPullLeavesEveryPullToFinishWhole)
{
    const struct {
        const char *mode;
        std::vector<int> signals;
    } cases[] = {
        {"--pull-each", {SIGTERM, SIGTERM}},
        {"--pull-each", {SIGTERM, SIGINT}},
        {"--companion-pull", {SIGTERM, SIGINT}},
        {"--pull-all", {SIGKILL}},
        {"--pull-all", {SIGSEGV}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << testing::PrintToString(c.signals));
        const QStringList names{QStringLiteral("alpha"), QStringLiteral("beta")};
        HeldPulls pulls;
        ASSERT_TRUE(pulls.start(c.mode, names));
        const TempHome &home = pulls.home;
        QProcess &probe = pulls.probe;
        for (size_t i = 0; i < c.signals.size(); ++i) {
            ::kill(pid_t(probe.processId()), c.signals[i]);
            if (i == 0 && c.signals.size() > 1) {
                ASSERT_TRUE(waitUntil([&] { return launchLog(home).contains(QStringLiteral("Quit waits for 2 Git run")); },
                                      20000));
            }
        }
        // Well within the held rebases, which nothing releases before this.
        EXPECT_TRUE(probe.waitForFinished(20000));
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

        ASSERT_TRUE(writeFileBytes(pulls.release, {}));
        for (const QString &name : names)
            EXPECT_TRUE(GitRepo::sessionEnded(GitRepo::heldPullSession(pulls.ready, name)))
                << name.toStdString() << " " << GitRepo::heldPullSession(pulls.ready, name) << " "
                << QDir(pulls.ready).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
        for (const QString &repo : std::as_const(pulls.repos))
            GitRepo::expectPulledWhole(repo);
    }
}
