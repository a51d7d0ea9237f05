// A 100,000-row, 20-column PostgreSQL SELECT shown in the result grid of a database view (its
// first 5,000 rows: connect, query, cell texts, close, the result published, the previous one
// released and the grid painted) against `psql -A -t` printing the same SELECT with LIMIT 5000
// on the same server. Also the client alone (PostgresClient, no view). Prints the medians and
// the ratios to psql, the grid's beside its goal; exits non-zero when it could not measure.
//
//   bench_postgres_select [rounds = 21]
//
// Uses the cluster named by CORVENMOOR_PG_INFO (the test fixture's info file) when set,
// otherwise starts a throwaway cluster with the tests' script and stops it at the end. Runs on
// the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a temporary home.

#include "database/PostgresClient.h"
#include "database/views/ResultGridView.h"
#include "ViewBenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using bench::median;

namespace {

// Twenty columns of the kinds a table holds: integers, texts, instants, floating point,
// booleans, numerics, UUIDs, JSON and NULLs.
const char *const kSelect =
    "SELECT g AS id, g * 2::int8 AS big, (g % 100)::int2 AS small, g::text AS label, md5(g::text) AS hash, "
    "timestamp '2024-03-05 14:07:09.123' + g * interval '1 s' AS at, "
    "timestamptz '2024-03-05 14:07:09.123+00' + g * interval '1 min' AS at_tz, date '2024-01-01' + g % 365 AS day, "
    "g::float8 / 3 AS ratio, (g % 1000)::float4 / 8 AS share, g % 2 = 0 AS even, g::numeric / 7 AS amount, "
    "(g % 10000)::numeric(12,2) AS price, 'row ' || g AS note, md5(g::text)::uuid AS uid, "
    "('{\"n\": ' || g || '}')::jsonb AS doc, CASE WHEN g % 3 = 0 THEN NULL ELSE g END AS maybe, "
    "repeat('x', g % 40)::varchar AS pad, g % 7 = 0 AS flag, g - 50000 AS delta "
    "FROM generate_series(1, 100000) g";

QString script()
{
    return QStringLiteral(CORVENMOOR_PG_CLUSTER_SCRIPT);
}

// Counts the paint events of one widget.
struct PaintCounter : QObject {
    int count = 0;
    QPointer<QWidget> watched;
    void watch(QWidget *widget)
    {
        count = 0;
        if (watched != widget) {
            if (watched)
                watched->removeEventFilter(this);
            watched = widget;
            widget->installEventFilter(this);
        }
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

int fail(const char *what, const QString &detail = {})
{
    std::printf("postgres select: could not measure: %s %s\n", what, qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    bench::Application app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;

    QString info = qEnvironmentVariable("CORVENMOOR_PG_INFO");
    bool ownCluster = false;
    if (info.isEmpty() || !QFile::exists(info)) {
        info = QDir::tempPath() + QStringLiteral("/corvenmoor-bench-pg.info");
        if (QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("start"), info}) != 0)
            return fail("PostgreSQL did not start");
        ownCluster = true;
    }
    struct StopCluster {
        bool own;
        QString info;
        ~StopCluster()
        {
            if (own)
                QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("stop"), info});
        }
    } stop{ownCluster, info};
    int port = 0;
    QFile f(info);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("PGTEST_PORT="))
                port = line.mid(12).toInt();
        }
    }
    if (port <= 0)
        return fail("no port in", info);

    DBInstance profile;
    profile.id = QStringLiteral("bench");
    profile.name = QStringLiteral("Bench");
    profile.engine = DBInstance::Engine::postgres;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.username = QStringLiteral("postgres");
    profile.sslMode = QStringLiteral("disable");
    // No database: the server's default, and no schema read to race with the runs.

    DBStore store(QStringLiteral("bench-select-profiles.json"));
    store.addInstance(profile);
    auto view = bench::shownDBView(&store);
    PostgresClient client;

    const QString sql = QString::fromLatin1(kSelect);
    QString problem;

    // The grid: from the run asked for to its result painted once (the window's update after
    // the result, as the program paints it), the previous result replaced.
    PaintCounter gridPaints;
    auto runInGrid = [&]() -> double {
        gridPaints.watch(view->resultGrid()->viewport());
        QElapsedTimer t;
        t.start();
        view->runQuery(sql);
        while (view->service().running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps until the outcome comes
        auto *shown = qobject_cast<ResultGridView *>(view->resultBody());
        if (!shown) {
            problem = QStringLiteral("the result was not shown: ") + view->service().lastError().value_or(QString());
            return -1;
        }
        while (gridPaints.count == 0 && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = t.nsecsElapsed() / 1e6;
        if (gridPaints.count == 0 || shown->model()->rowCount() != 5000) {
            problem = QStringLiteral("the grid did not show 5,000 rows");
            return -1;
        }
        bench::settle();
        return ms;
    };
    // The client alone, without a view.
    auto runAlone = [&]() -> double {
        QElapsedTimer t;
        t.start();
        auto future = client.query(profile, sql);
        QFutureWatcher<DBExpected<QueryResult>> watcher; // its signal wakes the loop below
        watcher.setFuture(future);
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = t.nsecsElapsed() / 1e6;
        const auto r = future.result();
        if (!r.ok() || r.value().rowCount != 5000) {
            problem = QStringLiteral("the client's query failed: ")
                + (r.ok() ? QStringLiteral("row count") : r.failure().description());
            return -1;
        }
        return ms;
    };
    // Same terms as the client: no TLS (the cluster offers it, and psql would take it) and no
    // ~/.psqlrc.
    auto runPsql = [&]() -> double {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("disable"));
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
                {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                 QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-X"), QStringLiteral("-A"),
                 QStringLiteral("-t"), QStringLiteral("-c"), sql + QStringLiteral(" LIMIT 5000")});
        p.waitForFinished(-1);
        const QByteArray printed = p.readAllStandardOutput();
        const double ms = t.nsecsElapsed() / 1e6;
        if (p.exitCode() != 0 || printed.count('\n') != 5000) {
            problem = QStringLiteral("psql failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
            return -1;
        }
        return ms;
    };

    std::vector<double> grid, alone, psql;
    for (int i = 0; i < rounds + 1; ++i) {
        // Each in turn first and last, so that none always follows the same one (a plain read
        // leaves the server finishing rows nobody reads for a moment).
        double g = 0, a = 0, b = 0;
        if (i % 2 == 0) {
            g = runInGrid();
            a = g < 0 ? -1 : runAlone();
            b = a < 0 ? -1 : runPsql();
        } else {
            b = runPsql();
            a = b < 0 ? -1 : runAlone();
            g = a < 0 ? -1 : runInGrid();
        }
        if (g < 0 || a < 0 || b < 0)
            return fail(qPrintable(problem));
        if (i > 0) { // the first round also starts the client's thread and warms the caches
            grid.push_back(g);
            alone.push_back(a);
            psql.push_back(b);
        }
    }

    const double g = median(grid), a = median(alone), b = median(psql);
    std::printf("%-58s %8.2f ms\n", "psql -A -t, LIMIT 5000 (median)", b);
    std::printf("%-58s %8.2f ms   %.2f × psql   goal: at most 1.1 ×\n", "100,000 × 20 SELECT shown in the grid (median)", g,
                g / b);
    std::printf("%-58s %8.2f ms   %.2f × psql\n", "  of which the client alone, no view (median)", a, a / b);
    return 0;
}
