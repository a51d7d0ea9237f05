/*
 * Exercises PostgresClient end to end against a real server. It covers cell text rendering, the
 * row cap and its notice, error and connection-failure texts, TLS modes, ignored ~/.pgpass and
 * ~/.postgresql files, injected host lookups, cancels and the worker thread's lifetime. Each
 * request returns a QFuture, and awaitResult spins the event loop until the future finishes, so
 * every test reads as sequential code. Tests that create objects first make a uniquely named
 * database with createDatabase, and tests that need the shared cluster begin with REQUIRE_PG.
 */
#include "FreePort.h"
#include "PgTestServer.h"

#include "database/Libpq.h"
#include "database/PostgresClient.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

DBExpected<QueryResult> run(PostgresClient &client, const DBInstance &p, const QString &sql)
{
    // When the future never finishes or carries no result, awaitResult returns a
    // default-constructed DBExpected instead of blocking.
    return awaitResult(client.query(p, sql));
}

QueryResult runOk(PostgresClient &client, const DBInstance &p, const QString &sql)
{
    // Records a non-fatal failure showing the SQL and the failure text. It then returns an empty
    // QueryResult, so the caller's later checks fail instead of reading a missing value.
    const auto r = run(client, p, sql);
    EXPECT_TRUE(r.ok()) << sql.toStdString() << " → " << (r.ok() ? "" : r.failure().description().toStdString());
    return r.ok() ? r.value() : QueryResult();
}

bool libpqMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // The process's memory map lists every mapped shared object by path, so this shows whether
    // libpq is loaded, independently of Libpq's own flag.
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libpq.so");
}

QString failureText(const DBExpected<QueryResult> &r)
{
    // Gives a single comparable string for both outcomes, so comparing it with an expected error
    // also catches a query that unexpectedly succeeded.
    return r.ok() ? QStringLiteral("<succeeded>") : r.failure().description();
}

} // namespace

TEST(PostgresClient, CellTextsFollowTheColumnType)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    const QString db = server.createDatabase();
    // An enum's OID is assigned when the type is created, so the expected text for the mood case
    // can only be completed once this test has run.
    server.psql(db, QStringLiteral("CREATE TYPE mood AS ENUM ('happy')"));
    PostgresClient client;

    const struct {
        const char *expression;
        QString text;
    } cases[] = {
        {"NULL::int", QStringLiteral("NULL")},
        {"'NULL'::text", QStringLiteral("NULL")},
        {"(-32768)::int2", QStringLiteral("-32768")},
        {"(-9223372036854775807)::int8", QStringLiteral("-9223372036854775807")},
        {"12.50::numeric", QStringLiteral("12.5")},
        {"(-0.000123)::numeric", QStringLiteral("-0.000123")},
        {"'NaN'::numeric", QStringLiteral("nan")},
        {"100::float8", QStringLiteral("100.0")},
        {"0.1::float4", QStringLiteral("0.10000000149011612")},
        {"1e-5::float8", QStringLiteral("1e-05")},
        {"'-Infinity'::float8", QStringLiteral("-inf")},
        {"true", QStringLiteral("true")},
        {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", QStringLiteral("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")},
        {"'2024-03-05'::date", QStringLiteral("2024-03-05T00:00:00.000Z")},
        {"'1999-12-31 23:59:59.9999'::timestamp", QStringLiteral("1999-12-31T23:59:59.999Z")},
        {"'2024-03-05 14:07:09.123'::timestamp", QStringLiteral("2024-03-05T14:07:09.123Z")},
        {"'2024-03-05 14:07:09.123+02'::timestamptz", QStringLiteral("2024-03-05T12:07:09.123Z")},
        {"'infinity'::timestamp", QStringLiteral("<TIMESTAMP>")},
        {"'\\x01ff'::bytea", QStringLiteral("<BYTEA>")},
        {"'1 day'::interval", QStringLiteral("<INTERVAL>")},
        {"'12:00'::time", QStringLiteral("<TIME>")},
        {"'{\"a\": [1, \"ñ\"]}'::jsonb", QStringLiteral("{\"a\": [1, \"ñ\"]}")},
        {"'x'::varchar(3)", QStringLiteral("x")},
        {"'ab'::char(4)", QStringLiteral("ab  ")},
        {"'happy'::mood", QStringLiteral("<UNKNOWN %1>")},
    };
    QStringList expressions;
    for (const auto &c : cases)
        expressions << QString::fromUtf8(c.expression);
    // Putting every expression in one SELECT gives one row whose cells follow the case order. The
    // cell count is checked before the loop indexes into the row.
    const QueryResult r = runOk(client, server.profile(db), QStringLiteral("SELECT ") + expressions.join(u", "));
    ASSERT_EQ(r.rows.size(), 1);
    // Run in the same database, because the regtype lookup of 'mood' only resolves where the type
    // was created.
    const QueryResult oid = runOk(client, server.profile(db), QStringLiteral("SELECT 'mood'::regtype::oid::int"));
    ASSERT_EQ(oid.rows.size(), 1);
    ASSERT_EQ(r.rows[0].size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        QString expected = cases[i].text;
        // Only the enum case contains '%'. If the OID came back as "16390", "<UNKNOWN %1>" would
        // become "<UNKNOWN 16390>".
        if (expected.contains(u'%'))
            expected = expected.arg(oid.rows[0][0]);
        EXPECT_EQ(r.rows[0][i], expected) << cases[i].expression;
    }
}

