// A 5,000-row, 10-column SELECT through PostgresClient (connect, query, cell texts, close)
// against the same query through `psql -A -t` on the same server. Prints both medians and
// their ratio (goal: at most 1.5).
//
//   bench_postgres_select [rounds = 15]
//
// Uses the cluster named by CORVENMOOR_PG_INFO (the test fixture's info file) when set,
// otherwise starts a throwaway cluster with the tests' script and stops it at the end.

#include "database/PostgresClient.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using bench::median;

namespace {

const char *const kSql = "SELECT g, g * 2::int8, g::text, md5(g::text), timestamp '2024-03-05 14:07:09.123' + g * interval '1 s', "
                         "g::float8 / 3, g % 2 = 0, g::numeric / 7, 'row ' || g, "
                         "md5(g::text)::uuid FROM generate_series(1, 5000) g";

QString script()
{
    return QStringLiteral(CORVENMOOR_PG_CLUSTER_SCRIPT);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    QString info = qEnvironmentVariable("CORVENMOOR_PG_INFO");
    bool ownCluster = false;
    if (info.isEmpty() || !QFile::exists(info)) {
        info = QDir::tempPath() + QStringLiteral("/corvenmoor-bench-pg.info");
        if (QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("start"), info}) != 0) {
            std::fprintf(stderr, "could not start PostgreSQL\n");
            return 1;
        }
        ownCluster = true;
    }
    int port = 0;
    QFile f(info);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("PGTEST_PORT="))
                port = line.mid(12).toInt();
        }
    }

    DBInstance profile;
    profile.id = QStringLiteral("bench");
    profile.engine = DBInstance::Engine::postgres;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.database = QStringLiteral("postgres");
    profile.username = QStringLiteral("postgres");
    profile.sslMode = QStringLiteral("disable");

    PostgresClient client;
    std::vector<double> ours, psql;
    for (int i = 0; i < rounds + 1; ++i) {
        QElapsedTimer t;
        t.start();
        auto future = client.query(profile, QString::fromLatin1(kSql));
        QEventLoop loop;
        while (!future.isFinished())
            loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double ms = t.nsecsElapsed() / 1e6;
        const auto r = future.result();
        if (!r.ok() || r.value().rowCount != 5000) {
            std::fprintf(stderr, "query failed: %s\n", r.ok() ? "row count" : qPrintable(r.failure().description()));
            return 1;
        }
        if (i > 0) // the first round also starts the client's thread
            ours.push_back(ms);

        // Same terms as the client: no TLS (the cluster offers it, and psql would take it)
        // and no ~/.psqlrc.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("disable"));
        p.setProcessEnvironment(env);
        t.restart();
        p.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
                {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                 QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
                 QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-c"), QString::fromLatin1(kSql)});
        p.waitForFinished(-1);
        p.readAllStandardOutput();
        if (i > 0)
            psql.push_back(t.nsecsElapsed() / 1e6);
    }

    const double a = median(ours), b = median(psql);
    std::printf("PostgresClient: %.2f ms   psql -A -t: %.2f ms   ratio: %.2f (goal <= 1.5)\n", a, b, a / b);

    if (ownCluster)
        QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("stop"), info});
    return 0;
}
