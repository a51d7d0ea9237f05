/*
 * Tests Pty through PtyRun: the child's terminal size, folder and environment, entering a folder
 * by its raw bytes, start failures reported on the terminal with exit 127, input and resize, the
 * initial terminal modes, and how end and the destructor stop and reap the child. Where lines
 * matter, output is compared after turning the terminal's \r\n back into \n.
 */
#include "platform/Pty.h"

#include "common/NativePath.h"

#include "Processes.h"
#include "PtyRun.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

TEST(PtyTest, ChildRunsOnATerminalOfTheGivenSizeInTheGivenFolderWithExactlyTheGivenEnvironment)
{
    QTemporaryDir dir;
    // The space in FOO checks that the entry is passed whole; HOME prints empty because the given
    // list is the entire environment, with nothing inherited.
    Pty::Options options = script(QStringLiteral("tty -s && echo tty; stty size; pwd; echo \"[$FOO][$HOME]\""),
                                  {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("FOO=bar baz")});
    options.rows = 7;
    options.columns = 33;
    options.workingDirectory = dir.path();
    PtyRun run(options);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return run.finished; }));
    const QByteArray out = run.output.replace("\r\n", "\n");
    EXPECT_TRUE(out.contains("tty\n")) << out.constData();
    EXPECT_TRUE(out.contains("7 33\n")) << out.constData();
    // Compared with the canonical path, so that a symlink in the temporary folder's path cannot
    // cause a mismatch with what pwd prints.
    EXPECT_TRUE(out.contains(QDir(dir.path()).canonicalPath().toUtf8() + "\n")) << out.constData();
    EXPECT_TRUE(out.contains("[bar baz][]")) << out.constData();
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_TRUE(processGone(run.pty->pid()));
}

TEST(PtyTest, AFolderWhoseNameIsNotUtf8IsEnteredByItsBytes)
{
    QTemporaryDir dir;
    // A lone 0xE9 byte is not valid UTF-8, so this folder can only be entered if Pty passes its
    // bytes back unchanged.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // Declared after dir, so it runs first and the folder is removed before the temporary
    // directory itself is.
    const auto removeFolder = qScopeGuard([&folder] { ::rmdir(folder.constData()); }); // QTemporaryDir cannot name it
    Pty::Options options = script(QStringLiteral("pwd"));
    options.workingDirectory = NativePath::decode(folder);
    PtyRun run(options);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return run.finished; }));
    EXPECT_TRUE(run.output.contains("/caf\xE9\r\n")) << run.output.toHex().constData();
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(PtyTest, FailuresToStartAreShownOnTheTerminal)
{
    struct Case {
        QString program;
        QString folder;
        QByteArray message;
    };
    // In both cases start still reports success; the message arrives as terminal output, and the
    // exit status is 127.
    const QList<Case> cases{
        {QStringLiteral("/bin/sh"), QStringLiteral("/no/such/folder"), "Cannot enter folder /no/such/folder"},
        {QStringLiteral("/no/such/shell"), QString(), "Cannot run /no/such/shell"},
    };
    for (const Case &c : cases) {
        Pty::Options options;
        options.program = c.program;
        options.workingDirectory = c.folder;
        PtyRun run(options);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(waitUntil([&] { return run.finished; }));
        EXPECT_TRUE(run.output.contains(c.message)) << run.output.constData();
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 127);
        EXPECT_FALSE(run.pty->isRunning());
    }
}

TEST(PtyTest, InputReachesTheChildAndResizeReachesItsTerminal)
{
    // The second read keeps the shell waiting until the resize is done, so stty size sees the new
    // size.
    PtyRun run(script(QStringLiteral("read line; echo \"got:$line\"; read again; stty size")));
    ASSERT_TRUE(run.started);
    run.pty->write("hello\n");
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("got:hello"); }));
    // Rows, then columns; stty size prints them in the same order, hence 40 120.
    run.pty->resize(40, 120);
    run.pty->write("\n");
    ASSERT_TRUE(waitUntil([&] { return run.finished; }));
    EXPECT_TRUE(run.output.contains("40 120")) << run.output.constData();
}

