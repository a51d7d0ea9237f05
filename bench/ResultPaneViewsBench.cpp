// What replacing a large result costs the main thread once a screen reader has read the grid:
// a database view shows a 5,000 × 20 result, a client reads N of its cells through the
// accessibility interfaces (which Qt creates and caches per cell), then the next query's
// result replaces it. Printed: the main thread's CPU time from the end of the read until the
// new result is shown and every leftover is gone, beside the goal of one frame.
//
//   bench_result_pane [cells read, several allowed = 0 2100 21000]
// Exits non-zero when it could not measure (a result was not shown).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a temporary home.
// Queries go to a stand-in for sqlcmd that prints a prepared result, so no server is needed.

#include "database/MSSQLClient.h"
#include "database/views/ResultGridView.h"
#include "ViewBenchSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

using bench::settle;
using bench::threadCpuMs;
using bench::wallMs;

namespace {

// sqlcmd's form of a 5,000 × 20 result: names, a rule, rows, the count.
QByteArray toolOutput(const char *tag)
{
    const char sep = char(MSSQLClient::separator);
    QByteArray out;
    for (int c = 0; c < 20; ++c)
        out += (c ? QByteArray(1, sep) : QByteArray()) + "col" + QByteArray::number(c);
    out += "\n";
    for (int c = 0; c < 20; ++c)
        out += (c ? QByteArray(1, sep) : QByteArray()) + "-----";
    out += "\n";
    for (int row = 0; row < 5000; ++row) {
        for (int c = 0; c < 20; ++c)
            out += (c ? QByteArray(1, sep) : QByteArray()) + tag + QByteArray::number(row * 20 + c);
        out += "\n";
    }
    out += "\n(5000 rows affected)\n";
    return out;
}

class Tool {
public:
    Tool()
    {
        QFile script(path());
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nexec cat '" + m_dir.path().toUtf8() + "/next.txt'\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    QString path() const { return m_dir.path() + QStringLiteral("/sqlcmd"); }
    void nextOutput(const QByteArray &bytes)
    {
        QFile next(m_dir.path() + QStringLiteral("/next.txt"));
        next.open(QIODevice::WriteOnly | QIODevice::Truncate);
        next.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

// Runs a query and waits until its result is shown; returns the main thread's CPU time for
// it, leaving out the wait for the tool (the main thread sleeps until the result is surely
// parsed, so the time is what the main thread spends on it, not on polling), or -1.
double runAndWait(DBView &view)
{
    double cpu = 0;
    double start = threadCpuMs();
    view.runQuery(QStringLiteral("select * from t"));
    cpu += threadCpuMs() - start;
    QThread::msleep(1500);
    start = threadCpuMs();
    const double deadline = wallMs() + 60000;
    while (view.service().running() && wallMs() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    settle();
    cpu += threadCpuMs() - start;
    return !view.service().running() && view.service().lastResult().has_value() ? cpu : -1;
}

ResultGridView *shownGrid(DBView &view)
{
    return qobject_cast<ResultGridView *>(view.resultBody());
}

// Reads `cells` cells row by row through the table's interface, as a screen reader does.
int readCells(ResultGridView *grid, int cells)
{
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    if (!table || !table->tableInterface())
        return 0;
    QAccessibleTableInterface *t = table->tableInterface();
    const int columns = t->columnCount();
    int read = 0;
    for (int row = 0; read < cells && row < t->rowCount(); ++row) {
        for (int column = 0; read < cells && column < columns; ++column) {
            if (QAccessibleInterface *cell = t->cellAt(row, column)) {
                (void)cell->text(QAccessible::Name);
                (void)cell->rect();
                ++read;
            }
        }
    }
    return read;
}

// False when it could not measure (a result was not shown).
bool benchReplace(int cells, bool print = true)
{
    Tool tool;
    DBStore store(QStringLiteral("bench-result-profiles.json"));
    DBInstance p;
    p.id = QStringLiteral("bench-mssql");
    p.name = QStringLiteral("Bench");
    p.engine = DBInstance::Engine::mssql;
    p.host = QStringLiteral("db01");
    p.username = QStringLiteral("sa");
    store.addInstance(p); // selects it; no database, so no schema is asked for
    DBService::Options options;
    options.mssql.toolPaths = {tool.path()};
    auto view = bench::shownDBView(&store, options);

    tool.nextOutput(toolOutput("a"));
    if (runAndWait(*view) < 0 || !shownGrid(*view)) {
        std::printf("result pane: the first result was not shown: %s\n",
                    qPrintable(view->service().lastError().value_or(QStringLiteral("no result"))));
        return false;
    }
    QAccessible::setActive(true);
    double start = threadCpuMs();
    const int read = readCells(shownGrid(*view), cells);
    const double reading = threadCpuMs() - start;
    tool.nextOutput(toolOutput("b"));

    const double cpu = runAndWait(*view);
    const bool shown = cpu >= 0;
    QAccessible::setActive(false);
    ResultGridView *grid = shownGrid(*view);
    // Row 0, column 1 (column 0 is the row number) holds the new result's first cell.
    if (!shown || !grid || grid->model()->index(0, 1).data().toString() != QLatin1String("b0")) {
        std::printf("result pane: the second result was not shown: %s\n",
                    qPrintable(view->service().lastError().value_or(QStringLiteral("another result"))));
        return false;
    }
    if (!print)
        return true;
    std::printf("%-64s %10.1f ms  goal: under 16 ms\n",
                qPrintable(QStringLiteral("result pane: next 5,000 × 20 result after %1 cells were read").arg(read)), cpu);
    std::printf("%-64s %10.1f ms\n", "result pane:   the client's reading of those cells", reading);
    std::vector<double> frames;
    for (int i = 0; i < 9; ++i) {
        const double start = threadCpuMs();
        grid->viewport()->repaint();
        frames.push_back(threadCpuMs() - start);
    }
    std::printf("%-64s %10.1f ms\n", "result pane:   of which painting the grid once (median of 9)",
                bench::median(frames));

    // Leaving the tab drops the view, and with it every interface the client had read.
    QAccessible::setActive(true);
    readCells(grid, cells);
    start = threadCpuMs();
    view.reset();
    settle();
    QAccessible::setActive(false);
    std::printf("%-64s %10.1f ms  goal: under 16 ms\n",
                qPrintable(QStringLiteral("result pane: closing the view after %1 cells were read").arg(read)),
                threadCpuMs() - start);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bench::Application application(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QByteArray(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {0, 2100, 21000};
    if (!benchReplace(0, false)) // warm-up: fonts, styles, the allocator's arenas
        return 1;
    for (int cells : counts) {
        if (!benchReplace(cells))
            return 1;
    }
    return 0;
}
