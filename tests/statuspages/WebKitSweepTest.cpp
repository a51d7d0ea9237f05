/*
 * Checks the sweep that finds the user's QtWebEngineProcess helpers no longer owned by a program
 * running the web engine, and ends them. Most tests build a fake /proc tree with FakeProc and pass
 * its root to plan, readProcess or sweep, so the decisions can be checked without touching real
 * processes. sweep takes a callback that decides the ending of each target it picks and returns
 * how it went. The last tests use real processes to check end(), which matches the start time
 * before any signal and sends SIGTERM first, then SIGKILL after a grace. They also check that a
 * real orphaned helper is found through /proc and ended.
 */
#include "statuspages/WebKitSweep.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The user id handed to the sweep and the pid it treats as the running program; fake entries
// default to this uid.
constexpr uid_t me = 1000;
constexpr pid_t ownPid = 4242;
// A maps line naming the web engine library marks a process as holding the engine; plainMaps names
// only the C library.
const QByteArray webEngineMaps = "7f00-7f10 r-xp 0 08:01 1 /usr/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6.4.2\n";
const QByteArray plainMaps = "7f00-7f10 r-xp 0 08:01 1 /usr/lib/x86_64-linux-gnu/libc.so.6\n";
// Used both as the exe link target and as the first argument. The file need not exist, because the
// link is only read.
const QString helperExe = QStringLiteral("/usr/lib/qt6/libexec/QtWebEngineProcess");

// A /proc tree with just the entries the sweep reads.
class FakeProc {
public:
    // Fields are set by position in this order, so {40, 1, "sudo", ..., QByteArray(), me, 0, 0}
    // means no maps, no resident pages and an effective uid of 0.
    struct Entry {
        pid_t pid;
        pid_t ppid;
        QString comm;
        QString exe;              // empty: no exe link (unreadable)
        QByteArray maps = plainMaps; // empty: unreadable
        uid_t uid = me;
        qint64 residentPages = 0;
        std::optional<uid_t> euid = std::nullopt; // none: the real uid
    };

    QString root() const { return m_dir.path(); }

    void add(const Entry &e)
    {
        const QString dir = root() + QLatin1Char('/') + QString::number(e.pid);
        QDir().mkpath(dir);
        // Field 22 (start time) is the pid itself times 10, so every process has its own.
        QByteArray stat = QByteArray::number(e.pid) + " (" + e.comm.toUtf8() + ") S " + QByteArray::number(e.ppid);
        // Fields 5 to 21 are zeros, which puts the start time at field 22 after pid, (comm), state
        // and ppid. The comm is written raw, spaces and parentheses included, so a reader has to
        // split after the last closing parenthesis.
        for (int field = 5; field <= 21; ++field)
            stat += " 0";
        stat += " " + QByteArray::number(qint64(e.pid) * 10) + " 0 0\n";
        write(dir + QStringLiteral("/stat"), stat);
        // The Uid line lists the real, effective, saved and filesystem uids; euid fills the second
        // column.
        write(dir + QStringLiteral("/status"),
              "Name:\t" + e.comm.toUtf8() + "\nUid:\t" + QByteArray::number(e.uid) + "\t"
                  + QByteArray::number(e.euid.value_or(e.uid)) + "\t0\t0\n");
        // The second field of statm is the resident size in pages.
        write(dir + QStringLiteral("/statm"), "1000 " + QByteArray::number(e.residentPages) + " 0 0 0 0 0\n");
        // The explicit length of 16 keeps the leading NUL that separates the executable from
        // --type=renderer; without it the literal would end at that NUL.
        write(dir + QStringLiteral("/cmdline"), e.exe.toUtf8() + QByteArray("\0--type=renderer", 16));
        // An empty maps or exe leaves that file or link out, which the sweep then meets as
        // unreadable.
        if (!e.maps.isEmpty())
            write(dir + QStringLiteral("/maps"), e.maps);
        if (!e.exe.isEmpty())
            QFile::link(e.exe, dir + QStringLiteral("/exe"));
    }

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir m_dir;
};

// Sorting makes the comparison independent of the order in which the plan lists its targets.
QList<pid_t> pidsOf(const QList<WebKitSweep::Target> &targets)
{
    QList<pid_t> pids;
    for (const auto &t : targets)
        pids << t.pid;
    std::sort(pids.begin(), pids.end());
    return pids;
}

// One scenario: a description, the fake process table, how many of the user's helpers should be
// counted, and the pids expected as abandoned, in ascending order.
struct PlanCase {
    const char *what;
    QList<FakeProc::Entry> entries;
    int helpers;
    QList<pid_t> abandoned;
};

