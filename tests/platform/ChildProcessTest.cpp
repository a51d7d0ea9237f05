#include "platform/ChildProcess.h"

#include "platform/BoundedCapture.h"

#include "Processes.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

using Status = ChildProcess::Outcome::Status;

ChildProcess::Outcome shell(const QString &script, int timeoutMs = 30000)
{
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    options.timeoutMs = timeoutMs;
    return ChildProcess::run(options);
}

qint64 firstLineNumber(const QByteArray &output)
{
    return output.split('\n').value(0).trimmed().toLongLong();
}

// Runs a script that prints `lines` pids and then outlives its time-out. On a loaded machine the
// shell may not even have printed them when a short time-out hits, so the time-out grows until it
// has: what the test then checks never depends on how fast the machine is.
ChildProcess::Outcome timedOutAfterReporting(const QString &script, qsizetype lines, int killGraceMs = 2000)
{
    ChildProcess::Outcome outcome;
    for (int timeoutMs = 500; timeoutMs <= 32000; timeoutMs *= 2) {
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), script};
        options.timeoutMs = timeoutMs;
        options.killGraceMs = killGraceMs;
        outcome = ChildProcess::run(options);
        if (outcome.standardOutput.count('\n') >= lines)
            break;
    }
    return outcome;
}

// Runs `options` detached, past a short time-out and with a short silence limit, until it has
// ended one way or the other.
void runPastItsLimit(ChildProcess::Options options)
{
    options.detached = true;
    options.timeoutMs = 100;
    options.silentRunMs = 300;
    EXPECT_NE(ChildProcess::run(options).status, Status::TimedOut) << "its real end is reported";
}

// The same, for a run that must go to its own end, which its last act (creating `finished`)
// shows, instead of being ended as silent.
void expectNotEndedAsSilent(const ChildProcess::Options &options, const QString &finished)
{
    runPastItsLimit(options);
    EXPECT_TRUE(QFile::exists(finished)) << "it was ended as silent";
}

} // namespace

TEST(ChildProcess, ReportsExitStatusSignalAndBothStreamsSeparately)
{
    const auto exited = shell(QStringLiteral("printf out; printf err >&2; exit 3"));
    EXPECT_EQ(exited.status, Status::Exited);
    EXPECT_EQ(exited.exitCode, 3);
    EXPECT_EQ(exited.standardOutput, "out");
    EXPECT_EQ(exited.standardError, "err");
    EXPECT_FALSE(exited.succeeded());

    const auto killed = shell(QStringLiteral("kill -9 $$"));
    EXPECT_EQ(killed.status, Status::Signalled);
    EXPECT_EQ(killed.exitCode, SIGKILL);
}

TEST(ChildProcess, MissingProgramFailsToLaunchWithAReason)
{
    ChildProcess::Options options;
    options.program = QStringLiteral("/nonexistent/definitely-not-here");
    const auto outcome = ChildProcess::run(options);
    EXPECT_EQ(outcome.status, Status::LaunchFailed);
    EXPECT_TRUE(outcome.launchError.contains(QStringLiteral("No such file")));

    options.program = QStringLiteral("/bin/sh");
    options.workingDirectory = QStringLiteral("/nonexistent/folder");
    EXPECT_EQ(ChildProcess::run(options).status, Status::LaunchFailed);
}

// Both writers run at the same time: a runner that drains one pipe after the other would deadlock
// on the full second pipe. Output the caller parses arrives whole; anything else is kept as its
// first and last 64 KiB with the count of bytes between, whether it went to pipes or, for a
// detached run, to memory files.
TEST(ChildProcess, SeveralMegabytesOnBothStreamsAreDrainedAndKeptBounded)
{
    const QByteArray kept(64 * 1024, 'e');
    const QByteArray bounded = "first\n" + kept.left(kept.size() - 6) + BoundedCapture::leftOutLine(5000000 - 2 * kept.size() + 11)
        + kept.left(kept.size() - 5) + "last\n";
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "pipes");
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"),
                             QStringLiteral("head -c 6000000 /dev/zero | tr '\\0' o & "
                                            "{ echo first; head -c 5000000 /dev/zero | tr '\\0' e; echo last; } >&2; wait")};
        options.wholeStandardOutput = true;
        options.detached = detached;
        const auto outcome = ChildProcess::run(options);
        ASSERT_EQ(outcome.status, Status::Exited);
        EXPECT_EQ(outcome.standardOutput, QByteArray(6000000, 'o'));
        EXPECT_EQ(outcome.standardOutputLeftOut, 0);
        EXPECT_EQ(outcome.standardErrorLeftOut, 5000000 + 11 - 2 * kept.size());
        EXPECT_EQ(outcome.standardError, bounded);

        options.wholeStandardOutput = false;
        options.arguments = {QStringLiteral("-c"), QStringLiteral("head -c 150000000 /dev/zero | tr '\\0' o")};
        const auto flood = ChildProcess::run(options);
        EXPECT_EQ(flood.standardOutputLeftOut, 150000000 - 2 * kept.size());
        EXPECT_EQ(flood.standardOutput.size(), 2 * kept.size() + BoundedCapture::leftOutLine(flood.standardOutputLeftOut).size());
    }
}