// A numeric the nearest double names exactly shows as that double; any other shows the
// server's own digits, so no cent is lost and no tiny amount reads as zero.
TEST(PostgresClient, NumericsADoubleCannotHoldShowTheServersDigits)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    PostgresClient client;
    const QString exact; // stands for "the server's own text of the value"
    const struct {
        const char *expression;
        QString text;
    } cases[] = {
        {"12345678901234567.89::numeric(20,2)", QStringLiteral("12345678901234567.89")},
        {"123456789012345678901234567890.123456789::numeric",
         QStringLiteral("123456789012345678901234567890.123456789")},
        {"(-98765432109876543210.000000001)::numeric", QStringLiteral("-98765432109876543210.000000001")},
        {"9007199254740993::numeric", QStringLiteral("9007199254740993")},
        {"0.30000000000000000444::numeric", QStringLiteral("0.30000000000000000444")},
        {"1e-400::numeric", exact},
        {"(-1.5e-400)::numeric", exact},
        {"1e400::numeric", exact},
        {"0.00000000000000000000001234567890123456789::numeric", exact},
        // Held by a double: shown as before.
        {"0.1::numeric", QStringLiteral("0.1")},
        {"100.000::numeric", QStringLiteral("100.0")},
        {"0.00::numeric", QStringLiteral("0.0")},
        {"9007199254740992::numeric", QStringLiteral("9007199254740992.0")},
        {"1e20::numeric", QStringLiteral("1e+20")},
        {"0.30000000000000004::numeric", QStringLiteral("0.30000000000000004")},
        {"(-12345.6789)::numeric", QStringLiteral("-12345.6789")},
        // Either side of the bounds where the double's text is written without making the double.
        {"0.0001234::numeric", QStringLiteral("0.0001234")},
        {"0.00001234::numeric", QStringLiteral("1.234e-05")},
        {"123456789012345.000::numeric", QStringLiteral("123456789012345.0")},
        {"1234567890123456::numeric", QStringLiteral("1234567890123456.0")},
        {"(-999999999999999)::numeric", QStringLiteral("-999999999999999.0")},
        {"'Infinity'::numeric", QStringLiteral("inf")},
    };
    QStringList expressions;
    for (const auto &c : cases)
        expressions << QString::fromUtf8(c.expression) << QStringLiteral("(%1)::text").arg(QString::fromUtf8(c.expression));
    const QueryResult r = runOk(client, server.profile(), QStringLiteral("SELECT ") + expressions.join(u", "));
    ASSERT_EQ(r.rows.size(), 1);
    // The check expects two cells per case; any other count would shift every pair.
    ASSERT_EQ(r.rows[0].size(), qsizetype(2 * std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString serverText = r.rows[0][2 * i + 1];
        // isNull, not isEmpty, separates the two kinds of expectation: the default-constructed
        // placeholder is null, while each literal text is not. For example, 9007199254740993 is
        // 2^53+1, which no double holds, so the server's digits are expected; 2^53 itself is exact
        // and shows as the double's "9007199254740992.0".
        EXPECT_EQ(r.rows[0][2 * i], cases[i].text.isNull() ? serverText : cases[i].text) << cases[i].expression;
    }
}

TEST(PostgresClient, RowCapAndNotice)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    const QString db = server.createDatabase();
    server.psql(db, QStringLiteral("CREATE TABLE t (n int)"));
    PostgresClient client;
    // This suffix is appended to the row count only when the server sends more rows than the cap
    // keeps.
    const QString truncated = QStringLiteral(" (truncado a 5000 — agregá LIMIT para filtrar)");
    const struct {
        const char *sql;
        QStringList columns;
        qint64 rows;
        QString notice;
    } cases[] = {
        {"SELECT 1", {QStringLiteral("?column?")}, 1, QStringLiteral("1 fila")},
        {"SELECT g AS n FROM generate_series(1, 5000) g", {QStringLiteral("n")}, 5000, QStringLiteral("5000 filas")},
        {"SELECT g AS n FROM generate_series(1, 5001) g", {QStringLiteral("n")}, 5000,
         QStringLiteral("5000 filas") + truncated},
        {"SELECT 1 AS n WHERE false", {}, 0, QStringLiteral("0 filas")},
        {"INSERT INTO t VALUES (1)", {}, 0, QStringLiteral("0 filas")},
    };
    // The case list brackets the cap: exactly 5000 rows carry no suffix, while 5001 keep 5000 rows
    // and gain it. An INSERT without RETURNING yields no columns and a "0 filas" notice.
    for (const auto &c : cases) {
        const QueryResult r = runOk(client, server.profile(db), QString::fromUtf8(c.sql));
        EXPECT_EQ(r.columns, c.columns) << c.sql;
        // rowCount is the number of rows kept, not the server's total, so the 5001-row case
        // expects 5000.
        EXPECT_EQ(r.rowCount, c.rows) << c.sql;
        EXPECT_EQ(r.rows.size(), c.rows) << c.sql;
        EXPECT_EQ(r.notice, c.notice) << c.sql;
        EXPECT_GE(r.elapsed, 0.0);
    }
    const QueryResult capped = runOk(client, server.profile(db), QStringLiteral("SELECT g FROM generate_series(1, 9000) g"));
    ASSERT_EQ(capped.rows.size(), 5000);
    // The last kept row is "5000" out of 9000, which shows that the cap keeps the first rows in
    // server order.
    EXPECT_EQ(capped.rows.last(), QStringList{QStringLiteral("5000")});
}

