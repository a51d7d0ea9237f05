// What long cell texts cost the result grid's main thread: 60 rows, each with two cells of
// 1,000,000 characters, against the same result whose cells hold 100 characters. Printed:
// the result shown in the grid (set and painted once) and one wheel step (scrolled and
// painted), each as main-thread CPU time, median of several rounds, with the ratio of long
// to short beside its goal.
//
//   bench_result_grid_cells [characters of a long cell = 1000000]
// Exits non-zero when it could not measure.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a temporary home.

#include "database/views/ResultGridView.h"
#include "ViewBenchSupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdio>
#include <vector>

using bench::cpuOf;
using bench::median;

namespace {

QueryResult resultWith(int cellLength)
{
    QueryResult r;
    r.columns = {QStringLiteral("id"), QStringLiteral("body"), QStringLiteral("payload"), QStringLiteral("state")};
    QString text;
    text.reserve(cellLength);
    const QString words = QStringLiteral("lorem ipsum dolor sit amet, consectetur adipiscing elit ");
    while (text.size() < cellLength)
        text += words;
    text.truncate(cellLength);
    for (int row = 0; row < 60; ++row) {
        // Each cell its own text, as a result's cells are.
        QString body = text;
        body[0] = QChar(u'a' + row % 26);
        QString payload = text;
        payload[1] = QChar(u'A' + row % 26);
        r.rows.append({QString::number(row), body, payload, QStringLiteral("ok")});
    }
    r.rowCount = r.rows.size();
    return r;
}

struct Figures {
    double shown = 0;
    double wheel = 0;
    bool measured = false; // the grid showed the result and the wheel moved it
};

Figures measure(int cellLength)
{
    const QueryResult empty;
    const QueryResult result = resultWith(cellLength);
    ResultGridView grid(empty, 180, 24, 50);
    grid.resize(1000, 400);
    grid.show();
    bench::settle();

    std::vector<double> shown, wheel;
    bool measured = true;
    for (int round = 0; round < 5; ++round) {
        grid.setResult(empty);
        bench::settle();
        shown.push_back(cpuOf([&] {
            grid.setResult(result);
            grid.viewport()->repaint();
        }));
        measured = measured && grid.model()->rowCount() == 60;
        const int before = grid.verticalScrollBar()->value();
        for (int step = 0; step < 6; ++step) {
            const QPoint at(300, 200);
            wheel.push_back(cpuOf([&] {
                QWheelEvent event(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, step < 3 ? -120 : 120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(grid.viewport(), &event);
                grid.viewport()->repaint();
            }));
            if (step == 2)
                measured = measured && grid.verticalScrollBar()->value() != before;
        }
    }
    return {median(shown), median(wheel), measured};
}

} // namespace

int main(int argc, char **argv)
{
    bench::Application application(argc, argv);
    const int longLength = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    measure(100); // warm-up: fonts, styles, the allocator's arenas
    const Figures brief = measure(100);
    const Figures big = measure(longLength);
    if (!brief.measured || !big.measured) {
        std::printf("result grid: could not measure: the grid did not show the result or did not scroll\n");
        return 1;
    }
    std::printf("%-62s %10.1f ms\n", "result grid: 60 rows of 100-character cells shown", brief.shown);
    std::printf("%-62s %10.1f ms\n",
                qPrintable(QStringLiteral("result grid: 60 rows of %1-character cells shown").arg(longLength)), big.shown);
    std::printf("%-62s %10.1f ×   goal: at most 4 ×\n", "result grid:   long against short", big.shown / brief.shown);
    std::printf("%-62s %10.1f ms\n", "result grid: one wheel step over 100-character cells", brief.wheel);
    std::printf("%-62s %10.1f ms\n",
                qPrintable(QStringLiteral("result grid: one wheel step over %1-character cells").arg(longLength)),
                big.wheel);
    std::printf("%-62s %10.1f ×   goal: at most 4 ×\n", "result grid:   long against short", big.wheel / brief.wheel);
    return 0;
}
