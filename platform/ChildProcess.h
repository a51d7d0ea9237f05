#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QByteArrayView>

#include <functional>
#include <memory>
#include <mutex>

#include <sys/types.h>

// Runs one child process to its end and returns what it wrote. Blocking: call it from a
// worker thread, never from the main thread.
//
// The child gets stdin from /dev/null (or the given file), its own session and process group (so
// it has no controlling terminal to prompt on, signals meant for this program's terminal never
// reach it, and a time-out can signal everything it started), and the environment the program
// was started with (StartupEnvironment), less the removals, plus the overrides. Its output goes
// to two close-on-exec pipes, drained while it runs so output of any size is read, or, for a
// detached run, to two anonymous memory files; either way only a bounded head and tail of each
// stream is kept. The child keeps no descriptor beyond 0-2, so overlapping runs never inherit
// each other's.
class ChildProcess {
public:
    // Lets another thread end a run: terminate() sends SIGTERM to the child's process group while
    // it runs, and asked before the launch it keeps the program from starting at all (the run then
    // reports Signalled with SIGTERM, as if the signal had ended it). Safe at any moment, also
    // after the run has ended, when it does nothing: the child is only reaped under this object's
    // lock, so the signal can never reach a process that reused its pid. The run itself goes on as
    // usual: it drains what the child wrote and returns once it has ended. One run per terminator.
    class Terminator {
    public:
        void terminate();
        bool terminateRequested() const;

    private:
        friend class ChildProcess;
        // Non-blocking; true once the child is gone (also when something else reaped it).
        bool tryReap(int &status, bool &statusKnown);
        // Waits up to `ms` (no limit when negative) for the child to end and reaps it.
        bool waitForExit(int pidFd, int ms);
        // Signals the child's group, only while the child is unreaped.
        void signalGroup(int signal);
        // Reaps a timed-out child on a thread of its own: SIGKILL to its group when it is still
        // there after the grace. Takes over `pidFd`.
        static void reapInBackground(std::shared_ptr<Terminator> terminator, int pidFd, int killGraceMs);

        mutable std::mutex m_mutex;
        pid_t m_pid = -1; // set at the launch
        bool m_reaped = false;
        bool m_requested = false;
        int m_status = 0; // the wait status, once reaped
        bool m_statusKnown = false;
    };

    struct Options {
        // Paths and arguments go to the child through NativePath::encode, so a path read
        // from a directory reaches the child with its exact bytes.
        QString program;        // an absolute path, or a name looked up in PATH
        QStringList arguments;  // argv[1..], passed as they are (no shell)
        QString workingDirectory; // empty: this process's current folder
        QList<QPair<QByteArray, QByteArray>> environmentOverrides; // set over the inherited ones
        QList<QByteArray> environmentRemovals; // inherited variables the child must not see
        int timeoutMs = 30000;  // <= 0: no time-out
        // How long to keep reading after the child exited while something it left behind
        // (an ssh master, a credential helper) still holds a pipe open.
        int pipeGraceMs = 500;
        // How long a timed-out child gets between SIGTERM and SIGKILL.
        int killGraceMs = 2000;
        // Optional: keep a copy to end the run from another thread.
        std::shared_ptr<Terminator> terminator;
        // Optional: takes the output as it is read (stream 1 or 2), on the thread of run(), in
        // place of the outcome's buffers, which then stay empty. For output that must not be
        // held whole.
        std::function<void(int stream, QByteArrayView bytes)> output;

        // What is kept of each stream (see BoundedCapture): the first and last bytes, with the
        // count of those left out between them. `wholeStandardOutput` keeps standard output
        // whole, for output the program parses (a status listing) and that no hook writes to;
        // standard error is always bounded. Output that goes to `output` is not kept at all.
        qsizetype keepHeadBytes = 64 * 1024;
        qsizetype keepTailBytes = 64 * 1024;
        bool wholeStandardOutput = false;

        // For runs that change something and must end whole whatever befalls this process.
        // The child's output goes to anonymous memory files instead of pipes, so it never
        // writes to a pipe whose reader may be gone (a git that does dies halfway through a
        // rebase) nor to a folder that may be missing or full, and it keeps running when this
        // process ends. What it writes is read back as it grows and freed from the file once
        // read, so a flood takes no more memory than a page of text.
        bool detached = false;
        // A detached run at its time-out:
        // - Finish (default): it is not signalled; run() waits for its real end and reports
        //   that. Once the whole run (every process of its session) has read and written
        //   nothing, nor kept a processor busy, for `silentRunMs` past the time-out, what it
        //   waits on is ended (see ChildProcess.cpp), so a silent remote fails the run before
        //   it changes anything instead of holding it for good. Negative: never.
        // - End: its process group gets SIGTERM (SIGKILL after `killGraceMs`), and run() returns
        //   once it is reaped: TimedOut, unless it had exited 0 all the same.
        enum class AtLimit { Finish, End };
        AtLimit atLimit = AtLimit::Finish;
        int silentRunMs = 300000;
        // The child's stdin instead of /dev/null: a descriptor of a regular or memory file (see
        // memoryFile), read from its start. Borrowed: the caller closes it.
        int standardInputFd = -1;
    };

    struct Outcome {
        enum class Status {
            Exited,      // exitCode holds the exit status
            Signalled,   // exitCode holds the signal number
            TimedOut,    // the process group got SIGTERM; output read until it ended is kept
            LaunchFailed // launchError says why; nothing ran
        };
        Status status = Status::LaunchFailed;
        int exitCode = -1;
        // As kept (see Options::keepHeadBytes): with a line naming the count of bytes left out.
        QByteArray standardOutput;
        QByteArray standardError;
        qint64 standardOutputLeftOut = 0;
        qint64 standardErrorLeftOut = 0;
        QString launchError;

        bool succeeded() const { return status == Status::Exited && exitCode == 0; }
    };

    // Returns once the child has exited and both pipes are drained (or the pipe grace has
    // passed), or at the time-out. The child is always reaped: a timed-out child is reaped
    // in the background, with SIGKILL to its group if SIGTERM did not end it in time. A detached
    // run returns only once its child has been reaped (see AtLimit).
    static Outcome run(const Options &options);

    // A new anonymous memory file holding `content`, positioned at its start, close-on-exec; with
    // `sealed`, nobody can change it any more. Needs no folder. -1 (with `error` naming what
    // failed) when it cannot be made.
    static int memoryFile(const QByteArray &content, bool sealed, QString *error);
};
