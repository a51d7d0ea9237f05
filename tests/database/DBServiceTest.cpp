#include "FakeSqlcmd.h"
#include "PgTestServer.h"

#include "database/DBService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void runAndWait(DBService &service, const QString &sql, const DBInstance &p)
{
    const QFuture<void> done = service.run(sql, p);
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 20000));
}

} // namespace

TEST(DBService, RunPublishesOutcomes)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    DBService service;
    const DBInstance p = server.profile();

    runAndWait(service, QStringLiteral("SELECT nope"), p);
    EXPECT_FALSE(service.running());
    EXPECT_EQ(service.lastError(), QStringLiteral("Error en la consulta: column \"nope\" does not exist"));
    EXPECT_FALSE(service.lastResult());

    // Blank text: nothing is published, no client is asked.
    int changes = 0;
    QObject::connect(&service, &DBService::runningChanged, [&] { ++changes; });
    runAndWait(service, QStringLiteral(" \n\t "), p);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(service.lastError());

    // A successful run clears the error when it starts and keeps nothing else meanwhile.
    service.run(QStringLiteral("SELECT 1 AS one\n"), p);
    EXPECT_TRUE(service.running());
    EXPECT_FALSE(service.lastError());
    ASSERT_TRUE(waitUntil([&] { return !service.running(); }));
    ASSERT_TRUE(service.lastResult());
    EXPECT_EQ(service.lastResult()->columns, QStringList{QStringLiteral("one")});

    // The previous result stays while the next run is under way, and goes when it fails.
    const QFuture<void> failing = service.run(QStringLiteral("SELECT 1/0"), p);
    EXPECT_TRUE(service.lastResult());
    ASSERT_TRUE(waitUntil([&] { return failing.isFinished(); }));
    EXPECT_FALSE(service.lastResult());
    EXPECT_EQ(service.lastError(), QStringLiteral("Error en la consulta: division by zero"));
}

TEST(DBService, CancelWithNothingRunning)
{
    DBService service;
    service.cancel();
    EXPECT_FALSE(service.running());
    EXPECT_EQ(service.lastError(), QStringLiteral("Cancelado por el usuario"));
}

TEST(DBService, CancelTerminatesTheSqlServerTool)
{
    FakeSqlcmd tool;
    tool.sleepAfterOutput(30);
    DBService service(DBService::Options{{}, tool.config()});
    const QFuture<void> done = service.run(QStringLiteral("SELECT 1"), mssqlProfile());
    EXPECT_TRUE(service.liveProcess());
    ASSERT_TRUE(waitUntil([&] { return tool.sleeping(); }));

    service.cancel();
    EXPECT_FALSE(service.running());
    EXPECT_EQ(service.lastError(), QStringLiteral("Cancelado por el usuario"));
    EXPECT_FALSE(service.liveProcess());
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 10000));
    EXPECT_EQ(service.lastError(), QStringLiteral("Error en la consulta: sqlcmd exit 15"));
}

TEST(DBService, OverlappingRunKeepsItsOwnHandle)
{
    FakeSqlcmd tool;
    DBService service(DBService::Options{{}, tool.config()});
    // The quick run ends first and must not drop the waiting run's process, or the cancel
    // below could no longer reach it.
    const QFuture<void> quick = service.run(QStringLiteral("SELECT 1"), mssqlProfile());
    const QFuture<void> waiting = service.run(QStringLiteral("WAITFOR DELAY '00:01'"), mssqlProfile());
    const auto handle = service.liveProcess();
    ASSERT_TRUE(waitUntil([&] { return quick.isFinished() && tool.sleeping(); }));
    EXPECT_EQ(service.liveProcess(), handle);
    service.cancel();
    ASSERT_TRUE(waitUntil([&] { return waiting.isFinished(); }, 10000));
    EXPECT_EQ(service.lastError(), QStringLiteral("Error en la consulta: sqlcmd exit 15"));
}

