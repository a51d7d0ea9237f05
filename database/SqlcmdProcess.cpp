/*
 * Runs the sqlcmd tool through the shared child runner and turns the runner's outcome into this
 * class's own. The terminator made with the object is handed to the runner, so terminate() and
 * terminateRequested() act on the same terminator the run uses. Every runner status maps to one of
 * three: exited, signalled or launch failed.
 */
#include "database/SqlcmdProcess.h"

#include <csignal>

// Forwarding to the shared terminator reaches a run under way, because run() gives the runner this
// same pointer.
void SqlcmdProcess::terminate()
{
    m_terminator->terminate();
}

bool SqlcmdProcess::terminateRequested() const
{
    return m_terminator->terminateRequested();
}

SqlcmdProcess::Outcome SqlcmdProcess::run(const QString &program, const QStringList &arguments,
                                          const QList<QPair<QByteArray, QByteArray>> &environmentOverrides,
                                          int timeoutMs, std::function<void(int, QByteArrayView)> output)
{
    ChildProcess::Options options;
    options.program = program;
    options.arguments = arguments;
    options.environmentOverrides = environmentOverrides;
    options.timeoutMs = timeoutMs;
    options.terminator = m_terminator;
    options.output = std::move(output);
    // Every option, the terminator included, is set before this blocking call.
    const ChildProcess::Outcome child = ChildProcess::run(options);

    Outcome outcome;
    outcome.standardOutput = child.standardOutput;
    outcome.standardError = child.standardError;
    // The code is copied for every status; only the time-out case replaces it.
    outcome.code = child.exitCode;
    switch (child.status) {
    case ChildProcess::Outcome::Status::Exited:
        outcome.status = Outcome::Status::exited;
        break;
    case ChildProcess::Outcome::Status::Signalled:
        outcome.status = Outcome::Status::signalled;
        break;
    case ChildProcess::Outcome::Status::TimedOut:
        // The runner has sent SIGTERM to the tool's group and reaps it in the background.
        outcome.status = Outcome::Status::signalled;
        // A caller that looks only at status and code sees a time-out as an ending by SIGTERM;
        // timedOut tells the two apart.
        outcome.code = SIGTERM;
        outcome.timedOut = true;
        break;
    case ChildProcess::Outcome::Status::LaunchFailed:
        outcome.status = Outcome::Status::launchFailed;
        outcome.launchError = child.launchError;
        break;
    }
    return outcome;
}