TEST(WebKitSweepTest, PicksOnlyTheUsersHelpersThatNoAncestorUpToInitOwns)
{
    // A helper is kept when some ancestor of the same user and effective uid, helpers excepted,
    // maps the engine, has unreadable maps or is the program itself. Init counts only when it maps
    // the engine. Other users' ancestors decide nothing, and wrappers in between are passed
    // through. A missing parent (77) or a parent outside the namespace (0) keeps the helper.
    // Helpers are known by the executable's exact base name, or otherwise by the short name or the
    // first argument.
    const QList<PlanCase> cases = {
        {"a renderer under the zygote under a running browser program is kept",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {100, 1, "browser", "/usr/bin/browser", webEngineMaps},
          {101, 100, "QtWebEngineProc", helperExe},
          {102, 101, "QtWebEngineProc", helperExe}},
         2,
         {}},
        {"a renderer run under a wrapper (a debugger) below a browser is kept",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {100, 1, "browser", "/usr/bin/browser", webEngineMaps},
          {101, 100, "QtWebEngineProc", helperExe, webEngineMaps},
          {150, 101, "gdb", "/usr/bin/gdb"},
          {102, 150, "QtWebEngineProc", helperExe, webEngineMaps}},
         2,
         {}},
        {"helpers handed to init, and their own children, are abandoned: helpers map the engine "
         "themselves and are passed over",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {101, 1, "QtWebEngineProc", helperExe, webEngineMaps},
          {102, 101, "QtWebEngineProc", helperExe, webEngineMaps}},
         2,
         {101, 102}},
        {"a helper whose ancestry up to init holds no engine is abandoned, wrappers and all",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {50, 1, "bash", "/usr/bin/bash"},
          {60, 50, "valgrind", "/usr/bin/valgrind"},
          {101, 60, "QtWebEngineProc", helperExe}},
         1,
         {101}},
        {"init keeps its helpers only when it shows a web engine, readable or not otherwise",
         {{1, 0, "kiosk", "/usr/bin/kiosk", webEngineMaps}, {101, 1, "QtWebEngineProc", helperExe}},
         1,
         {}},
        {"helpers handed to an init whose maps cannot be read are abandoned",
         {{1, 0, "init", "/sbin/init", QByteArray()}, {101, 1, "QtWebEngineProc", helperExe}},
         1,
         {101}},
        {"a helper handed to a session subreaper without a web engine is abandoned",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {50, 1, "systemd", "/usr/lib/systemd/systemd", plainMaps},
          {101, 50, "QtWebEngineProc", helperExe}},
         1,
         {101}},
        {"a helper whose parent ended during the scan is left for the next launch",
         {{101, 77, "QtWebEngineProc", helperExe}},
         1,
         {}},
        {"the program's own helpers are kept, also below a wrapper",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {ownPid, 1, "corvenmoor", "/usr/bin/corvenmoor", plainMaps},
          {90, ownPid, "sh", "/bin/sh"},
          {101, 90, "QtWebEngineProc", helperExe}},
         1,
         {}},
        {"an ancestor of the user's own whose maps cannot be read keeps the helper",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {100, 1, "browser", "/usr/bin/browser", QByteArray()},
          {101, 100, "QtWebEngineProc", helperExe}},
         1,
         {}},
        {"ancestors of another user, unreadable, do not decide: a session started through su as root",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd", QByteArray(), 0},
          {30, 1, "bash", "/usr/bin/bash", QByteArray(), 0},
          {40, 30, "su", "/usr/bin/su", QByteArray(), 0},
          {50, 40, "sh", "/bin/sh"},
          {60, 50, "subreaper", "/usr/bin/subreaper"},
          {101, 60, "QtWebEngineProc", helperExe}},
         1,
         {101}},
        {"nor does a process of the user's running with another effective user (sudo)",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {40, 1, "sudo", "/usr/bin/sudo", QByteArray(), me, 0, 0},
          {101, 40, "QtWebEngineProc", helperExe}},
         1,
         {101}},
        {"a helper whose parent lies outside the pid namespace is kept",
         {{101, 0, "QtWebEngineProc", helperExe}},
         1,
         {}},
        {"another user's helpers are neither counted nor touched",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"}, {101, 1, "QtWebEngineProc", helperExe, plainMaps, 0}},
         0,
         {}},
        {"the name test is case-sensitive and looks at the executable, not at any path",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {101, 1, "qtwebengineproc", "/usr/bin/qtwebengineprocess"},
          {102, 1, "sleep", "/opt/QtWebEngineProcess/bin/sleep"}},
         0,
         {}},
        {"without a readable executable, the short name or the first argument tells",
         {{1, 0, "systemd", "/usr/lib/systemd/systemd"},
          {101, 1, "QtWebEngineProc", QString()},
          {102, 1, "renamed", helperExe}},
         2,
         {101, 102}},
    };
    // Each case gets its own temporary tree. scanned must count every entry, other users'
    // included.
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.what);
        FakeProc proc;
        for (const auto &e : c.entries)
            proc.add(e);
        const WebKitSweep::Plan plan = WebKitSweep::plan(proc.root(), ownPid, me);
        EXPECT_EQ(plan.scanned, c.entries.size());
        EXPECT_EQ(plan.helpers, c.helpers);
        EXPECT_EQ(pidsOf(plan.abandoned), c.abandoned);
    }
}

