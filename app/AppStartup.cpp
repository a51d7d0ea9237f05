#include "app/AppStartup.h"

#include "app/AppInfo.h"
#include "platform/AppLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QSocketNotifier>

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler only writes a byte here; the event loop reads it and quits.
int s_quitPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_quitPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

namespace AppStartup {

void describeApplication()
{
    QCoreApplication::setApplicationName(AppInfo::productName);
    QCoreApplication::setApplicationVersion(AppInfo::version());
}

bool loadQtTranslations()
{
    // The UI is Spanish whatever the desktop's language is, so Qt's texts follow the UI.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(QCoreApplication::instance());
    // "qt_es" gathers the modules' catalogues; some distributions ship only the modules'.
    if (translator->load(QStringLiteral("qt_es"), folder) || translator->load(QStringLiteral("qtbase_es"), folder)) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

void applicationWillFinishLaunching()
{
    AppLogger::shared().startNewLaunch();
    QDir::setCurrent(QStringLiteral("/"));
}

void quitOnTerminationSignals()
{
    if (s_quitPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_quitPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(s_quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    // The first signal asks for a clean quit; the handler then reverts to the default, so a
    // second one ends a program whose event loop no longer answers.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

void applicationDidFinishLaunching()
{
    APPLOG_INFO(QStringLiteral("applicationDidFinishLaunching"));
    APPLOG_INFO(QStringLiteral("Initial setup complete"));
}

void finishLaunchLog()
{
    AppLogger::shared().flush(1000);
}

} // namespace AppStartup
