#include "statuspages/WebKitSweep.h"

#include "TempHome.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString proc = QStringLiteral("/proc");

// Real processes against the real process table. This test program is linked to the web engine,
// so it plays a browser that owns helpers; it is never passed as "this program". Only the
// test's own processes are ever signalled, whatever else the sweep finds on this machine.
class HelperOwnerSweepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Others may enter and run it (the helper of another user below).
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), helper));
    }
    void TearDown() override
    {
        for (pid_t pid : started)
            ::kill(pid, SIGKILL);
        for (QProcess *wrapper : wrappers) {
            wrapper->kill();
            wrapper->waitForFinished(5000);
            delete wrapper;
        }
    }

    // A helper-named process started by a shell; the shell stays (a wrapper) or leaves at once
    // (the helper is orphaned). Returns the helper's pid once it runs under its own name.
    pid_t startHelper(bool wrapperStays, const std::function<void()> &inChild = {})
    {
        auto *wrapper = new QProcess;
        wrappers << wrapper;
        if (inChild)
            wrapper->setChildProcessModifier(inChild);
        const QString script = wrapperStays ? QStringLiteral("\"$0\" 60 & echo $!; wait") : QStringLiteral("\"$0\" 60 & echo $!");
        wrapper->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, helper});
        if (!wrapper->waitForReadyRead(5000))
            return 0;
        const pid_t pid = pid_t(wrapper->readLine().trimmed().toInt());
        if (pid <= 0)
            return 0;
        started << pid;
        const bool running = waitUntil([&] {
            const auto process = WebKitSweep::readProcess(proc, pid);
            return process && WebKitSweep::isHelper(*process)
                && (wrapperStays || process->ppid != pid_t(wrapper->processId()));
        });
        return running ? pid : 0;
    }

    // The sweep as the program runs it, except that only `ours` may be signalled.
    WebKitSweepResult sweep(const QList<pid_t> &ours, QList<pid_t> &asked)
    {
        return WebKitSweep::sweep(proc, 0, ::getuid(), [&](const WebKitSweep::Target &target) {
            asked << target.pid;
            return ours.contains(target.pid) ? WebKitSweep::end(target, proc, 10000) : WebKitSweep::Ending::Refused;
        });
    }

    static bool exits(pid_t pid)
    {
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0)
            return true; // already reaped
        pollfd exited{fd, POLLIN, 0};
        const int ready = ::poll(&exited, 1, 10000);
        ::close(fd);
        return ready == 1;
    }

    QTemporaryDir dir;
    QString helper = dir.filePath(QStringLiteral("QtWebEngineProcess"));
    QList<pid_t> started;
    QList<QProcess *> wrappers;
};

TEST_F(HelperOwnerSweepTest, AHelperUnderAWrapperBelowTheEngineIsKeptAndAnOrphanIsEnded)
{
    // The engine library is mapped here, as in any program linked to it.
    ASSERT_EQ(WebKitSweep::hasWebEngineLoaded(proc, ::getpid()), std::optional<bool>(true));

    const pid_t wrapped = startHelper(true);
    const pid_t orphan = startHelper(false);
    ASSERT_GT(wrapped, 0);
    ASSERT_GT(orphan, 0);

    QList<pid_t> asked;
    const WebKitSweepResult result = sweep({wrapped, orphan}, asked);
    EXPECT_FALSE(asked.contains(wrapped));
    EXPECT_TRUE(asked.contains(orphan));
    EXPECT_TRUE(exits(orphan));
    EXPECT_EQ(::kill(wrapped, 0), 0);
    EXPECT_GE(result.webkit, 2);
    EXPECT_GE(result.reaped, 1);
}

TEST_F(HelperOwnerSweepTest, AnotherUsersHelperIsNeverTouched)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a process of another user needs root";
    const uid_t nobody = 65534;
    const pid_t theirs = startHelper(false, [] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(127);
    });
    ASSERT_GT(theirs, 0);
    ASSERT_EQ(WebKitSweep::readProcess(proc, theirs)->uid, nobody);

    // Swept as root, as that user's orphan would look to its own sweep: not ours either way.
    QList<pid_t> asked;
    sweep({theirs}, asked);
    EXPECT_FALSE(asked.contains(theirs));
    EXPECT_EQ(::kill(theirs, 0), 0);

    // Their own sweep would end it: the rule is the same, only the user differs.
    const WebKitSweep::Plan plan = WebKitSweep::plan(proc, 0, nobody);
    bool found = false;
    for (const WebKitSweep::Target &target : plan.abandoned)
        found = found || target.pid == theirs;
    EXPECT_TRUE(found);
}

} // namespace