TEST(WebKitSweepTest, ReadsNamesWithSpacesAndParenthesesAndAnUpgradedExecutable)
{
    FakeProc proc;
    // The short name holds spaces and parentheses, and the exe link ends in " (deleted)", which
    // the kernel appends for a replaced executable. readProcess has to cut both correctly.
    proc.add({300, 1, "we (ird) name", helperExe + QStringLiteral(" (deleted)")});
    const auto process = WebKitSweep::readProcess(proc.root(), 300);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->comm, QStringLiteral("we (ird) name"));
    EXPECT_EQ(process->ppid, 1);
    // The start time is 300 × 10 = 3000, read from field 22.
    EXPECT_EQ(process->startTime, 3000u);
    EXPECT_EQ(process->exe, helperExe);
    EXPECT_TRUE(WebKitSweep::isHelper(*process));
    // A pid with no directory yields no process.
    EXPECT_FALSE(WebKitSweep::readProcess(proc.root(), 301));
}

TEST(WebKitSweepTest, SweepCountsWhatWasEndedAndTheMemoryFreed)
{
    FakeProc proc;
    // 52428800 bytes is 50 MiB; divided by the page size, it gives a page count that converts back
    // to 50.0 MB.
    const qint64 pages50MiB = 52428800 / ::sysconf(_SC_PAGESIZE);
    proc.add({1, 0, "systemd", "/usr/lib/systemd/systemd"});
    proc.add({100, 1, "browser", "/usr/bin/browser", webEngineMaps});
    // 101 sits under a browser that maps the engine, so it is kept. 201 to 203 hang from an init
    // that shows no engine, so they are abandoned.
    proc.add({101, 100, "QtWebEngineProc", helperExe, plainMaps, me, 999});
    proc.add({201, 1, "QtWebEngineProc", helperExe, plainMaps, me, pages50MiB});
    proc.add({202, 1, "QtWebEngineProc", helperExe, plainMaps, me, 999}); // refuses SIGTERM
    proc.add({203, 1, "QtWebEngineProc", helperExe, plainMaps, me, 0});   // ignores SIGTERM

    QList<pid_t> asked;
    // The callback decides each ending: 202 is refused, 203 needs SIGKILL, and the rest end on
    // SIGTERM.
    const WebKitSweepResult result =
        WebKitSweep::sweep(proc.root(), ownPid, me, [&](const WebKitSweep::Target &target) {
            asked << target.pid;
            // Each target carries the start time read from stat, here pid × 10, so end() can tell
            // a reused pid apart.
            EXPECT_EQ(target.startTime, quint64(target.pid) * 10);
            if (target.pid == 202)
                return WebKitSweep::Ending::Refused;
            return target.pid == 203 ? WebKitSweep::Ending::ForceKilled : WebKitSweep::Ending::Terminated;
        });
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (QList<pid_t>{201, 202, 203}));
    // webkit counts the helpers found (four) and abandoned the ones picked (three). reaped counts
    // Terminated and ForceKilled together, and freedMB sums only those: 50 MiB from 201 plus 0
    // from 203, with the refused 202's pages left out.
    EXPECT_EQ(result.scanned, 6);
    EXPECT_EQ(result.webkit, 4);
    EXPECT_EQ(result.abandoned, 3);
    EXPECT_EQ(result.reaped, 2);
    EXPECT_EQ(result.forceKilled, 1);
    EXPECT_DOUBLE_EQ(result.freedMB, 50.0);
    EXPECT_FALSE(result.skipped);
}

