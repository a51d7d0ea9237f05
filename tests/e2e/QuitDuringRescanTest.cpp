#include "TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <signal.h>
#include <sys/stat.h>

namespace {

// The fields of /proc/<pid>/stat after the command name: state, then the parent's pid.
struct ProcStat {
    QByteArray command;
    char state = 0;
    qint64 parent = 0;
};

std::optional<ProcStat> procStat(qint64 pid)
{
    const QByteArray stat = readFileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[0].isEmpty())
        return std::nullopt;
    return ProcStat{stat.mid(open + 1, close - open - 1), rest[0][0], rest[1].toLongLong()};
}

QList<qint64> gitChildrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const std::optional<ProcStat> stat = procStat(pid);
        if (stat && stat->parent == parent && stat->command == "git" && stat->state != 'Z')
            children.append(pid);
    }
    return children;
}

// Still running: present and not a zombie waiting for whoever adopted it.
bool running(qint64 pid)
{
    const std::optional<ProcStat> stat = procStat(pid);
    return stat && stat->state != 'Z';
}

} // namespace

TEST(QuitDuringRescan, TerminationEndsTheProgramAndItsGitChildrenPromptly)
{
    TempHome home;
    QTemporaryDir work;
    // Two watched folders, each with repositories whose HEAD is a pipe nobody writes: every
    // git run in them blocks until its 30 s limit, so their scans take minutes.
    for (const char *name : {"one/slow-a", "one/slow-b", "two/slow-c"}) {
        const QString git = work.filePath(QLatin1String(name)) + QStringLiteral("/.git");
        ASSERT_TRUE(QDir().mkpath(git));
        ASSERT_EQ(::mkfifo(QFile::encodeName(git + QStringLiteral("/HEAD")).constData(), 0600), 0);
    }

    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    probe.start(QStringLiteral(QUIT_PROBE), {work.filePath(QStringLiteral("one")), work.filePath(QStringLiteral("two"))});
    ASSERT_TRUE(probe.waitForStarted());
    const qint64 pid = probe.processId();

    QList<qint64> gits;
    ASSERT_TRUE(waitUntil(
        [&] {
            gits = gitChildrenOf(pid);
            return gits.size() == 2; // each folder's scan is inside git
        },
        20000));

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(pid), SIGTERM);
    // The scan would need minutes: ending well within its first git run's limit shows that
    // quitting waited for nothing.
    ASSERT_TRUE(probe.waitForFinished(10000));
    const qint64 exitedAfterMs = clock.elapsed();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    std::printf("exited %lld ms after SIGTERM (goal: within 2000 ms)\n", static_cast<long long>(exitedAfterMs));

    for (const qint64 git : gits)
        EXPECT_TRUE(waitUntil([&] { return !running(git); }, 2000)) << "git " << git << " outlived the program";
}