TEST(ChildProcess, ChildEnvironmentFolderSessionAndStdin)
{
    QTemporaryDir folder;
    ScopedEnv env;
    env.set("CORVENMOOR_INHERITED", "kept").set("CORVENMOOR_REPLACED", "parent");
    ChildProcess::Options options;
    options.program = QStringLiteral("sh"); // looked up in PATH
    options.arguments = {QStringLiteral("-c"),
                         QStringLiteral("echo \"$CORVENMOOR_INHERITED|$CORVENMOOR_REPLACED|$CORVENMOOR_NEW\"; pwd;"
                                        " echo $$; cut -d' ' -f6 /proc/$$/stat; cat; echo end")};
    options.workingDirectory = folder.path();
    options.environmentOverrides = {{"CORVENMOOR_REPLACED", "child"}, {"CORVENMOOR_NEW", "new"}};
    const auto outcome = ChildProcess::run(options);

    ASSERT_EQ(outcome.status, Status::Exited);
    const QList<QByteArray> lines = outcome.standardOutput.split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "kept|child|new");
    EXPECT_EQ(QDir(QString::fromUtf8(lines[1])).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(lines[2], lines[3]) << "the child leads its own session";
    EXPECT_EQ(lines[4], "end") << "stdin is empty (/dev/null), so cat ends at once";
}

// The program ignores SIGPIPE (its server writes to sockets) and a thread may block signals; a
// child starts with neither: a git whose reader has gone away must end on SIGPIPE.
TEST(ChildProcess, ChildStartsWithDefaultSignalsWhateverTheParentSet)
{
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

    ChildProcess::Options options;
    options.program = QStringLiteral("grep"); // reads its own status, no shell in between
    options.arguments = {QStringLiteral("-E"), QStringLiteral("^Sig(Blk|Ign):"), QStringLiteral("/proc/self/status")};
    const auto outcome = ChildProcess::run(options);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);

    ASSERT_EQ(outcome.status, Status::Exited) << outcome.launchError.toStdString();
    quint64 ignored = ~0ull, blockedInChild = ~0ull;
    for (const QByteArray &line : outcome.standardOutput.split('\n')) {
        if (line.startsWith("SigIgn:"))
            ignored = line.mid(7).trimmed().toULongLong(nullptr, 16);
        if (line.startsWith("SigBlk:"))
            blockedInChild = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << outcome.standardOutput.constData();
    EXPECT_EQ(blockedInChild, 0u) << outcome.standardOutput.constData();
}

TEST(ChildProcess, TimeoutEndsTheWholeProcessGroupAndReapsTheChild)
{
    // The shell prints its own pid and a background grandchild's, then waits.
    const auto outcome = timedOutAfterReporting(QStringLiteral("sleep 60 & echo $!; echo $$; wait"), 2);
    EXPECT_EQ(outcome.status, Status::TimedOut);
    const QList<QByteArray> pids = outcome.standardOutput.split('\n');
    ASSERT_GE(pids.size(), 3);
    EXPECT_TRUE(processGone(pids[0].toLongLong())) << "the grandchild got the signal too";
    EXPECT_TRUE(processGone(pids[1].toLongLong())) << "the child was reaped, not left a zombie";
}

TEST(ChildProcess, ChildIgnoringTermIsKilledAfterTheGrace)
{
    // The pid is printed once the trap is set, so a reported pid is a child that ignores SIGTERM.
    const auto outcome =
        timedOutAfterReporting(QStringLiteral("trap '' TERM; echo $$; while :; do sleep 1; done"), 1, 300);
    EXPECT_EQ(outcome.status, Status::TimedOut);
    const qint64 pid = firstLineNumber(outcome.standardOutput);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processGone(pid));
}

TEST(ChildProcess, GrandchildHoldingThePipesDoesNotHoldTheOutcome)
{
    // The background sleep keeps stdout and stderr open long after the shell exits. Without the
    // grace the run would only end at the time-out.
    const auto outcome = shell(QStringLiteral("sleep 60 & echo $!; echo done >&2"), 20000);
    EXPECT_EQ(outcome.status, Status::Exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardError, "done\n");
    const qint64 grandchild = firstLineNumber(outcome.standardOutput);
    ASSERT_GT(grandchild, 0);
    ::kill(static_cast<pid_t>(grandchild), SIGKILL);
}

