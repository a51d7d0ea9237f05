#pragma once

#include "terminal/TerminalLaunch.h"

#include <QObject>
#include <QString>

#include <optional>

class CustomTerminalView;

// The application's one terminal: the view that runs the user's login shell, shown by every
// terminal tab of every window, and the rule for (re)starting the shell in a folder.
// Main thread only.
class TerminalSession : public QObject {
    Q_OBJECT
public:
    // The process-wide session, made on first use and kept until the process ends.
    static TerminalSession &shared();

    // A session of its own (tests); `shell` chooses the login shell.
    explicit TerminalSession(TerminalLaunch::ShellSources shell = TerminalLaunch::systemShellSources(),
                             QObject *parent = nullptr);
    ~TerminalSession() override;

    CustomTerminalView *view() const { return m_view; }
    const std::optional<QString> &lastCwd() const { return m_lastCwd; }
    bool started() const { return m_started; }

    // Runs a login shell in `cwd`. While the shell runs in that folder nothing happens; a shell
    // running elsewhere is ended first (SIGTERM, hang-up, SIGKILL after a grace). A shell that
    // has ended on its own is replaced, so the terminal never stays dead.
    void start(const QString &cwd);

private:
    TerminalLaunch::ShellSources m_shell;
    CustomTerminalView *m_view = nullptr;
    std::optional<QString> m_lastCwd;
    bool m_started = false;
};
