#pragma once

#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One run of the sqlcmd tool, with a handle the main thread can terminate at any moment:
// before launch (the tool is then never started), while it runs, or after it has ended (no
// effect). The process work itself is the shared child runner's: its own session and process
// group, stdin from /dev/null, no descriptor beyond its two pipes, both drained while it runs.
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
    // Signalled with SIGTERM, exactly like a tool ended by the signal. With `output`, what the
    // tool writes goes there as it is read (stream 1 or 2, on this thread) and the outcome's
    // buffers stay empty.
    Outcome run(const QString &program, const QStringList &arguments,
                const QList<QPair<QByteArray, QByteArray>> &environmentOverrides, int timeoutMs,
                std::function<void(int stream, QByteArrayView bytes)> output = {});

private:
    std::shared_ptr<ChildProcess::Terminator> m_terminator = std::make_shared<ChildProcess::Terminator>();
};