// A data-changing statement past the cap must still commit all of its change.
TEST(PostgresClient, DataChangeBeyondTheCapIsNotRolledBack)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    const QString db = server.createDatabase();
    server.psql(db, QStringLiteral("CREATE TABLE t (n int)"));
    PostgresClient client;
    // RETURNING makes the INSERT produce 60000 rows, so the row cap applies to a statement that
    // changes data.
    const QueryResult inserted = runOk(client, server.profile(db),
                                       QStringLiteral("/* bulk */ INSERT INTO t SELECT g FROM generate_series(1, 60000) g RETURNING n"));
    // The capped count and the truncation notice come back even though the statement goes on to
    // change every row.
    EXPECT_EQ(inserted.rowCount, 5000);
    EXPECT_TRUE(inserted.notice->contains(QStringLiteral("truncado")));
    const QueryResult count = runOk(client, server.profile(db), QStringLiteral("SELECT count(*) FROM t"));
    // count(*) sees all 60000 rows, so stopping at the cap did not undo the insert.
    EXPECT_EQ(count.rows, (QList<QStringList>{{QStringLiteral("60000")}}));
}

TEST(PostgresClient, ServerErrorsCarryMessageAndDetail)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    PostgresClient client;
    const struct {
        const char *sql;
        QString description;
    } cases[] = {
        {"DO $$BEGIN RAISE EXCEPTION 'M' USING DETAIL = 'D'; END$$",
         QStringLiteral("Error en la consulta: M — D")},
        {"DO $$BEGIN RAISE EXCEPTION 'solo mensaje'; END$$", QStringLiteral("Error en la consulta: solo mensaje")},
        {"SELECT * FROM no_such_table", QStringLiteral("Error en la consulta: relation \"no_such_table\" does not exist")},
        {"SELECT 1/0 FROM generate_series(1, 3)", QStringLiteral("Error en la consulta: division by zero")},
        // libpq itself reports nothing for a copy stream; the failure still says why.
        {"COPY (SELECT 1) TO STDOUT", QStringLiteral("Error en la consulta: COPY to or from the client is not supported")},
    };
    for (const auto &c : cases) {
        const auto r = run(client, server.profile(), QString::fromUtf8(c.sql));
        // The expected texts share the "Error en la consulta: " prefix. A server detail follows
        // the message after " — ", and a detail-free error shows the message alone. The division
        // case fails partway through a multi-row result.
        EXPECT_EQ(failureText(r), c.description) << c.sql;
    }
}

// libpq and the TLS, Kerberos and LDAP libraries it brings are no part of a start: the first
// connection opens it.
TEST(PostgresClient, LibpqIsOpenedByTheFirstConnection)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    // Each test runs in a process of its own under ctest; run by hand after another test, the
    // library may be open already.
    if (!Libpq::isOpen()) {
        // Checked only when Libpq's own flag says the library is not yet open, so running this
        // after another test in the same process does not fail it.
        EXPECT_FALSE(libpqMapped());
    }
    PostgresClient client;
    EXPECT_EQ(runOk(client, server.profile(), QStringLiteral("SELECT 1")).rows, (QList<QStringList>{{QStringLiteral("1")}}));
    EXPECT_TRUE(Libpq::isOpen());
    // After one query, Libpq's flag and the memory map must both show the library as loaded.
    EXPECT_TRUE(libpqMapped());
}

TEST(PostgresClient, ConnectionFailures)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    // The 500 ms connect deadline keeps the silent-server case short. The 60 s idle delay keeps
    // one worker thread alive for all the cases.
    PostgresClient client(PostgresClient::Options{.idleDelayMs = 60000, .connectTimeoutMs = 500});

    DBInstance refused = server.profile();
    // freePort returns a port on which nothing listens, so the kernel refuses the connection
    // outright; 0 means no port could be found.
    refused.port = freePort();
    ASSERT_NE(refused.port, 0);

    // Accepted by the kernel but never answered: only our own deadline ends the attempt.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // With accepting paused, connections still complete in the kernel backlog, but nothing ever
    // reads from them or writes to them.
    silent.pauseAccepting();
    DBInstance hanging = server.profile();
    hanging.port = silent.serverPort();

    // The four cases are a wrong password, a missing database, a refused port and a silent port.
    // Each must end as a connectionFailed query error whose text starts with the connection
    // prefix.
    const DBInstance cases[] = {
        server.profile(QStringLiteral("postgres"), QStringLiteral("pwuser"), QStringLiteral("disable"), QStringLiteral("wrong")),
        server.profile(QStringLiteral("no_such_db")),
        refused,
        hanging,
    };
    for (const DBInstance &p : cases) {
        const auto r = run(client, p, QStringLiteral("SELECT 1"));
        ASSERT_FALSE(r.ok()) << p.username.toStdString() << "@" << p.port;
        ASSERT_TRUE(r.failure().queryError());
        EXPECT_EQ(r.failure().queryError()->kind(), DBQueryError::Kind::connectionFailed)
            << r.failure().description().toStdString();
        EXPECT_TRUE(r.failure().description().startsWith(QStringLiteral("Error de conexión: ")));
    }
    // The silent port is tried again to pin down the exact text; the expected text ends with
    // "timeout expired".
    EXPECT_EQ(failureText(run(client, hanging, QStringLiteral("SELECT 1"))), QStringLiteral("Error de conexión: timeout expired"));

    // The same role logs in with its right password, which shows that the first case failed only
    // because of the password.
    const auto withPassword = run(client,
                                  server.profile(QStringLiteral("postgres"), QStringLiteral("pwuser"),
                                                 QStringLiteral("disable"), QStringLiteral("secret-pw")),
                                  QStringLiteral("SELECT current_user"));
    ASSERT_TRUE(withPassword.ok()) << failureText(withPassword).toStdString();
    EXPECT_EQ(withPassword.value().rows, (QList<QStringList>{{QStringLiteral("pwuser")}}));
}

