#include "app/AppStartup.h"
#include "app/views/AppDelegate.h"
#include "app/views/AppIdentity.h"
#include "common/DataFolder.h"
#include "database/DBStore.h"
#include "database/views/DatabaseRegistration.h"
#include "explorer/views/ExplorerRegistration.h"
#include "git/views/DashboardRegistration.h"
#include "git/AppState.h"
#include "notes/NotesStore.h"
#include "notes/views/NotesRegistration.h"
#include "platform/SingleInstance.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"
#include "statuspages/WebKitSweep.h"
#include "statuspages/views/StatusPagesRegistration.h"
#include "terminal/views/TerminalRegistration.h"
#include "ui/Appearance.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char **argv)
{
    // The tray panel can only be placed and raised reliably under X11: on a Wayland session
    // that also offers X11, run there unless the user chose a platform.
    bool platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc && !platformChosen; ++i)
        platformChosen = qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0;
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" && qEnvironmentVariableIsSet("DISPLAY") && !platformChosen)
        qputenv("QT_QPA_PLATFORM", "xcb");

    // The web engine shares GL contexts between the status pages' views, and its sandbox cannot
    // run as root, where Chromium refuses to start with it on.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    QApplication app(argc, argv);
    AppStartup::describeApplication();
    AppStartup::loadQtTranslations();
    AppIdentity::apply();
    Appearance::apply(app);

    SingleInstance instance(DataFolder::path());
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
    delegate.applicationDidFinishLaunching();

    const int status = app.exec();
    AppStartup::finishLaunchLog();
    return status;
}
