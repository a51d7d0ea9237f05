#include "app/AppStartup.h"

#include "app/AppInfo.h"
#include "common/JsonDocumentFile.h"
#include "platform/AppLogger.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <errno.h>
#include <malloc.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler only writes a byte here; the event loop reads it and quits.
int s_quitPipe[2] = {-1, -1};
bool s_quitBySignal = false;

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    // Whichever signal comes next (another SIGTERM, or a ^C while the quit waits for Git
    // writes) ends the program at once.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &fallback, nullptr);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_quitPipe[1], &byte, 1);
    errno = savedErrno;
}

// Watches the application's events for the first expose of a window, then hands the work to the
// event loop (so the frame that expose asked for is drawn first) and goes.
class FirstExposeWatcher : public QObject {
public:
    explicit FirstExposeWatcher(std::function<void()> work) : m_work(std::move(work)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window's first expose comes once the display has mapped it.
        if (event->type() == QEvent::Expose && watched->isWindowType() && !m_fired) {
            m_fired = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [work = m_work] {
                if (work)
                    work();
                AppStartup::releaseLaunchMemory();
            });
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_work;
    bool m_fired = false;
};

} // namespace

namespace AppStartup {

void shareMallocArenas()
{
    ::mallopt(M_ARENA_MAX, 2);
}

void limitPaintHelpers()
{
    QThreadPool::globalInstance()->setMaxThreadCount(2);
}

QByteArray withoutSandbox(const QByteArray &chromiumFlags)
{
    // Read as the web engine reads them: arguments end at a space outside double quotes, and the
    // quotes themselves are dropped, so `"--no-sandbox"` is the switch and `--x="a --no-sandbox"`
    // is not.
    QByteArray argument;
    bool quoted = false;
    bool found = false;
    for (const char c : chromiumFlags) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            found = found || argument == "--no-sandbox";
            argument.clear();
        } else {
            argument += c;
        }
    }
    if (found || argument == "--no-sandbox")
        return chromiumFlags;
    // A quote left open would take the switch into its value.
    return chromiumFlags + (quoted ? "\" --no-sandbox" : " --no-sandbox");
}

void releaseLaunchMemory()
{
    ::malloc_trim(0);
}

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
    // The stores' documents, which lie below the log's layer, report what they set aside here.
    JsonDocumentFile::setReportHook([](const QString &line) { APPLOG_WARN(line); });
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
        s_quitBySignal = true;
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

bool quitRequestedBySignal()
{
    return s_quitBySignal;
}

void applicationDidFinishLaunching()
{
    APPLOG_INFO(QStringLiteral("applicationDidFinishLaunching"));
    APPLOG_INFO(QStringLiteral("Initial setup complete"));
}

void afterFirstExpose(std::function<void()> work)
{
    auto *watcher = new FirstExposeWatcher(std::move(work));
    watcher->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

void finishChangingRuns(const std::function<QStringList()> &pending)
{
    QStringList runs = pending();
    if (runs.isEmpty())
        return;
    APPLOG_INFO(QStringLiteral("Quit waits for %1 Git run(s) that change a repository: %2")
                    .arg(runs.size())
                    .arg(runs.join(QStringLiteral("; "))));
    // Not a nested event loop: a second quit request would end that at once. The runs' outcomes
    // arrive as posted events, which wake this up; each run's own line says what became of it.
    // A run's outcome comes only once it has really ended (its child reaped), or when it was
    // dropped before it started.
    while (!(runs = pending()).isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    APPLOG_INFO(QStringLiteral("Quit: every Git run that changes a repository has ended"));
}

QStringList retryFailedSaves(const QList<Document> &documents)
{
    QStringList unsaved;
    for (const Document &document : documents) {
        if (document.saveFailure().isEmpty())
            continue;
        document.save();
        if (!document.saveFailure().isEmpty())
            unsaved << document.fileName;
    }
    return unsaved;
}

QStringList keepUnsavedCopies(const QList<Document> &documents, const QStringList &folders)
{
    QStringList copies;
    for (const Document &document : documents) {
        if (document.saveFailure().isEmpty() || !document.keepUnsavedCopy)
            continue;
        const QString copy = document.keepUnsavedCopy(folders);
        if (!copy.isEmpty())
            copies << copy;
    }
    return copies;
}

void reportUnsavedDocuments(const QStringList &failures)
{
    for (const QString &failure : failures) {
        if (!failure.isEmpty())
            APPLOG_WARN(QStringLiteral("Quit with unsaved changes: ") + failure);
    }
}

void finishLaunchLog()
{
    AppLogger::shared().flush(1000);
}

} // namespace AppStartup