// A password saved in ~/.pgpass for another program must not log a profile in: the profile's own
// password decides, and a profile without one connects without one.
TEST(PostgresClient, PgpassIsNeverRead)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    TempHome home;
    const QString pgpass = home.home() + QStringLiteral("/.pgpass");
    ASSERT_TRUE(writeFileBytes(pgpass, QStringLiteral("127.0.0.1:%1:*:pwuser:secret-pw\n").arg(server.port()).toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(pgpass, QFile::ReadOwner | QFile::WriteOwner)); // libpq ignores a readable one

    PostgresClient client;
    // With an empty password, libpq would normally fall back to ~/.pgpass. A login here would
    // therefore mean the file was read, and the wrong-password case must not be rescued by it
    // either.
    for (const QString &password : {QString(), QStringLiteral("wrong")}) {
        const auto r = run(client,
                           server.profile(QStringLiteral("postgres"), QStringLiteral("pwuser"), QStringLiteral("disable"), password),
                           QStringLiteral("SELECT current_user"));
        ASSERT_FALSE(r.ok()) << "password \"" << password.toStdString() << "\" logged in";
        EXPECT_EQ(r.failure().queryError()->kind(), DBQueryError::Kind::connectionFailed);
    }
}

// The time reported covers the statement on the server, in seconds.
TEST(PostgresClient, ElapsedTimeCoversTheStatement)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    PostgresClient client;
    const QueryResult r = runOk(client, server.profile(), QStringLiteral("SELECT pg_sleep(0.2)"));
    // pg_sleep(0.2) keeps the statement running for at least 0.2 s, so a smaller value means the
    // time is measured in another unit or misses the statement.
    EXPECT_GE(r.elapsed, 0.2);
    EXPECT_LT(r.elapsed, 20.0); // awaitResult gives up after 20 s: beyond that the unit is wrong
}

