#include "app/AppStartup.h"
#include "app/views/MainWindow.h"
#include "common/DataFolder.h"
#include "platform/SingleInstance.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    AppStartup::describeApplication();

    SingleInstance instance(DataFolder::path());
    if (instance.claim() == SingleInstance::Role::Secondary)
        return 0; // the running program brings its window forward instead

    AppStartup::applicationWillFinishLaunching();
    AppStartup::quitOnTerminationSignals();

    MainWindow window;
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    AppStartup::applicationDidFinishLaunching();

    const int status = app.exec();
    AppStartup::finishLaunchLog();
    return status;
}