// Real processes: the pidfd path, the grace before SIGKILL and the start-time check.
class RealProcess {
public:
    explicit RealProcess(const QString &script)
    {
        // Each script prints ready only after setting its trap, so waiting for output keeps any
        // signal from arriving before the trap is in place.
        m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        m_process.waitForStarted();
        // The shell has set up its traps once it says so.
        m_process.waitForReadyRead(5000);
    }
    ~RealProcess()
    {
        // Kills whatever a test left running, so no shell outlives the test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    WebKitSweep::Target target() const
    {
        // The start time comes from the real /proc, or is 0 if the entry cannot be read.
        const auto process = WebKitSweep::readProcess(QStringLiteral("/proc"), pid_t(m_process.processId()));
        return {pid_t(m_process.processId()), process ? process->startTime : 0, 0};
    }
    bool finishes(int ms = 5000) { return m_process.waitForFinished(ms); }
    bool running() const { return m_process.state() == QProcess::Running; }
    int exitSignal() const { return m_process.exitStatus() == QProcess::CrashExit ? m_process.exitCode() : 0; }

private:
    QProcess m_process;
};

TEST(WebKitSweepTest, EndingARealProcess)
{
    {
        SCOPED_TRACE("a process that leaves on SIGTERM is terminated without SIGKILL");
        // Sleeping in short steps lets the shell run its trap soon after SIGTERM, since the shell
        // runs traps between commands.
        RealProcess process(QStringLiteral("trap 'exit 3' TERM; echo ready; while :; do sleep 0.05; done"));
        // A grace long enough for a busy machine: the wait ends as soon as the process has gone.
        EXPECT_EQ(WebKitSweep::end(process.target(), QStringLiteral("/proc"), 10000), WebKitSweep::Ending::Terminated);
        ASSERT_TRUE(process.finishes());
    }
    {
        SCOPED_TRACE("a process that ignores SIGTERM is killed after the grace");
        // The empty trap makes the shell ignore SIGTERM, so only SIGKILL ends it, after the
        // default grace.
        RealProcess process(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.05; done"));
        EXPECT_EQ(WebKitSweep::end(process.target()), WebKitSweep::Ending::ForceKilled);
        ASSERT_TRUE(process.finishes());
    }
    {
        SCOPED_TRACE("a pid that now belongs to a process started at another time is not signalled");
        RealProcess process(QStringLiteral("echo ready; exec sleep 30"));
        WebKitSweep::Target stale = process.target();
        // Bumping the start time by one makes the target disagree with /proc. end() must refuse
        // before signalling, and the process is still running 300 ms later.
        ++stale.startTime;
        EXPECT_EQ(WebKitSweep::end(stale), WebKitSweep::Ending::Refused);
        EXPECT_FALSE(process.finishes(300));
        EXPECT_TRUE(process.running());
    }
}

// The real process table: a helper-named process whose parent went away is found through
// /proc and ended. This test process stands in for the subreaper that inherits it; it has no
// web engine loaded, so it cannot be the helper's owner.
TEST(WebKitSweepTest, FindsAndEndsARealOrphanedHelper)
{
    QTemporaryDir dir;
    const QString helper = dir.filePath(QStringLiteral("QtWebEngineProcess"));
    // A copy of sleep named QtWebEngineProcess gets the kernel short name QtWebEngineProc, cut to
    // 15 characters, and an exe link with the helper's name.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), helper));
    // As a subreaper, this test process inherits the background helper when its shell exits.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    QProcess parent;
    // The shell starts the helper in the background, passed as $0, prints its pid and exits at
    // once, which leaves the helper orphaned.
    parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" 30 & echo $!"), helper});
    ASSERT_TRUE(parent.waitForFinished(5000));
    const pid_t orphan = pid_t(parent.readAllStandardOutput().trimmed().toInt());
    ASSERT_GT(orphan, 0);
    // Reparenting is not instant, so the test polls until /proc shows this process as the parent.
    ASSERT_TRUE(waitUntil([&] {
        const auto process = WebKitSweep::readProcess(QStringLiteral("/proc"), orphan);
        return process && process->ppid == ::getpid() && process->comm == QStringLiteral("QtWebEngineProc");
    }));

    // Only the test's own orphan is really ended; any other helper on this machine is left be.
    QList<pid_t> found;
    WebKitSweep::Ending ending = WebKitSweep::Ending::Refused;
    const WebKitSweepResult result =
        WebKitSweep::sweep(QStringLiteral("/proc"), 0, ::getuid(), [&](const WebKitSweep::Target &target) {
            found << target.pid;
            if (target.pid != orphan)
                return WebKitSweep::Ending::Refused;
            // A real helper has resident memory, so residentBytes must have been filled from
            // statm.
            EXPECT_GT(target.residentBytes, 0);
            ending = WebKitSweep::end(target, QStringLiteral("/proc"), 10000);
            return ending;
        });
    int status = 0;
    // As the adoptive parent, the test has to reap the orphan itself; the status shows that
    // SIGTERM ended it.
    ASSERT_EQ(::waitpid(orphan, &status, 0), orphan);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(found.contains(orphan));
    EXPECT_EQ(ending, WebKitSweep::Ending::Terminated);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_GE(result.webkit, 1);
    EXPECT_GE(result.reaped, 1);
    // Other processes on the machine are scanned too, so scanned exceeds the helper count.
    EXPECT_GT(result.scanned, result.webkit);
}

} // namespace
