// The program's quit path around the Git workspace, without windows: the application state
// lives on main's stack as in the program itself, `kill` quits through the event loop, the
// launch log is written to the data folder, and the quit ends the same way main() does.
//
//   quit_probe [--pull-all | --pull-each | --companion-pull] <watched folder>...
//
// Without an option a rescan of the watched folders is running when the quit comes (the
// program starts its first rescan when its panel appears, which needs a tray host). With one,
// once that rescan has listed the repositories they are pulled: by one bulk run, by one row
// action each, or by one companion action each.

#include "app/AppStartup.h"
#include "companion/ActionRequest.h"
#include "git/AppState.h"
#include "git/StationStore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const QString mode = !arguments.isEmpty() && arguments.first().startsWith(QStringLiteral("--"))
        ? arguments.takeFirst()
        : QString();
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--pull-all|--pull-each|--companion-pull] <watched folder>...\n", argv[0]);
        return 2;
    }
    AppStartup::describeApplication();
    AppStartup::applicationWillFinishLaunching();
    AppStartup::quitOnTerminationSignals();
    AppState state(new StationStore(QStringLiteral("stations.json")));
    for (const QString &folder : std::as_const(arguments))
        state.stationStore()->addWatchedFolder(folder);

    auto started = std::make_shared<bool>(false);
    QObject::connect(&state, &AppState::reposChanged, &state, [&state, mode, started] {
        if (mode.isEmpty() || *started || state.repos().isEmpty())
            return;
        *started = true;
        if (mode == QLatin1String("--pull-all")) {
            state.pullAll();
            return;
        }
        for (const RepoInfo &repo : state.repos()) {
            if (mode == QLatin1String("--pull-each"))
                state.pullRepo(repo.path);
            else
                state.handleAction(ActionRequest{ActionRequest::Kind::pullRepo, repo.path, {}, {}},
                                   [](bool, const std::optional<QString> &) {});
        }
    });
    state.refresh();

    const int status = app.exec();
    AppStartup::finishChangingRuns([&state] { return state.changingRuns(); });
    AppStartup::finishLaunchLog();
    return status;
}