TEST(PtyTest, TheTerminalStartsInTheModesXtermGivesItsShellUtf8Included)
{
    // `stty -a` under xterm, the line with the size and speed left out.
    const QByteArray xterm =
        "intr = ^C; quit = ^\\; erase = ^?; kill = ^U; eof = ^D; eol = <undef>;\n"
        "eol2 = <undef>; swtch = <undef>; start = ^Q; stop = ^S; susp = ^Z; rprnt = ^R;\n"
        "werase = ^W; lnext = ^V; discard = ^O; min = 1; time = 0;\n"
        "-parenb -parodd -cmspar cs8 -hupcl -cstopb cread -clocal -crtscts\n"
        "-ignbrk -brkint -ignpar -parmrk -inpck -istrip -inlcr -igncr icrnl ixon -ixoff\n"
        "-iuclc -ixany -imaxbel iutf8\n"
        "opost -olcuc -ocrnl onlcr -onocr -onlret -ofill -ofdel nl0 cr0 tab0 bs0 vt0 ff0\n"
        "isig icanon iexten echo echoe echok -echonl -noflsh -xcase -tostop -echoprt\n"
        "echoctl echoke -flusho -extproc\n";
    // The kernel edits the line: Backspace after "é" erases the whole character, not its last byte.
    PtyRun run(script(QStringLiteral("stty -a | tail -n +2; echo ---; read -r x; printf '%s' \"$x\" | od -An -tx1")));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("---"); }));
    // The bytes are é as C3 A9, DEL (the erase character ^?), x and CR, which icrnl turns into a
    // newline. With iutf8 the erase removes both bytes of é, so read gets only x, which od shows
    // as 78, while echoe echoes \b \b.
    run.pty->write("\xc3\xa9\x7fx\r");
    ASSERT_TRUE(waitUntil([&] { return run.finished; }));
    const QByteArray out = run.output.replace("\r\n", "\n");
    EXPECT_TRUE(out.startsWith(xterm)) << out.constData();
    EXPECT_TRUE(out.endsWith("---\n\xc3\xa9\b \bx\n 78\n")) << out.toHex(' ').constData();
}

TEST(PtyTest, EndStopsAChildThatIgnoresTerminationAndReapsIt)
{
    // Like an interactive shell: deaf to SIGTERM and SIGHUP, so only SIGKILL ends it.
    PtyRun run(script(QStringLiteral("trap '' TERM HUP; echo ready; while :; do sleep 1; done")));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("ready"); }));
    const pid_t pid = run.pty->pid();
    // The child ignores SIGTERM, so once the wait given here runs out, end must follow up with
    // SIGKILL.
    run.pty->end(300);
    ASSERT_TRUE(waitUntil([&] { return run.finished; }));
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL);
    EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(run.pty->pid(), pid); // still readable, but never signalled again
    run.pty->end(); // after the reap: nothing to signal, nothing happens
}

TEST(PtyTest, EndStopsAnOrdinaryChildWithTerminationAtOnce)
{
    PtyRun run(script(QStringLiteral("echo ready; sleep 100")));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(waitUntil([&] { return run.output.contains("ready"); }));
    run.pty->end(60000); // the SIGKILL would come far too late to matter
    ASSERT_TRUE(waitUntil([&] { return run.finished; }));
    // The shell exits on SIGTERM long before the 60000 wait runs out, so SIGKILL is never sent.
    EXPECT_FALSE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL);
    EXPECT_TRUE(processGone(run.pty->pid()));
}

TEST(PtyTest, DeletingTheObjectWhileTheChildRunsStillEndsAndReapsIt)
{
    // Created with new so it can be deleted while the child still runs; processGone is checked
    // right after the delete, so the destructor must end and reap the child before it returns.
    auto *run = new PtyRun(script(QStringLiteral("trap '' TERM HUP; echo ready; while :; do sleep 1; done")));
    ASSERT_TRUE(run->started);
    ASSERT_TRUE(waitUntil([&] { return run->output.contains("ready"); }));
    const pid_t pid = run->pty->pid();
    delete run;
    EXPECT_TRUE(processGone(pid));
}

TEST(PtyTest, DeletingTheObjectAfterTheChildEndedReapsItWithoutAnnouncingTheEnd)
{
    // The child has ended but the event loop has not yet seen it: the destructor does the reap.
    // Receivers are not told, since they may be torn down along with the object.
    auto pty = std::make_unique<Pty>();
    int announced = 0;
    QObject::connect(pty.get(), &Pty::finished, [&announced](int) { ++announced; });
    ASSERT_TRUE(pty->start(script(QStringLiteral("exit 3"))));
    const pid_t pid = pty->pid();
    siginfo_t info{};
    // WNOWAIT waits for the end without consuming it, so the destructor faces exactly that state.
    ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0); // ended, still unreaped
    pty.reset();
    EXPECT_EQ(announced, 0);
    errno = 0;
    // With no child of that pid left, waitpid fails with ECHILD instead of returning 0 as it would
    // for a child still running.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD); // reaped already, by the destructor itself
}

} // namespace
