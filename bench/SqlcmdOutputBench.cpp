// What a SQL Server run with a large output costs the window: a database view on screen runs a
// query against a stand-in for sqlcmd that prints a lot, and the main thread's ticks (every
// 5 ms) are watched from the start of the run until the outcome is shown. Printed per case:
// the run's wall time, the longest the main thread went without a tick, the time from the
// tool's end to the outcome painted on screen, and the peak growth of the process's resident
// memory (VmHWM after resetting it) over what it held before the run.
//
//   bench_sqlcmd_output [case names, several allowed = error25 rows300 rows1g stderr1g parser]
// Exits non-zero when it could not measure.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a temporary home.

#include "database/MSSQLClient.h"
#include "database/SqlcmdOutput.h"
#include "ViewBenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using bench::settle;
using bench::statusKiB;
using bench::wallMs;

namespace {

double realtimeMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Prints a header line, `count` copies of a row (to standard output, or standard error), a
// trailer, notes when it ended and exits with the given status.
class Tool {
public:
    Tool()
    {
        const QByteArray d = m_dir.path().toUtf8();
        QFile script(path());
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nd='" + d + "'\n"
                     "cat \"$d/head\"\n"
                     "if [ -f \"$d/stderr\" ]; then yes \"$(cat \"$d/row\")\" | head -n \"$(cat \"$d/count\")\" >&2\n"
                     "else yes \"$(cat \"$d/row\")\" | head -n \"$(cat \"$d/count\")\"; fi\n"
                     "cat \"$d/tail\"\n"
                     "date +%s%N > \"$d/ended\"\n"
                     "exit \"$(cat \"$d/code\")\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    QString path() const { return m_dir.path() + QStringLiteral("/sqlcmd"); }
    void prepare(const QByteArray &head, const QByteArray &row, qint64 count, const QByteArray &tail, int code,
                 bool onStandardError)
    {
        write("head", head);
        write("row", row);
        write("count", QByteArray::number(count));
        write("tail", tail);
        write("code", QByteArray::number(code));
        QFile::remove(m_dir.path() + QStringLiteral("/stderr"));
        if (onStandardError)
            write("stderr", "1");
        QFile::remove(m_dir.path() + QStringLiteral("/ended"));
    }
    // When the tool ended, in ms of the real-time clock, or -1.
    double endedMs() const
    {
        QFile f(m_dir.path() + QStringLiteral("/ended"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toDouble() / 1e6 : -1;
    }

private:
    void write(const char *name, const QByteArray &bytes)
    {
        QFile f(m_dir.path() + u'/' + QLatin1String(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QTemporaryDir m_dir;
};

struct Case {
    const char *name;
    const char *label;
    qint64 bytes;
    bool onStandardError;
    int code;
    QByteArray tail;
};

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// False when it could not measure: the run did not end, or did not end as the case does (an
// error for a status other than 0, rows otherwise).
bool runCase(DBView &view, Tool &tool, const Case &c)
{
    const QByteArray row = "1234567\x07" + QByteArray(119, 'r'); // 128 bytes with its line feed
    tool.prepare("id\x07name\n--\x07----\n", row, c.bytes / 128, c.tail, c.code, c.onStandardError);
    settle();
    resetPeak();
    const qint64 before = statusKiB("VmRSS");

    double lastTick = wallMs();
    double longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = wallMs();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    const double start = wallMs();
    view.runQuery(QStringLiteral("SELECT * FROM big"));
    const double deadline = start + 120000;
    while (view.service().running() && wallMs() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    settle();
    view.repaint(); // painted, not only laid out
    const double shown = realtimeMs();
    const double total = wallMs() - start;
    longestGap = std::max(longestGap, wallMs() - lastTick);
    ticker.stop();
    const qint64 peak = statusKiB("VmHWM");

    const auto &error = view.service().lastError();
    const auto &result = view.service().lastResult();
    const QString outcome = error ? QStringLiteral("error of %1 characters").arg(error->size())
        : result ? QStringLiteral("%1 rows, %2").arg(result->rowCount).arg(result->notice.value_or(QString()))
                 : QStringLiteral("nothing");
    std::printf("%s\n", c.label);
    std::printf("  %-44s %10.0f ms\n", "run, start to outcome shown", total);
    std::printf("  %-44s %10.1f ms  goal: the window answers (ticks every 5 ms)\n", "longest main-thread gap",
                longestGap);
    std::printf("  %-44s %10.1f ms  goal: under 2000 ms\n", "tool's end to outcome painted", shown - tool.endedMs());
    std::printf("  %-44s %10.1f MiB  goal: under 200 MiB\n", "peak resident growth", double(peak - before) / 1024);
    std::printf("  %-44s %10.1f MiB\n", "peak resident size of the process", double(peak) / 1024);
    std::printf("  %-44s %s\n", "outcome", qPrintable(outcome.left(110)));
    const bool measured = !view.service().running() && (c.code != 0 ? error.has_value() : result.has_value());
    if (!measured)
        std::printf("  could not measure: the run did not end as this case does\n");
    return measured;
}

// The parser alone, fed 256 MiB of rows from memory in the runner's 64 KiB reads.
void parserThroughput()
{
    QByteArray chunk;
    const QByteArray row = "1234567\x07" + QByteArray(119, 'r') + '\n';
    while (chunk.size() < 64 * 1024)
        chunk += row;
    const qint64 total = 256LL * 1024 * 1024;
    SqlcmdOutput output;
    output.addStandardOutput("id\x07name\n--\x07----\n");
    const double start = bench::threadCpuMs();
    for (qint64 fed = 0; fed < total; fed += chunk.size())
        output.addStandardOutput(chunk);
    output.finish();
    const double ms = bench::threadCpuMs() - start;
    std::printf("parser alone, 256 MiB of rows from memory\n  %-44s %10.0f MiB/s (CPU), %lld rows seen\n",
                "throughput", 256.0 / (ms / 1000), static_cast<long long>(output.rowsSeen()));
}

} // namespace

int main(int argc, char **argv)
{
    bench::Application application(argc, argv);
    Tool tool;
    DBStore store(QStringLiteral("bench-sqlcmd-profiles.json"));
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

    const qint64 MiB = 1024 * 1024;
    const QByteArray divideByZero = "Msg 8134, Level 16, State 1, Server db01, Line 1\nDivide by zero error encountered.\n";
    const Case cases[] = {
        // The tool runs with -b, so a statement that fails among its rows ends it with status 1.
        {"error25", "25 MiB of rows, then a Level 16 error (status 1)", 25 * MiB, false, 1, divideByZero},
        {"rows300", "300 MiB of rows (status 0)", 300 * MiB, false, 0, "\n(2457600 rows affected)\n"},
        {"rows1g", "1 GiB of rows (status 0)", 1024 * MiB, false, 0, "\n(8388608 rows affected)\n"},
        {"stderr1g", "1 GiB on standard error (status 1)", 1024 * MiB, true, 1, QByteArray()},
    };
    QList<QByteArray> chosen;
    for (int i = 1; i < argc; ++i)
        chosen << QByteArray(argv[i]);
    for (const Case &c : cases) {
        if ((chosen.isEmpty() || chosen.contains(c.name)) && !runCase(*view, tool, c))
            return 1;
    }
    if (chosen.isEmpty() || chosen.contains("parser"))
        parserThroughput();
    return 0;
}