TEST(ChildProcess, OverlappingRunsNeverInheritEachOthersPipes)
{
    // Each child lists its open descriptors while the others are still running: only its own
    // stdout and stderr may be pipes.
    std::vector<std::future<ChildProcess::Outcome>> runs;
    for (int i = 0; i < 20; ++i) {
        runs.push_back(std::async(std::launch::async, [i] {
            return shell(QStringLiteral("sleep 0.3; echo run%1; ls -l /proc/$$/fd").arg(i));
        }));
    }
    for (int i = 0; i < int(runs.size()); ++i) {
        const ChildProcess::Outcome outcome = runs[i].get();
        ASSERT_EQ(outcome.status, Status::Exited) << outcome.standardError.toStdString();
        EXPECT_TRUE(outcome.standardOutput.startsWith(QStringLiteral("run%1\n").arg(i).toUtf8()));
        EXPECT_EQ(outcome.standardOutput.count("pipe:"), 2) << outcome.standardOutput.toStdString();
    }
}

TEST(ChildProcess, TerminatorEndsARunFromAnotherThreadOrKeepsItFromStarting)
{
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    // The shell prints its pid and its background sleep's, then waits for the sleep.
    options.arguments = {QStringLiteral("-c"), QStringLiteral("echo $$; sleep 60 & echo $!; : > '%1'; wait").arg(started)};
    options.terminator = std::make_shared<ChildProcess::Terminator>();
    auto running = std::async(std::launch::async, [options] { return ChildProcess::run(options); });
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }, 15000));
    options.terminator->terminate();
    const ChildProcess::Outcome ended = running.get();
    EXPECT_EQ(ended.status, Status::Signalled);
    EXPECT_EQ(ended.exitCode, SIGTERM);
    EXPECT_TRUE(options.terminator->terminateRequested());
    const QList<QByteArray> pids = ended.standardOutput.split('\n');
    ASSERT_GE(pids.size(), 2);
    EXPECT_TRUE(processGone(pids[0].toLongLong())) << "the child was reaped";
    EXPECT_TRUE(processGone(pids[1].toLongLong())) << "the whole group got the signal";
    options.terminator->terminate(); // after the end: nothing to signal

    QFile::remove(started);
    options.terminator = std::make_shared<ChildProcess::Terminator>();
    options.terminator->terminate();
    const ChildProcess::Outcome never = ChildProcess::run(options);
    EXPECT_EQ(never.status, Status::Signalled);
    EXPECT_EQ(never.exitCode, SIGTERM);
    EXPECT_TRUE(never.standardOutput.isEmpty());
    EXPECT_FALSE(QFile::exists(started)) << "asked before the launch, the program never starts";
}

// A detached run (one that changes something) depends on nothing this process holds: its
// output goes to files, not pipes, its stdin is the given file, and its time-out leaves it
// running; it is reaped when it ends, and the caller hears of that end.
TEST(ChildProcess, DetachedRunHoldsNoPipeAndOutlivesItsTimeOut)
{
    QTemporaryDir dir;
    QString error;
    const int input = ChildProcess::memoryFile("the message\n", true, &error);
    ASSERT_GE(input, 0) << error.toStdString();
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), QStringLiteral("cat; ls -l /proc/$$/fd; echo err >&2")};
    options.detached = true;
    options.standardInputFd = input;
    const ChildProcess::Outcome whole = ChildProcess::run(options);
    ::close(input);
    ASSERT_EQ(whole.status, Status::Exited) << whole.standardError.toStdString();
    EXPECT_TRUE(whole.standardOutput.startsWith("the message\n"));
    EXPECT_EQ(whole.standardOutput.count("pipe:"), 0) << whole.standardOutput.toStdString();
    EXPECT_EQ(whole.standardError, "err\n");

    const QString release = dir.filePath(QStringLiteral("release"));
    const QString finished = dir.filePath(QStringLiteral("finished"));
    options.standardInputFd = -1;
    options.arguments = {QStringLiteral("-c"),
                         QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; : > '%2'; echo done").arg(release, finished)};
    options.timeoutMs = 200;
    std::future<ChildProcess::Outcome> late = std::async(std::launch::async, [options] { return ChildProcess::run(options); });
    EXPECT_EQ(late.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout) << "it was not ended";
    ASSERT_TRUE(writeFileBytes(release, {}));
    ASSERT_EQ(late.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const ChildProcess::Outcome ended = late.get();
    EXPECT_TRUE(ended.succeeded()) << "its real end is what is reported";
    EXPECT_EQ(ended.standardOutput, "done\n");
    EXPECT_TRUE(QFile::exists(finished)) << "it ran to its end";
}

// A detached run told to end at its limit gets SIGTERM on its whole group there, SIGKILL after
// the grace when it ignores that, and is reported TimedOut only once it is gone, with what it
// wrote; one that finished its work all the same is reported as it ended.
TEST(ChildProcess, DetachedRunEndedAtItsLimitIsGoneWhenReported)
{
    const auto run = [](const QString &script) {
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), script};
        options.detached = true;
        options.atLimit = ChildProcess::Options::AtLimit::End;
        options.timeoutMs = 300;
        options.killGraceMs = 300;
        return ChildProcess::run(options);
    };
    for (const char *script : {"echo $$; echo said >&2; sleep 4141.5 & wait", "trap '' TERM; echo $$; sleep 4141.5 & wait; wait"}) {
        SCOPED_TRACE(script);
        const ChildProcess::Outcome ended = run(QString::fromUtf8(script));
        EXPECT_EQ(ended.status, Status::TimedOut);
        EXPECT_TRUE(ended.standardOutput.endsWith('\n'));
        EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/") + QString::fromUtf8(ended.standardOutput.trimmed())));
        EXPECT_EQ(processesMentioning("4141.5"), 0) << "its group was ended";
    }
    const ChildProcess::Outcome finished = run(QStringLiteral("trap 'echo finished; exit 0' TERM; sleep 4141.5 & wait"));
    EXPECT_TRUE(finished.succeeded());
    EXPECT_EQ(finished.standardOutput, "finished\n");
}

