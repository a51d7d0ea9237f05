// The program's quit path around the Git workspace, without windows: the application state
// lives on main's stack as in the program itself, `kill` quits through the event loop, and a
// rescan of the watched folder given as the argument is running when that happens (the
// program starts its first rescan when its panel appears, which needs a tray host).

#include "app/AppStartup.h"
#include "git/AppState.h"
#include "git/StationStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <watched folder>...\n", argv[0]);
        return 2;
    }
    AppStartup::quitOnTerminationSignals();
    AppState state(new StationStore(QStringLiteral("stations.json")));
    for (int i = 1; i < argc; ++i)
        state.stationStore()->addWatchedFolder(QString::fromLocal8Bit(argv[i]));
    state.refresh();
    return app.exec();
}
