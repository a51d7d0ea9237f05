#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <mutex>
#include <sys/types.h>

// One run of the sqlcmd tool, with a handle the main thread can terminate at any moment:
// before launch (the tool is then never started), while it runs, or after it has ended (no
// effect; the process is reaped only under the lock, so its id is never reused under us).
// The tool runs in its own session and process group, without a controlling terminal, with
// stdin from /dev/null and no descriptor beyond its two pipes, which are drained while it runs.
class SqlcmdProcess {
public:
    struct Outcome {
        enum class Status { exited, signalled, launchFailed };
        Status status = Status::launchFailed;
        int code = -1; // exit status, or the signal that ended the tool
        bool timedOut = false;
        QByteArray standardOutput;
        QByteArray standardError;
        QString launchError;
    };

    SqlcmdProcess() = default;
    SqlcmdProcess(const SqlcmdProcess &) = delete;
    SqlcmdProcess &operator=(const SqlcmdProcess &) = delete;

    // SIGTERM to the tool's process group while it runs; before launch, keeps it from starting.
    void terminate();
    bool terminateRequested() const;

    // Blocking; call once, from a worker thread. A run terminated before launch reports
    // Signalled with SIGTERM, exactly like a tool ended by the signal.
    Outcome run(const QString &program, const QStringList &arguments,
                const QList<QPair<QByteArray, QByteArray>> &environmentOverrides, int timeoutMs);

private:
    enum class State { notStarted, running, reaped };
    void signalGroup(int signal);

    mutable std::mutex m_mutex;
    State m_state = State::notStarted;
    pid_t m_pid = -1;
    bool m_terminateRequested = false;
};