// A network transport of a detached run that reads nothing for long is ended, so a hung network
// cannot hold a run for good; the run itself goes on to its own end.
TEST(ChildProcess, DetachedRunsStalledTransportIsEnded)
{
    QTemporaryDir dir;
    // An ssh that waits for a server that never answers.
    const QString transport = dir.filePath(QStringLiteral("ssh"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), transport));
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), QStringLiteral("'%1' 600; echo transport ended").arg(transport)};
    runPastItsLimit(options);
}

// A transport busy passing what it receives on to git is no stalled one, though it reads its
// socket with recv(), which the read count leaves out (git-remote-https does): only a
// transport that neither reads nor writes is ended.
TEST(ChildProcess, DetachedRunsBusyTransportIsNotEnded)
{
    QTemporaryDir dir;
    const QString finished = dir.filePath(QStringLiteral("finished"));
    // Writes all the time and reads nothing through read(), for well past the stall limit (no
    // shell: every command it starts would count as read).
    const QString transport = dir.filePath(QStringLiteral("git-remote-https"));
    ASSERT_TRUE(writeFileBytes(transport, "#!/usr/bin/perl\n$| = 1;\nfor (1..40) { print \"pack data\\n\"; "
                                          "select(undef, undef, undef, 0.05); }\nopen(my $f, '>', $ARGV[0]) or die;\n"));
    ASSERT_TRUE(QFile::setPermissions(transport, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ChildProcess::Options options;
    options.program = transport;
    options.arguments = {finished};
    expectNotEndedAsSilent(options, finished);
}

// A run that computes for long without reading or writing (pack-objects weighing deltas for a
// local remote, a hook's silent test suite) waits on nobody: it is not ended. The child counts
// its own CPU time, so how long it runs never depends on how loaded the machine is.
TEST(ChildProcess, DetachedRunThatComputesSilentlyIsNotEnded)
{
    QTemporaryDir dir;
    const QString finished = dir.filePath(QStringLiteral("finished"));
    ChildProcess::Options options;
    options.program = QStringLiteral("/usr/bin/perl");
    options.arguments = {QStringLiteral("-e"),
                         QStringLiteral("my $x = 0; while ((times)[0] < 1.5) { $x++ for 1..10000 } "
                                        "open(my $f, '>', $ARGV[0]) or die;"),
                         finished};
    expectNotEndedAsSilent(options, finished);
}

// A detached run's output is a file, and a hook may open it anew (`echo why > /dev/stderr`, which
// also truncates it): what the hook says and what git writes after it both arrive, in order, with
// no gap of zero bytes where git's earlier writes had been.
TEST(ChildProcess, DetachedRunKeepsWhatAHookWroteThroughDevStderr)
{
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"),
                         QStringLiteral("echo 'Pushing to the remote' >&2; echo out;"
                                        "sh -c 'echo \"pre-push: tests fail\" > /dev/stderr; echo hook > /dev/stdout';"
                                        "echo 'error: failed to push' >&2; echo more")};
    options.detached = true;
    const ChildProcess::Outcome outcome = ChildProcess::run(options);
    ASSERT_EQ(outcome.status, Status::Exited) << outcome.launchError.toStdString();
    // What was read before the hook truncated the file may be kept too.
    EXPECT_TRUE(outcome.standardError.endsWith("pre-push: tests fail\nerror: failed to push\n"))
        << outcome.standardError.toStdString();
    EXPECT_TRUE(outcome.standardOutput.endsWith("hook\nmore\n"));
    EXPECT_FALSE(outcome.standardError.contains('\0'));
    EXPECT_FALSE(outcome.standardOutput.contains('\0'));
}
