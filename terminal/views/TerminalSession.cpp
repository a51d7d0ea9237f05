#include "terminal/views/TerminalSession.h"

#include "terminal/views/CustomTerminalView.h"

#include <QFontDatabase>

TerminalSession &TerminalSession::shared()
{
    // Never released: the shell lives as long as the program.
    static TerminalSession *session = new TerminalSession;
    return *session;
}

TerminalSession::TerminalSession(TerminalLaunch::ShellSources shell, QObject *parent)
    : QObject(parent), m_shell(std::move(shell)), m_view(new CustomTerminalView)
{
    // The tab content that shows the view hands it back instead of deleting it.
    m_view->setProperty("corvenmoorShared", true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    m_view->setTerminalFont(font);
    m_view->setBackgroundColor(QColor::fromRgbF(0.10f, 0.10f, 0.12f));
    m_view->setForegroundColor(QColor::fromRgbF(0.92f, 0.92f, 0.92f));
}

TerminalSession::~TerminalSession()
{
    delete m_view;
}

void TerminalSession::start(const QString &cwd)
{
    if (m_started) {
        if (m_lastCwd == cwd && m_view->isProcessRunning())
            return;
        // Only a shell that has not been reaped is signalled, so a reused pid is never hit.
        m_view->terminateProcess();
    }
    const QString shell = TerminalLaunch::loginShell(m_shell);
    const QStringList env = TerminalLaunch::shellEnvironment(
        TerminalView::defaultEnvironment(QStringLiteral("xterm-256color"), true), TerminalLaunch::processEnvironment());
    // A shell that cannot start says so on the terminal itself.
    m_view->startProcess(shell, {QStringLiteral("-l")}, env, cwd);
    m_lastCwd = cwd;
    m_started = true;
}
