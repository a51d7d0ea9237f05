#include "app/AppStartup.h"
#include "app/views/AppDelegate.h"
#include "app/views/AppIdentity.h"
#include "common/DataFolder.h"
#include "common/StartupEnvironment.h"
#include "database/DBStore.h"
#include "database/views/DatabaseRegistration.h"
#include "explorer/views/ExplorerRegistration.h"
#include "git/views/DashboardRegistration.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "notes/NotesStore.h"
#include "notes/views/NoteEditor.h"
#include "notes/views/NotesRegistration.h"
#include "platform/AppLogger.h"
#include "platform/SingleInstance.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"
#include "statuspages/WebKitSweep.h"
#include "statuspages/views/StatusPagesRegistration.h"
#include "terminal/views/TerminalRegistration.h"
#include "ui/Accessibility.h"
#include "ui/DesktopOpener.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstdio>
#include <thread>

#include <unistd.h>

int main(int argc, char **argv)
{
    AppStartup::shareMallocArenas();
    // What the user started us with is what every child gets; the settings below are ours.
    StartupEnvironment::capture();

    // The tray panel can only be placed and raised reliably under X11: on a Wayland session
    // that also offers X11, run there unless the user chose a platform.
    bool platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc && !platformChosen; ++i)
        platformChosen = qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0;
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" && qEnvironmentVariableIsSet("DISPLAY") && !platformChosen)
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Without a display Qt's platform plugin aborts the program once the lock file is written;
    // say what is missing instead, before anything is touched.
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("corvenmoor: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a "
                   "desktop session, or choose a platform with QT_QPA_PLATFORM\n",
                   stderr);
        return 1;
    }

    // Qt WebEngine reports its whole set-up, and Chromium its passing GPU and helper errors, on the
    // terminal the program was started from, where they read like faults. They stay off unless the
    // user asks: QT_LOGGING_RULES="qt.webenginecontext.info=true" outranks the rule below, and
    // QTWEBENGINE_CHROMIUM_FLAGS set by the user replaces the quieter log level.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QByteArray engineFlags = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")
                                 ? qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")
                                 : QByteArrayLiteral("--log-level=3");
    // The web engine is loaded with the first live page (with the GL context it shares between
    // its views, see WebEngineModule); its sandbox cannot run as root.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        engineFlags = AppStartup::withoutSandbox(engineFlags);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags);

    // The lock file is written and synced to disk while Qt connects to the display; the claim
    // proper (listening, or handing over to a running program) needs the application object.
    SingleInstance instance(DataFolder::path());
    std::thread locking([&instance] { instance.lockAhead(); });

    QApplication app(argc, argv);
    AppStartup::describeApplication();
    AppStartup::limitPaintHelpers();
    AppStartup::loadQtTranslations();
    AppIdentity::applyDesktopName();
    Appearance::apply(app);
    Accessibility::nameScrollBars();
    Accessibility::installKeyboardConventions();
    DesktopOpener::install();

    locking.join();
    if (instance.claim() == SingleInstance::Role::Secondary)
        return 0; // the running program brings its window forward instead

    AppStartup::applicationWillFinishLaunching();
    AppStartup::quitOnTerminationSignals();

    // The long-lived objects, made once and shared by both windows until the process ends.
    Updater updater;
    AppState state;
    NotesStore notes(QStringLiteral("notes.json"));
    DBStore databases(QStringLiteral("db-instances.json"));
    StatusPagesStore statusPages(QStringLiteral("status-pages.json"));

    // The wiring every window shares: the state objects and every tool's content, for both the
    // main window's container and the panel's.
    ShellServices services{&state, &statusPages, &UserDefaults::shared(), &updater};
    StationStore *stations = state.stationStore();
    const QList<AppStartup::Document> documents{
        {QStringLiteral("stations.json"), [stations] { return stations->saveFailure(); }, [stations] { stations->save(); },
         [stations](const QStringList &folders) { return stations->keepUnsavedCopy(folders); }},
        {QStringLiteral("notes.json"), [&notes] { return notes.saveFailure(); }, [&notes] { notes.save(); },
         [&notes](const QStringList &folders) { return notes.keepUnsavedCopy(folders); }},
        {QStringLiteral("db-instances.json"), [&databases] { return databases.saveFailure(); },
         [&databases] { databases.saveInstances(); },
         [&databases](const QStringList &folders) { return databases.keepUnsavedCopy(folders); }},
        {QStringLiteral("status-pages.json"), [&statusPages] { return statusPages.saveFailure(); },
         [&statusPages] { statusPages.save(); },
         [&statusPages](const QStringList &folders) { return statusPages.keepUnsavedCopy(folders); }},
    };
    services.retryFailedSaves = [&documents] {
        NoteEditor::flushAllPendingSaves();
        return AppStartup::retryFailedSaves(documents);
    };
    AppDelegate::registerStatusBar(services);
    registerDashboardViews(services.tabs);
    registerNotesViews(services.tabs, &notes);
    registerTerminalViews(services.tabs);
    registerDatabaseViews(services.tabs, &databases);
    registerExplorerViews(services.tabs);
    registerStatusPageViews(services.tabs);
    AppDelegate delegate(std::move(services));
    delegate.setSweep(&WebKitSweep::reapOrphanWebKitProcesses);
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &AppDelegate::handleReopen);
    // While the quit waits for Git writes, a later launch waits for this process to go instead
    // of asking it for a window.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::setQuitting);
    QObject::connect(&instance, &SingleInstance::laterLaunchWaits, &app,
                     [] { APPLOG_INFO(QStringLiteral("A later launch waits for this one to quit")); });
    delegate.applicationDidFinishLaunching();
    // What no window needs to come up: done once the first window is up (the icons' files are
    // read and decoded only then).
    AppStartup::afterFirstExpose(&AppIdentity::applyWindowIcon);

    const int status = app.exec();
    AppStartup::finishChangingRuns([&state] { return state.changingRuns(); });
    // A quit that asked nothing (a signal): one more try all the same; what still cannot be
    // saved is kept where it can be written, the home folder first, so that nothing is lost.
    AppStartup::retryFailedSaves(documents);
    AppStartup::keepUnsavedCopies(documents, {QDir::homePath(), QStringLiteral("/var/tmp"), QDir::tempPath()});
    AppStartup::reportUnsavedDocuments({state.stationStore()->saveFailure(), notes.saveFailure(),
                                        databases.saveFailure(), statusPages.saveFailure()});
    AppStartup::finishLaunchLog();
    return status;
}