// ~/.postgresql/root.crt and postgresql.crt must not turn "require" into verification or a
// client certificate: the profile asks for neither.
TEST(PostgresClient, TlsModesNeverVerifyTheServer)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    TempHome home;
    const QString pgDir = home.home() + QStringLiteral("/.postgresql");
    QDir().mkpath(pgDir);
    QProcess openssl;
    // Creates a one-day self-signed certificate from an unrelated authority with an unencrypted
    // key. As root.crt it would make verification of the real server fail, so a verified
    // connection could not succeed.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=unrelated-ca"), QStringLiteral("-keyout"), pgDir + QStringLiteral("/postgresql.key"),
                   QStringLiteral("-out"), pgDir + QStringLiteral("/root.crt")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0);
    // The same certificate also serves as the client certificate, so loading it would surface
    // through the key-permission check below.
    QFile::copy(pgDir + QStringLiteral("/root.crt"), pgDir + QStringLiteral("/postgresql.crt"));
    // A client key readable by others makes libpq refuse to connect as soon as it loads the
    // client certificate, so a connection proves that it never did.
    QFile::setPermissions(pgDir + QStringLiteral("/postgresql.key"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    PostgresClient client;
    // pg_stat_ssl for the current backend reports whether this very connection uses TLS.
    const QString sslInUse = QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    const struct {
        const char *sslMode;
        const char *user;
        const char *ssl; // nullptr: the connection is refused
    } cases[] = {
        {"require", "postgres", "true"}, {"YES", "postgres", "true"},     {"prefer", "postgres", "true"},
        {"", "postgres", "true"},        {"disable", "postgres", "false"}, {"require", "tlsonly", "true"},
        {"disable", "tlsonly", nullptr}, {"Off", "tlsonly", nullptr},
    };
    // The modes are matched regardless of case ("YES", "Off"), and an empty mode behaves like
    // prefer. The tlsonly role can log in only over TLS, so plain modes must be refused for it.
    for (const auto &c : cases) {
        const auto r = run(client,
                           server.profile(QStringLiteral("postgres"), QString::fromLatin1(c.user), QString::fromLatin1(c.sslMode)),
                           sslInUse);
        if (!c.ssl) {
            // A null ssl field marks a case where the connection must fail, so the row check below
            // is skipped.
            ASSERT_FALSE(r.ok()) << c.sslMode;
            EXPECT_EQ(r.failure().queryError()->kind(), DBQueryError::Kind::connectionFailed);
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.sslMode << "/" << c.user << ": " << failureText(r).toStdString();
        EXPECT_EQ(r.value().rows, (QList<QStringList>{{QString::fromLatin1(c.ssl)}})) << c.sslMode << "/" << c.user;
    }
}

TEST(PostgresClient, PreferFallsBackToPlainWhenTheServerHasNoTls)
{
    QTemporaryDir dir;
    const QString info = dir.path() + QStringLiteral("/plain.info");
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PGTEST_SSL=off asks the cluster script for a server without TLS, started separately from the
    // shared cluster.
    env.insert(QStringLiteral("PGTEST_SSL"), QStringLiteral("off"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(CORVENMOOR_PG_CLUSTER_SCRIPT), QStringLiteral("start"), info});
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0);
    struct Stop {
        QString info;
        // The destructor stops this cluster whenever the test leaves, including when a failed
        // ASSERT returns early.
        ~Stop() { QProcess::execute(QStringLiteral("bash"), {QStringLiteral(CORVENMOOR_PG_CLUSTER_SCRIPT), QStringLiteral("stop"), info}); }
    } stop{info};
    QFile f(info);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const int at = text.indexOf("PGTEST_PORT=");
    // Only the shared server's profile defaults are used here; the port is replaced right after,
    // so this test does not need the shared cluster to be running.
    DBInstance p = PgTestServer::instance().profile(QStringLiteral("postgres"), QStringLiteral("postgres"), QStringLiteral("prefer"));
    // "PGTEST_PORT=" is 12 characters long. For "PGTEST_PORT=5500\n" found at position at, this
    // takes the 4 characters from at+12 up to the newline.
    p.port = text.mid(at + 12, text.indexOf('\n', at) - at - 12).toInt();

    PostgresClient client;
    const auto plain = run(client, p, QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
    ASSERT_TRUE(plain.ok()) << failureText(plain).toStdString();
    // prefer against a server without TLS falls back to a plain connection, so the row reads
    // false.
    EXPECT_EQ(plain.value().rows, (QList<QStringList>{{QStringLiteral("false")}}));
    // The plain connection that follows the declined TLS request logs in with the password.
    DBInstance withPassword = p;
    withPassword.username = QStringLiteral("pwuser");
    withPassword.password = QStringLiteral("secret-pw");
    const auto loggedIn = run(client, withPassword, QStringLiteral("SELECT current_user"));
    ASSERT_TRUE(loggedIn.ok()) << failureText(loggedIn).toStdString();
    EXPECT_EQ(loggedIn.value().rows, (QList<QStringList>{{QStringLiteral("pwuser")}}));
    p.sslMode = QStringLiteral("require");
    // require must not fall back: on this server it has to fail as a connection failure.
    const auto refused = run(client, p, QStringLiteral("SELECT 1"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().queryError()->kind(), DBQueryError::Kind::connectionFailed);
}

// "tlspw" may log in only over TLS; a plain attempt of hers leaves a "no encryption" line in the
// server's log. So the log tells whether her password was ever offered outside TLS.
TEST(PostgresClient, PreferNeverRetriesInPlainAfterATlsAttempt)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    auto logCount = [&](const QByteArray &needle) {
        QFile log(server.logFile());
        // Returns -1 when the log cannot be read. The assertion below checks this before the test
        // relies on differences between counts.
        return log.open(QIODevice::ReadOnly) ? log.readAll().count(needle) : -1;
    };
    const QByteArray plainAttempt = "rejects connection for host \"127.0.0.1\", user \"tlspw\"";
    const QByteArray refusedPassword = "password authentication failed for user \"tlspw\"";
    ASSERT_GE(logCount(plainAttempt), 0) << server.logFile().toStdString();

    PostgresClient client;
    const struct {
        const char *sslMode;
        const char *password;
        bool connects;
        int plainAttempts;   // seen in the server's log
        int refusedOverTls;
    } cases[] = {
        {"prefer", "tls-pw", true, 0, 0},
        {"prefer", "wrong", false, 0, 1},
        {"require", "wrong", false, 0, 1},
        {"disable", "tls-pw", false, 1, 0}, // the log does show a plain attempt
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sslMode) + " / " + c.password);
        // Counting before and after each case attributes only new log lines to that attempt.
        const qsizetype plainBefore = logCount(plainAttempt), refusedBefore = logCount(refusedPassword);
        const auto r = run(client,
                           server.profile(QStringLiteral("postgres"), QStringLiteral("tlspw"), QString::fromLatin1(c.sslMode),
                                          QString::fromLatin1(c.password)),
                           QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
        // With prefer, a wrong password is refused over TLS exactly once, and no plain attempt
        // follows. disable makes one plain attempt, which the server rejects for tlspw.
        EXPECT_EQ(r.ok(), c.connects) << failureText(r).toStdString();
        if (r.ok()) {
            EXPECT_EQ(r.value().rows, (QList<QStringList>{{QStringLiteral("true")}}));
        } else {
            // One attempt, so one reason: the user reads it once.
            EXPECT_EQ(failureText(r).count(QStringLiteral("FATAL")), 1) << failureText(r).toStdString();
        }
        EXPECT_EQ(logCount(plainAttempt) - plainBefore, c.plainAttempts);
        EXPECT_EQ(logCount(refusedPassword) - refusedBefore, c.refusedOverTls);
    }
}

namespace {

// A name server that answers only when told to (or after 6 s): stands in for a slow resolver.
struct SlowNames {
    // Shared with the lookup threads, which the client leaves running when a request ends at
    // its deadline: they may still be waking up when the test is over.
    struct State {
        // Guards both fields below. The condition variable wakes a waiting lookup on release and
        // lets waiters see each new request.
        std::mutex mutex;
        std::condition_variable changed;
        // Set by release. Once true, every current and later wait ends at once.
        bool answer = false;
        // Counts the lookups of the slow name that have started.
        int asked = 0;
    };
    // Held through a shared_ptr that the lookup lambda copies, so the state outlives this object
    // for any thread still inside the lambda.
    std::shared_ptr<State> state = std::make_shared<State>();

    PostgresClient::HostLookup lookup(const QString &slowName, QStringList addresses)
    {
        return [state = state, slowName, addresses](const QString &name) -> PostgresClient::HostAddresses {
            // Every other name goes to the system resolver, so only the chosen host name is
            // slowed.
            if (name != slowName)
                return PostgresClient::systemLookup(name);
            std::unique_lock lock(state->mutex);
            // Incremented under the lock, so wasAsked sees the lookup as soon as it has started.
            ++state->asked;
            state->changed.notify_all();
            // Waits until release or for 6 s, then returns the given addresses either way with an
            // empty error text.
            state->changed.wait_for(lock, std::chrono::seconds(6), [&] { return state->answer; });
            return {addresses, QString()};
        };
    }
    bool wasAsked()
    {
        std::lock_guard lock(state->mutex);
        return state->asked > 0;
    }
    void release()
    {
        std::lock_guard lock(state->mutex);
        // Setting the flag under the lock means a waiter checking its predicate cannot miss the
        // change.
        state->answer = true;
        state->changed.notify_all();
    }
};

} // namespace

TEST(PostgresClient, ASlowHostNameHoldsUpOnlyItsOwnRequest)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    SlowNames names;
    PostgresClient::Options options;
    options.lookup = names.lookup(QStringLiteral("slow.corvenmoor.test"), {QStringLiteral("127.0.0.1")});
    PostgresClient client(options);

    DBInstance slow = server.profile();
    slow.host = QStringLiteral("slow.corvenmoor.test");
    auto slowQuery = client.query(slow, QStringLiteral("SELECT 1"));
    // Waiting until the lookup has actually started guarantees that the next request overlaps it.
    ASSERT_TRUE(waitUntil([&] { return names.wasAsked(); }));

    // Same client, same worker thread: answered while the name is still being looked up.
    const QueryResult fast = runOk(client, server.profile(), QStringLiteral("SELECT 2"));
    EXPECT_EQ(fast.rows, (QList<QStringList>{{QStringLiteral("2")}}));
    // The slow request is still pending after the fast one finished, which shows the lookup does
    // not block the shared worker.
    EXPECT_FALSE(slowQuery.isFinished());

    names.release();
    const auto r = awaitResult(slowQuery);
    ASSERT_TRUE(r.ok()) << failureText(r).toStdString();
    EXPECT_EQ(r.value().rows, (QList<QStringList>{{QStringLiteral("1")}}));
}

