// The dashboard with a station of 1,000 one-commit repositories (real git), each figure side by
// side with its anchor measured in the same run:
//   - the longest main-thread stall while switching to the station and scanning it the first
//     time, and while switching back to it later (its list cached): goal 100 ms at most;
//   - listing all its rows once they are published (switching back to the cached station, up to
//     the rows painted; main-thread CPU, median of 7) against a QListView painting the same
//     names from a QStringListModel: goal 1.5 times the anchor at most.
//
//   bench_dashboard [count = 1000] [quick]   (quick: statuses made up in place of git's, to look
//                                             at the view alone)
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a temporary home.

#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/RepoListView.h"
#include "ViewBenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using bench::median;

namespace {

void report(const char *what, double value, const char *unit, const char *goal)
{
    std::printf("%-62s %10.2f %-3s %s\n", what, value, unit, goal);
}

// `count` clones of one repository with one commit, named r0000..., under `folder`.
bool makeRepositories(const QString &folder, int count, bool foldersOnly)
{
    const QString script = foldersOnly ? QStringLiteral("cd \"$1\" && for i in $(seq -w 0 $(($2 - 1))); do mkdir r$i; done")
                                       : QStringLiteral(
        "set -e; cd \"$1\"; mkdir t; cd t; git init -q -b main; echo x > readme.txt; git add readme.txt;"
        " git -c user.name=b -c user.email=b@b commit -q -m one; cd ..;"
        " for i in $(seq -w 0 $(($2 - 1))); do cp -r t r$i; done; rm -rf t");
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), folder, QString::number(count)});
    return sh.waitForFinished(600000) && sh.exitCode() == 0;
}

// The longest gap between the beats of a 5 ms timer while `running` holds: the longest time the
// main thread did not get back to its event loop.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = bench::wallMs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    double measure(const std::function<void()> &start, const std::function<bool()> &done)
    {
        m_longest = 0;
        m_last = bench::wallMs();
        m_timer.start();
        start();
        const double deadline = bench::wallMs() + 300000;
        while (!done() && bench::wallMs() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        bench::settle();
        m_timer.stop();
        // The beat itself is not a stall.
        return std::max(0.0, std::max(m_longest, bench::wallMs() - m_last) - 5.0);
    }

private:
    QTimer m_timer;
    double m_longest = 0;
    double m_last = 0;
};

} // namespace

int main(int argc, char **argv)
{
    bench::Application application(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const bool quick = argc > 2 && QByteArray(argv[2]) == "quick";
    const QString folder = application.home() + QStringLiteral("/src");
    QDir().mkpath(folder);
    if (!makeRepositories(folder, count, quick)) {
        std::printf("dashboard: could not make the repositories\n");
        return 1;
    }

    AppState::Services services;
    if (quick) {
        services.scanRepos = [](const QString &watched, const QSet<QString> &) {
            QStringList paths;
            for (const QString &name : QDir(watched).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                paths << watched + QLatin1Char('/') + name;
            return paths;
        };
        services.status = [](const QString &path, const QString &) {
            RepoInfo repo;
            repo.path = path;
            repo.name = path.section(QLatin1Char('/'), -1);
            repo.branch = QStringLiteral("main");
            return repo;
        };
    }
    auto *store = new StationStore();
    const QString small = store->activeStation().id;
    const QString big = store->createStation(QStringLiteral("Grande")).id;
    store->addWatchedFolder(folder);
    store->switchStation(small);
    std::unique_ptr<AppState> state = quick ? std::make_unique<AppState>(services, store) : std::make_unique<AppState>(store);
    AppState &app = *state;
    RepoListView view(&app);
    view.resize(1000, 700);
    view.show();
    bench::settle();

    // The area the rows are listed in, painted as the anchor's list is.
    QWidget *listArea = view.findChild<QWidget *>(QStringLiteral("repoList"))->parentWidget();
    StallMeter meter;
    auto listed = [&] { return !app.loading() && app.repos().size() == count && view.listedCount() == count; };
    // The first switch scans the station: every status comes back while the list fills.
    const double firstStall = meter.measure([&] { app.switchStation(big); }, listed);
    if (!listed()) {
        std::printf("dashboard: the station was not listed (%lld of %d)\n", qint64(app.repos().size()), count);
        return 1;
    }
    std::vector<double> backStalls, lists, anchors;
    QStringList names;
    for (const RepoInfo &repo : app.repos())
        names << repo.name;

    QListView anchorView;
    QStringListModel anchorModel;
    anchorView.setModel(&anchorModel);
    anchorView.resize(listArea->size());
    anchorView.show();
    bench::settle();

    for (int round = 0; round < 7; ++round) {
        // Away and back: the list comes from the station's cache at once, then a rescan.
        app.switchStation(small);
        meter.measure([] {}, [&] { return !app.loading(); });
        backStalls.push_back(meter.measure([&] { app.switchStation(big); }, listed));
        app.switchStation(small);
        meter.measure([] {}, [&] { return !app.loading(); });
        // Up to the rows painted; the rescan the switch starts is left to the stall figure.
        const double start = bench::threadCpuMs();
        app.switchStation(big);
        listArea->repaint();
        lists.push_back(bench::threadCpuMs() - start);
        meter.measure([] {}, listed);

        anchorModel.setStringList({});
        bench::settle();
        const double anchorStart = bench::threadCpuMs();
        anchorModel.setStringList(names);
        anchorView.repaint();
        anchors.push_back(bench::threadCpuMs() - anchorStart);
    }
    std::printf("dashboard: a station of %d %s\n", count, quick ? "folders with made-up statuses" : "one-commit repositories");
    report("longest main-thread stall: first switch and scan", firstStall, "ms", "goal: 100 ms at most");
    report("longest main-thread stall: switch back and rescan (worst of 7)",
           *std::max_element(backStalls.begin(), backStalls.end()), "ms", "goal: 100 ms at most");
    // The same switches without the dashboard: what the application state and its store do
    // alone (saving the stations, starting the rescan), so the view's own part shows apart.
    const int madeRows = int(view.rows().size());
    const int listedRows = view.listedCount();
    view.hide();
    view.setParent(nullptr);
    QObject::disconnect(&app, nullptr, &view, nullptr);
    QObject::disconnect(store, nullptr, &view, nullptr);
    std::vector<double> alone;
    for (int round = 0; round < 7; ++round) {
        app.switchStation(small);
        meter.measure([] {}, [&] { return !app.loading(); });
        const double start = bench::threadCpuMs();
        app.switchStation(big);
        alone.push_back(bench::threadCpuMs() - start);
        meter.measure([] {}, [&] { return !app.loading(); });
    }
    const double list = median(lists);
    const double anchor = median(anchors);
    const double stateAlone = median(alone);
    std::printf("dashboard: rows made %d of %d listed\n", madeRows, listedRows);
    report("listing all rows once published (median of 7)", list, "ms", "");
    report("  of which the application state's switch alone", stateAlone, "ms", "");
    report("  anchor: QListView over QStringListModel, same names", anchor, "ms", "");
    report("  ratio, whole switch", anchor > 0 ? list / anchor : 0, "x", "goal: 1.5 at most");
    report("  ratio, the dashboard's own part", anchor > 0 ? (list - stateAlone) / anchor : 0, "x", "goal: 1.5 at most");
    return 0;
}