// 200,000 rows (25 MB), then the next statement's error after the set's count, with exit
// status 0. The event loop keeps turning while the tool runs, and what reaches the main thread
// is a short text (a label laying out 25 MB of it would hold the window for tens of seconds).
TEST(DBService, ALargeFailingSqlServerBatchLeavesTheMainThreadFree)
{
    FakeSqlcmd tool;
    tool.reply("id\x07name\n--\x07----\n", "", 0);
    const QByteArray error = "Msg 8134, Level 16, State 1, Server db01, Line 1\nDivide by zero error encountered.";
    tool.repeatAfterOutput("123456\x07" + QByteArray(118, 'n'), 200000, "\n(200000 rows affected)\n" + error + '\n');
    DBService service(DBService::Options{{}, tool.config(60000)});

    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start();
    int turnsWhileRunning = -1;
    QObject::connect(&service, &DBService::runningChanged, [&] {
        if (!service.running())
            turnsWhileRunning = turns;
    });
    const QFuture<void> done = service.run(QStringLiteral("SELECT * FROM big; SELECT 1/0"), mssqlProfile());
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 60000));
    EXPECT_GT(turnsWhileRunning, 10);

    ASSERT_TRUE(service.lastError());
    const QString &text = *service.lastError();
    EXPECT_LT(text.size(), 64 * 1024);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error en la consulta: id\tname\n--\t----\n123456\tnnn"))) << text.left(80).toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromLatin1(error))) << text.right(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("líneas omitidas")));
    EXPECT_FALSE(text.contains(u'\x07'));
    EXPECT_FALSE(service.lastResult());
}

TEST(DBService, CancelStopsAPostgresStatementOnTheServer)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    DBService service;
    const QString marker = QStringLiteral("svc-") + makeInstanceId();
    const QFuture<void> done = service.run(QStringLiteral("SELECT pg_sleep(30), '%1'").arg(marker), server.profile());

    PostgresClient observer;
    const QString active = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                                          "'%''%1''%' AND pid <> pg_backend_pid()").arg(marker);
    ASSERT_TRUE(waitUntil([&] {
        const auto r = awaitResult(observer.query(server.profile(), active));
        return r.ok() && r.value().rows.value(0).value(0) == QLatin1String("1");
    }, 15000));

    service.cancel();
    EXPECT_EQ(service.lastError(), QStringLiteral("Cancelado por el usuario"));
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 10000));
    EXPECT_EQ(service.lastError(), QStringLiteral("Error en la consulta: canceling statement due to user request"));
    EXPECT_FALSE(service.lastResult());
}

TEST(DBService, MissingToolFailsListingsAndRuns)
{
    MSSQLClient::Config noTool;
    noTool.toolPaths = {QStringLiteral("/nonexistent/sqlcmd")};
    DBService service(DBService::Options{{}, noTool});
    // The failure may come back before listDatabases() has returned, so the mark is followed
    // through its announcements: set, then cleared.
    QList<bool> marked;
    QObject::connect(&service, &DBService::loadingDatabasesForChanged,
                     [&] { marked.append(service.loadingDatabasesFor().contains(QStringLiteral("m1"))); });
    const auto r = awaitResult(service.listDatabases(mssqlProfile()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().queryError()->kind(), DBQueryError::Kind::toolNotInstalled);
    EXPECT_EQ(marked, (QList<bool>{true, false}));

    // Without a tool a run publishes no process and fails with the install hint.
    const QFuture<void> done = service.run(QStringLiteral("SELECT 1"), mssqlProfile());
    EXPECT_FALSE(service.liveProcess());
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    EXPECT_TRUE(service.lastError()->startsWith(QStringLiteral("sqlcmd no está instalado.\n\nInstalalo con:")));
}

TEST(DBService, ReleasedServiceStillPublishesItsRun)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    auto service = DBService::create();
    QPointer<DBService> watched = service.get();
    QString published;
    QObject::connect(service.get(), &DBService::lastResultChanged, [&] {
        published = watched->lastResult()->rows.value(0).value(1);
    });
    const QFuture<void> done = service->run(QStringLiteral("SELECT pg_sleep(0.3), 'late'"), server.profile());
    QPointer<QThread> thread = service->postgres().workerThread();
    service.reset();
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(published, QStringLiteral("late"));
    EXPECT_TRUE(waitUntil([&] { return watched.isNull() && thread.isNull(); }));
}

// Run only as the child of the test below: a request still queued when the program ends holds
// the service's last reference, and the application object drops it while it goes.
TEST(DBService, ChildEndsWithAQueuedRequestHoldingTheService)
{
    if (!qEnvironmentVariableIsSet("CORVENMOOR_DBSERVICE_CHILD"))
        GTEST_SKIP() << "run by DBService.AProgramEndingWithARequestQueuedEndsWhole";
    auto service = DBService::create();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [service = std::move(service)] {}, Qt::QueuedConnection);
}

TEST(DBService, AProgramEndingWithARequestQueuedEndsWhole)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVENMOOR_DBSERVICE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DBService.ChildEndsWithAQueuedRequestHoldingTheService")});
    ASSERT_TRUE(child.waitForStarted());
    // A generous bound that only a hang reaches: the child ends in a fraction of a second.
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the program hung while ending";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}