TEST(PostgresClient, LookedUpAddressesKeepTheNameAndTheDeadline)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    const int closedPort = freePort();
    ASSERT_NE(closedPort, 0);

    PostgresClient::Options options;
    options.lookup = [](const QString &name) -> PostgresClient::HostAddresses {
        if (name == QLatin1String("two.corvenmoor.test")) // nothing listens on the first one
            return {{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")}, QString()};
        if (name == QLatin1String("one.corvenmoor.test"))
            return {{QStringLiteral("127.0.0.1")}, QString()};
        // Any other name fails with this text, which the nowhere case expects to see inside the
        // client's message.
        return {{}, QStringLiteral("Name or service not known")};
    };
    PostgresClient client(options);
    auto profileAt = [&](const char *host, const char *sslMode, int port) {
        DBInstance p = server.profile(QStringLiteral("postgres"), QStringLiteral("postgres"), QString::fromLatin1(sslMode));
        p.host = QString::fromLatin1(host);
        p.port = port;
        return p;
    };
    const QString sql = QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    const struct {
        DBInstance profile;
        QString outcome; // the row, or how the failure's text starts
    } cases[] = {
        {profileAt("two.corvenmoor.test", "disable", server.port()), QStringLiteral("false")},
        {profileAt("one.corvenmoor.test", "require", server.port()), QStringLiteral("true")},
        {profileAt("one.corvenmoor.test,127.0.0.1", "prefer", server.port()), QStringLiteral("true")},
        {profileAt("one.corvenmoor.test", "disable", closedPort),
         QStringLiteral("Error de conexión: connection to server at \"one.corvenmoor.test\" (127.0.0.1), port %1 failed: ")
             .arg(closedPort)},
        {profileAt("nowhere.corvenmoor.test", "disable", server.port()),
         QStringLiteral("Error de conexión: could not translate host name \"nowhere.corvenmoor.test\" to address: "
                        "Name or service not known")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile.host.toStdString());
        const auto r = run(client, c.profile, sql);
        // The outcome is the first cell on success and the failure text otherwise. startsWith
        // leaves the rest of a connection error's reason free to vary.
        const QString outcome = r.ok() ? r.value().rows.value(0).value(0) : failureText(r);
        EXPECT_TRUE(outcome.startsWith(c.outcome)) << outcome.toStdString();
    }

    // A lookup that outlives the connect deadline ends the request with the time-out.
    SlowNames names;
    PostgresClient::Options quick;
    // A 300 ms deadline against a lookup that stalls for up to 6 s makes the deadline win.
    quick.connectTimeoutMs = 300;
    quick.lookup = names.lookup(QStringLiteral("slow.corvenmoor.test"), {QStringLiteral("127.0.0.1")});
    PostgresClient impatient(quick);
    const auto late = run(impatient, profileAt("slow.corvenmoor.test", "disable", server.port()), QStringLiteral("SELECT 1"));
    EXPECT_EQ(failureText(late), QStringLiteral("Error de conexión: timeout expired"));
    // Lets the stalled lookup thread finish at once instead of waiting out its 6 s.
    names.release();
}

TEST(PostgresClient, CancelStopsTheStatementOnTheServer)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    PostgresClient client;
    // The unique marker makes the pg_stat_activity check match only this test's statement.
    const QString marker = QStringLiteral("cancel-") + makeInstanceId();
    auto cancel = std::make_shared<PostgresCancel>();
    auto sleeping = client.query(server.profile(), QStringLiteral("SELECT pg_sleep(30), '%1'").arg(marker), cancel);

    // Wait until the server runs it, so the cancel has to reach the server.
    const QString running = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                           "AND query LIKE 'SELECT pg_sleep(30), ''%1'''").arg(marker);
    // The doubled quotes inside the LIKE pattern match the single quotes around the marker in the
    // running statement's text.
    ASSERT_TRUE(waitUntil([&] { return runOk(client, server.profile(), running).rows.value(0).value(0) == QLatin1String("1"); }, 15000));

    // Requests of one client interleave: this one ends while the sleeper still runs.
    EXPECT_EQ(runOk(client, server.profile(), QStringLiteral("SELECT 2")).rows.value(0).value(0), QStringLiteral("2"));
    EXPECT_FALSE(sleeping.isFinished());
    // Only the sleeping request is counted once the SELECT 2 has finished.
    EXPECT_TRUE(waitUntil([&] { return client.requestsInFlight() == 1; }));

    cancel->request();
    // A cancel that reaches the server ends the statement with the server's cancel message, well
    // within 10 s rather than after the 30 s sleep.
    const auto r = awaitResult(sleeping, 10000);
    EXPECT_EQ(failureText(r), QStringLiteral("Error en la consulta: canceling statement due to user request"));

    // A cancel that comes before the connection is up keeps the statement from being sent.
    const QString db = server.createDatabase();
    server.psql(db, QStringLiteral("CREATE TABLE t (n int)"));
    auto early = std::make_shared<PostgresCancel>();
    // Requesting the cancel before the query starts means the INSERT is never run; the count of 0
    // below proves it.
    early->request();
    const auto never = awaitResult(client.query(server.profile(db), QStringLiteral("INSERT INTO t VALUES (1)"), early));
    EXPECT_EQ(failureText(never), QStringLiteral("Error en la consulta: canceling statement due to user request"));
    EXPECT_EQ(runOk(client, server.profile(db), QStringLiteral("SELECT count(*) FROM t")).rows.value(0).value(0),
              QStringLiteral("0"));
}

