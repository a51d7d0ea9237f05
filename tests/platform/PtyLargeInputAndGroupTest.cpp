#include "Processes.h"
#include "PtyRun.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>

namespace {

// A paste far larger than the pty's buffer: the bytes the kernel cannot take yet wait for room
// and all arrive, none dropped.
TEST(PtyTest, EveryByteOfAWriteLargerThanThePtyBufferReachesTheChild)
{
    constexpr int size = 256 * 1024;
    // Raw and without echo, so every byte is passed on as it is and nothing is written back.
    PtyRun run(script(QStringLiteral("stty raw -echo; echo ready; head -c %1 | wc -c").arg(size)));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("ready"); }));
    run.output.clear();
    run.pty->write(QByteArray(size, 'x'));
    ASSERT_TRUE(waitUntil([&] { return run.finished; }, 60000)) << "the child still waits for bytes";
    EXPECT_EQ(run.output.trimmed(), QByteArray::number(size));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

// A job the shell started in the background is part of the session and ends with it, even one
// that ignores the hang-up, as `nohup` makes it.
TEST(PtyTest, EndingTheShellEndsItsBackgroundJobs)
{
    PtyRun run(script(QStringLiteral("trap '' HUP; sleep 1000 & echo \"job:$!\"; wait")));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("\n"); }));
    const qint64 job = run.output.mid(run.output.indexOf("job:") + 4).trimmed().toLongLong();
    ASSERT_GT(job, 0) << run.output.constData();
    run.pty->end(60000); // the shell takes SIGTERM: only the signal to the group can reach the job
    ASSERT_TRUE(waitUntil([&] { return run.finished; }));
    const bool gone = processGone(job);
    if (!gone)
        ::kill(pid_t(job), SIGKILL);
    EXPECT_TRUE(gone) << "the background job outlived its shell";
}

} // namespace
