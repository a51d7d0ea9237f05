// The explorer entering a folder of many items (100,000 unless a count is given): the longest
// time the main thread cannot answer while the folder is read and shown, from the request until
// the listing is on screen, and how long until it is shown. The stall is the most main-thread
// CPU time spent between two ticks of a 1 ms timer (on a loaded machine the wall-clock gap also
// holds the time the thread waited for a core; it is printed beside it). Exits non-zero when it
// could not measure.

#include "BenchSupport.h"

#include "explorer/ExplorerState.h"
#include "explorer/views/ExplorerEntryList.h"
#include "explorer/views/ExplorerView.h"
#include "platform/UserDefaults.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Round {
    double longestStallMs = 0; // main-thread CPU time
    double longestGapMs = 0; // wall clock
    double shownAfterMs = 0;
    bool ok = false;
};

// Asks the view for `folder` from inside the event loop, so that every bit of main-thread work
// falls between two ticks, and runs the loop until `rows` rows are listed and a little after.
Round enter(ExplorerView &view, const QString &folder, int rows)
{
    Round round;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    double last = bench::wallMs();
    double lastCpu = bench::threadCpuMs();
    int ticks = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double now = bench::wallMs();
        const double cpu = bench::threadCpuMs();
        round.longestGapMs = std::max(round.longestGapMs, now - last);
        round.longestStallMs = std::max(round.longestStallMs, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
        ++ticks;
    });
    heartbeat.start();
    double asked = 0;
    QTimer::singleShot(5, [&] {
        asked = bench::wallMs();
        view.state()->enterFolder({FilePath::fromText(folder), true, 0});
    });
    QAbstractItemModel *model = view.entryList()->model();
    const double deadline = bench::wallMs() + 60000;
    while (bench::wallMs() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (asked > 0 && !view.state()->isListing() && model->rowCount() == rows) {
            round.shownAfterMs = bench::wallMs() - asked;
            round.ok = !view.state()->hasError();
            break;
        }
    }
    // What the listing queued (layout, painting) runs within the measured stretch too.
    const double settleUntil = bench::wallMs() + 100;
    while (bench::wallMs() < settleUntil)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    heartbeat.stop();
    round.ok = round.ok && ticks > 10;
    return round;
}

bool makeItems(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(folder) + "/item-" + QByteArray::number(i) + ".txt";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    UserDefaults::resetSharedForTesting(home.path() + QStringLiteral("/.config/bench.conf"));
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString big = home.path() + QStringLiteral("/big");
    const QString small = home.path() + QStringLiteral("/small");
    if (count <= 0 || !makeItems(big, count) || !makeItems(small, 3)) {
        std::fprintf(stderr, "could not lay out the folders\n");
        return 1;
    }

    UserDefaults::shared().setValue(ExplorerState::currentPathKey, small);
    ExplorerView view(UserDefaults::shared(), ExplorerState::defaultServices());
    view.resize(900, 700);
    view.show();

    std::vector<double> stalls;
    std::vector<double> gaps;
    std::vector<double> shown;
    std::vector<double> leaving;
    for (int i = 0; i < 5; ++i) {
        const Round into = enter(view, big, count);
        const Round back = enter(view, small, 3);
        if (!into.ok || !back.ok) {
            std::fprintf(stderr, "the listing of %d items was not shown\n", count);
            return 1;
        }
        stalls.push_back(into.longestStallMs);
        gaps.push_back(into.longestGapMs);
        leaving.push_back(back.longestStallMs);
        shown.push_back(into.shownAfterMs);
    }
    std::printf("explorer, %d items: longest main-thread stall %.1f ms CPU (median of 5, worst %.1f ms; "
                "wall-clock gap %.1f ms); listing shown after %.1f ms (median); leaving it: stall %.1f ms CPU\n",
                count, bench::median(stalls), *std::max_element(stalls.begin(), stalls.end()), bench::median(gaps),
                bench::median(shown), bench::median(leaving));
    return 0;
}