TEST(PostgresClient, WorkerThreadEndsWhenIdleAndReturnsForTheNextRequest)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    PostgresClient client(PostgresClient::Options{.idleDelayMs = 300, .connectTimeoutMs = 10000});
    // No thread exists before the first request.
    EXPECT_EQ(client.workerThread(), nullptr);

    runOk(client, server.profile(), QStringLiteral("SELECT 1"));
    // QPointer becomes null when the thread object is deleted, which is how the test sees that the
    // idle thread has ended.
    QPointer<QThread> first = client.workerThread();
    ASSERT_TRUE(first);
    EXPECT_NE(first.data(), QThread::currentThread());

    // A request that outlasts the idle delay of the one before keeps the thread.
    runOk(client, server.profile(), QStringLiteral("SELECT 1"));
    // This query starts right after the previous one and sleeps 0.8 s, longer than the 300 ms idle
    // delay, yet the thread must be the same one afterwards.
    const auto slow = runOk(client, server.profile(), QStringLiteral("SELECT pg_sleep(0.8), 'done'"));
    EXPECT_EQ(slow.rows.value(0).value(1), QStringLiteral("done"));
    EXPECT_EQ(client.workerThread(), first.data());

    // Once the requests are over, the thread must end and be deleted within 10 s.
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }, 10000)) << "idle thread was not ended";
    EXPECT_EQ(client.workerThread(), nullptr);

    runOk(client, server.profile(), QStringLiteral("SELECT 1"));
    // The next request creates a thread again.
    EXPECT_NE(client.workerThread(), nullptr);
}

TEST(PostgresClient, ReleasedWithARequestInFlight)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    auto client = std::make_unique<PostgresClient>();
    auto future = client->query(server.profile(), QStringLiteral("SELECT pg_sleep(0.5), 'late'"));
    QPointer<QThread> thread = client->workerThread();
    // Destroying the client while a 0.5 s query runs must still deliver its result, after which
    // the thread goes away.
    client.reset();
    const auto r = awaitResult(future);
    ASSERT_TRUE(r.ok()) << failureText(r).toStdString();
    EXPECT_EQ(r.value().rows.value(0).value(1), QStringLiteral("late"));
    EXPECT_TRUE(waitUntil([&] { return thread.isNull(); }));
}

// The application object goes while a client's thread still runs a request, its client gone:
// the thread is ended first, the request dropped and its connection closed. A thread left
// running Qt's event loop while the process exits crashes it now and then.
TEST(PostgresClient, ThreadsEndBeforeTheApplicationGoes)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    const QString marker = QStringLiteral("ending-") + makeInstanceId();
    // There the server notices a closed connection within a tenth of a second, not at the
    // sleep's end.
    const QString db = server.createDatabase();
    server.psql(db, QStringLiteral("ALTER DATABASE \"%1\" SET client_connection_check_interval = 100").arg(db));
    auto client = std::make_unique<PostgresClient>();
    // A 600 s sleep would still be running long after the test, unless ending the thread closes
    // its connection.
    const auto sleeping = client->query(server.profile(db), QStringLiteral("SELECT pg_sleep(600), '%1'").arg(marker));
    // A separate client watches pg_stat_activity. It has its own thread, which endAllThreads must
    // end as well.
    PostgresClient observer;
    const QString running = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                           "AND query LIKE '%pg_sleep(600), ''%1'''").arg(marker);
    const auto count = [&] { return runOk(observer, server.profile(), running).rows.value(0).value(0); };
    ASSERT_TRUE(waitUntil([&] { return count() == QLatin1String("1"); }, 15000));

    QPointer<QThread> thread = client->workerThread();
    client.reset();
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->isFinished());

    // Runs synchronously: every client's thread has finished when the call returns.
    PostgresClient::endAllThreads();
    // Checked before the event loop runs again, which deletes a finished thread.
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->isFinished());
    EXPECT_TRUE(sleeping.isFinished());
    // A dropped request finishes with no result at all.
    EXPECT_EQ(sleeping.resultCount(), 0);
    EXPECT_EQ(observer.workerThread(), nullptr);

    // The connection is closed, and a client still in use makes a new thread.
    EXPECT_TRUE(waitUntil([&] { return count() == QLatin1String("0"); }, 15000)) << "the connection was left open";
    // The observer's polling queries made it a new thread, so a client still in use recovers after
    // endAllThreads.
    EXPECT_NE(observer.workerThread(), nullptr);
}

TEST(PostgresClient, DatabaseListAndSchema)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    const QString db = server.createDatabase();
    server.psql(db, QStringLiteral("CREATE SCHEMA a; CREATE SCHEMA b;"
                                   "CREATE TABLE a.items (id int, name text); CREATE TABLE b.items (price numeric);"
                                   "CREATE TABLE public.zeta (z int)"));
    PostgresClient client;

    DBInstance noDatabase = server.profile();
    // Clearing the database makes listDatabases fall back to "postgres".
    noDatabase.database.clear();
    const auto names = awaitResult(client.listDatabases(noDatabase));
    ASSERT_TRUE(names.ok()) << names.failure().description().toStdString();
    EXPECT_TRUE(names.value().contains(QStringLiteral("postgres")));
    EXPECT_TRUE(names.value().contains(db));
    // Template databases are left out, and the comparison below checks that the list arrives
    // already sorted.
    EXPECT_FALSE(names.value().contains(QStringLiteral("template1")));
    QStringList sorted = names.value();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, names.value());

    // Only the list falls back to "postgres"; a query without a database leaves the choice to
    // the server, which picks the user's name (no such database for pwuser).
    const DBInstance pwuser = server.profile(QString(), QStringLiteral("pwuser"), QStringLiteral("disable"),
                                             QStringLiteral("secret-pw"));
    const auto listed = awaitResult(client.listDatabases(pwuser));
    ASSERT_TRUE(listed.ok()) << listed.failure().description().toStdString();
    EXPECT_TRUE(listed.value().contains(db));
    const auto unnamed = run(client, pwuser, QStringLiteral("SELECT 1"));
    ASSERT_FALSE(unnamed.ok());
    EXPECT_TRUE(unnamed.failure().description().contains(QStringLiteral("\"pwuser\" does not exist")));

    const auto schema = awaitResult(client.fetchSchema(server.profile(db)));
    ASSERT_TRUE(schema.ok());
    // Same-named tables of two schemas share one entry (their columns' order among each
    // other follows the server's position ties).
    const auto &tables = schema.value().tables;
    // b.items and a.items merge under one key, so "items" carries columns from both schemas.
    EXPECT_EQ(tables.keys(), (QStringList{QStringLiteral("items"), QStringLiteral("zeta")}));
    QStringList items = tables.value(QStringLiteral("items"));
    // Sorted first because the order of the merged columns is not fixed.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price")}));
    EXPECT_EQ(tables.value(QStringLiteral("zeta")), QStringList{QStringLiteral("z")});

    DBInstance bad = server.profile(QStringLiteral("no_such_db"));
    const auto failed = awaitResult(client.fetchSchema(bad));
    ASSERT_FALSE(failed.ok());
    // A missing database makes the schema fetch fail as a connection failure, like a query would.
    EXPECT_EQ(failed.failure().queryError()->kind(), DBQueryError::Kind::connectionFailed);
}

// A database name is only ever a name, even when it reads like connection settings.
TEST(PostgresClient, DatabaseNameIsNeverReadAsConnectionSettings)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    // The space and '=' would set port 1 if the name were parsed as connection settings, so
    // success proves it is used as a plain database name.
    const QString name = QStringLiteral("port=1 t_") + makeInstanceId();
    server.psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    PostgresClient client;
    const auto r = run(client, server.profile(name), QStringLiteral("SELECT current_database()"));
    ASSERT_TRUE(r.ok()) << failureText(r).toStdString();
    EXPECT_EQ(r.value().rows, (QList<QStringList>{{name}}));
}

// A looked-up address is named only where libpq names the server it connects to: the same
// address in the server's own words (the client's address on a loopback connection) or a host
// the user wrote as an address stays as it was written.
TEST(PostgresClient, ConnectFailuresNameOnlyTheServerTheyConnectedTo)
{
    REQUIRE_PG();
    auto &server = PgTestServer::instance();
    const int closedPort = freePort();
    ASSERT_NE(closedPort, 0);

    PostgresClient::Options options;
    options.lookup = [](const QString &) -> PostgresClient::HostAddresses {
        return {{QStringLiteral("127.0.0.1")}, QString()};
    };
    PostgresClient client(options);

    DBInstance rejected = server.profile(QStringLiteral("postgres"), QStringLiteral("tlsonly"), QStringLiteral("disable"));
    rejected.host = QStringLiteral("db.corvenmoor.test");
    // The server's rejection for tlsonly keeps the client address exactly as the server wrote it.
    // Only the client's own line names the written host with the looked-up address in parentheses.
    const QString rejectedText = failureText(run(client, rejected, QStringLiteral("SELECT 1")));
    EXPECT_TRUE(rejectedText.contains(QLatin1String("server at \"db.corvenmoor.test\" (127.0.0.1), port")))
        << rejectedText.toStdString();
    EXPECT_TRUE(rejectedText.contains(QLatin1String("rejects connection for host \"127.0.0.1\", user \"tlsonly\"")))
        << rejectedText.toStdString();

    DBInstance both = server.profile();
    // Both hosts point at a closed port, so the failure text holds one "connection to server at"
    // line for each attempt.
    both.host = QStringLiteral("127.0.0.1,db.corvenmoor.test");
    both.port = closedPort;
    const QStringList lines = failureText(run(client, both, QStringLiteral("SELECT 1")))
                                  .split(u'\n')
                                  .filter(QStringLiteral("connection to server at"));
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    // A host written as an address appears without any parenthesised address.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("server at \"127.0.0.1\", port %1 failed").arg(closedPort)))
        << lines[0].toStdString();
    // The looked-up name appears with its address in parentheses.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("server at \"db.corvenmoor.test\" (127.0.0.1), port %1 failed").arg(closedPort)))
        << lines[1].toStdString();
}
