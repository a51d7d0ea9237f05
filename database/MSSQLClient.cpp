/*
 * Runs SQL against SQL Server by launching the sqlcmd tool once per call and parsing its text
 * output. run() queues runBlocking() on a dedicated pool. runBlocking() finds the executable with
 * sqlcmdPath(), builds the command line with arguments() and the password-bearing environment with
 * environment(), and streams the child's output into a SqlcmdOutput parser. It maps launch
 * failure, timeout, nonzero exit or server error text to a DBQueryError. listDatabases() and
 * fetchSchema() are fixed queries over run() whose rows PostgresClient helpers convert.
 */
#include "database/MSSQLClient.h"

#include "database/PostgresClient.h"
#include "database/SqlText.h"
#include "database/SqlcmdOutput.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>

namespace MSSQLClient {

namespace {

// sqlcmd runs block for up to 90 s; they get a pool of their own so they never starve the
// global one.
QThreadPool &runPool()
{
    // Created on first use and never deleted, so it outlives every queued run; up to 32 runs at
    // once, with idle threads ending after 30 s.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(32);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

} // namespace

QStringList Config::defaultToolPaths()
{
    return {
        QStringLiteral("/opt/homebrew/bin/sqlcmd"),
        QStringLiteral("/usr/local/bin/sqlcmd"),
        QStringLiteral("/opt/homebrew/opt/mssql-tools18/bin/sqlcmd"),
        QStringLiteral("/usr/local/opt/mssql-tools18/bin/sqlcmd"),
        QStringLiteral("/opt/mssql-tools18/bin/sqlcmd"),
        // Where Microsoft's Linux package of the current tool installs it.
        QStringLiteral("/usr/bin/sqlcmd"),
    };
}

std::optional<QString> sqlcmdPath(const Config &config)
{
    // A path counts only if it names a regular file this process may execute; a directory named
    // sqlcmd or a file without execute permission is skipped.
    auto executable = [](const QString &path) {
        const QByteArray p = path.toLocal8Bit();
        struct stat st;
        return ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.constData(), X_OK) == 0;
    };
    for (const QString &path : config.toolPaths) {
        if (executable(path))
            return path;
    }
    // With PATH "/usr/bin::bin", the split drops the empty entry and "bin" fails the leading-slash
    // test, so only /usr/bin/sqlcmd is tried.
    for (const QString &folder : config.searchPath.split(u':', Qt::SkipEmptyParts)) {
        const QString path = folder + QStringLiteral("/sqlcmd");
        if (folder.startsWith(u'/') && executable(path))
            return path;
    }
    return std::nullopt;
}

QString installCommand()
{
    return QStringLiteral("https://aka.ms/go-sqlcmd");
}

QString installHint()
{
    return QStringLiteral("Instalalo con:\n  ") + installCommand()
        + QStringLiteral("\n\n(las instrucciones de Microsoft: no es un paquete de Debian; o el paquete de Microsoft "
                         "mssql-tools18)");
}

bool isReadQuery(const QString &sql)
{
    QString text = sql;
    for (;;) {
        text = text.trimmed();
        if (text.startsWith(QLatin1String("--"))) {
            const qsizetype lf = text.indexOf(u'\n');
            // A line comment with no line break after it leaves no statement, so the text is not a
            // read.
            if (lf < 0)
                return false;
            text = text.mid(lf + 1);
        } else if (text.startsWith(QLatin1String("/*"))) {
            // Searching from the start lets "/*/" close itself, as the tool's users expect.
            const qsizetype close = text.indexOf(QLatin1String("*/"));
            if (close < 0)
                return false;
            text = text.mid(close + 2);
        } else {
            break;
        }
    }
    // Upper-casing the first six characters makes the test case-insensitive, so "select" and
    // "With" both count.
    const QString head = text.left(6).toUpper();
    return head.startsWith(QLatin1String("SELECT")) || head.startsWith(QLatin1String("WITH"));
}

bool takesRowLimit(const QString &sql)
{
    if (!isReadQuery(sql))
        return false;
    const SqlText::Scan scan = SqlText::scan(sql, SqlText::Dialect::sqlServer);
    // A statement break means more than one statement, and the wrapper would limit all of them.
    if (scan.statementBreaks > 0)
        return false;
    for (const QString &word : scan.words) {
        if (word == QLatin1String("INSERT") || word == QLatin1String("UPDATE") || word == QLatin1String("DELETE")
            || word == QLatin1String("MERGE") || word == QLatin1String("INTO"))
            return false;
    }
    return true;
}

QString queryText(const QString &sql)
{
    if (!takesRowLimit(sql))
        return sql;
    // With maxRows 5000, "SELECT 1" becomes "SET ROWCOUNT 5000; SELECT 1; SET ROWCOUNT 0;", the
    // last part lifting the limit again.
    return QStringLiteral("SET ROWCOUNT ") + QString::number(maxRows) + QStringLiteral("; ") + sql
        + QStringLiteral("; SET ROWCOUNT 0;");
}

QString serverString(const DBInstance &profile)
{
    if (profile.host.contains(u'\\'))
        return profile.host; // a named instance: the port is not used
    // Host "db" and port 1433 give "tcp:db,1433".
    return QStringLiteral("tcp:") + profile.host + u',' + QString::number(profile.port);
}

QStringList arguments(const DBInstance &profile, const QString &sql)
{
    // The database falls back to master when the profile names none, and -s passes the same
    // separator character that the output parser splits columns on.
    return {
        QStringLiteral("-S"), serverString(profile),
        QStringLiteral("-U"), profile.username,
        QStringLiteral("-d"), profile.database.isEmpty() ? QStringLiteral("master") : profile.database,
        QStringLiteral("-Q"), queryText(sql),
        QStringLiteral("-s"), QString(QChar(separator)),
        QStringLiteral("-W"),
        QStringLiteral("-w"), QStringLiteral("65535"),
        QStringLiteral("-C"),
        QStringLiteral("-l"), QStringLiteral("15"),
        // An error of level 11 or more sets the exit status: a statement that fails while its
        // rows are printed cannot be told from a row by its text.
        QStringLiteral("-b"),
    };
}

QList<QPair<QByteArray, QByteArray>> environment(const DBInstance &profile)
{
    return {
        {"SQLCMDPASSWORD", profile.password.toUtf8()},
        // The parser reads the tool's English notices ("rows affected").
        {"LC_ALL", "C.UTF-8"},
    };
}

// Feeds the whole text at once through the parser that runBlocking streams into; finish() must
// come before result().
QueryResult parseOutput(const QString &output, QChar sep, double elapsed)
{
    SqlcmdOutput parsed(sep, maxRows);
    parsed.addStandardOutput(output.toUtf8());
    parsed.finish();
    return parsed.result(elapsed);
}

DBExpected<QueryResult> runBlocking(const DBInstance &profile, const QString &sql,
                                    const std::shared_ptr<SqlcmdProcess> &process, const Config &config)
{
    const auto tool = sqlcmdPath(config);
    // A missing tool is reported with the install hint before any clock or process starts.
    if (!tool)
        return DBQueryError::toolNotInstalled(QStringLiteral("sqlcmd"), installHint());
    QElapsedTimer clock;
    clock.start();
    // A caller-supplied process lets another thread terminate the run; otherwise a private one is
    // made.
    const auto child = process ? process : std::make_shared<SqlcmdProcess>();
    // Taken in as it is read, so output of any size is held within the parser's bounds.
    SqlcmdOutput output(QChar(separator), maxRows);
    const SqlcmdProcess::Outcome out = child->run(*tool, arguments(profile, sql), environment(profile), config.timeoutMs,
                                                  [&output](int stream, QByteArrayView bytes) {
                                                      // Stream 1 is the child's standard output; any other
                                                      // stream number goes to the error side.
                                                      if (stream == 1)
                                                          output.addStandardOutput(bytes);
                                                      else
                                                          output.addStandardError(bytes);
                                                  });
    // Launch failure and timeout are decided before finish(), so partial output of such a run is
    // discarded.
    if (out.status == SqlcmdProcess::Outcome::Status::launchFailed)
        return DBQueryError::connectionFailed(out.launchError);
    if (out.timedOut)
        return DBQueryError::timeout();
    output.finish();

    // Success needs both the exited status with code 0 and no server error in the text; any other
    // status counts as failure.
    const bool exitedCleanly = out.status == SqlcmdProcess::Outcome::Status::exited && out.code == 0;
    // sqlcmd without -b exits 0 after a SQL error and prints "Msg 208, Level 16, State 1, ...".
    if (exitedCleanly && !output.holdsServerError())
        return output.result(double(clock.nsecsElapsed()) / 1e9);

    QString message = output.failureText();
    if (message.isEmpty())
        message = QStringLiteral("sqlcmd exit ") + QString::number(out.code);
    return DBQueryError::queryFailed(message);
}

QFuture<DBExpected<QueryResult>> run(const DBInstance &profile, const QString &sql,
                                     std::shared_ptr<SqlcmdProcess> process, const Config &config)
{
    // The lambda holds copies of profile, sql and config so they outlive the caller's, and shares
    // the process pointer so the caller can still cancel.
    return QtConcurrent::run(&runPool(), [profile, sql, process = std::move(process), config] {
        return runBlocking(profile, sql, process, config);
    });
}

QFuture<DBExpected<QStringList>> listDatabases(const DBInstance &profile, const Config &config)
{
    DBInstance copy = profile;
    if (copy.database.isEmpty())
        copy.database = QStringLiteral("master");
    // NOCOUNT keeps the "rows affected" notice out of the rows, and the empty process pointer
    // leaves no handle to cancel this query from outside.
    return run(copy, QStringLiteral("SET NOCOUNT ON; SELECT name FROM sys.databases ORDER BY name"), {}, config)
        .then(QtFuture::Launch::Sync, [](const DBExpected<QueryResult> &r) -> DBExpected<QStringList> {
            if (!r.ok())
                return r.failure();
            // The first column of each row becomes one name, through the helper the PostgreSQL
            // client also uses.
            return PostgresClient::databaseNames(r.value());
        });
}

QFuture<DBExpected<DBSchema>> fetchSchema(const DBInstance &profile, const Config &config)
{
    // Ordering by table and ordinal position hands each table's columns to schemaFromRows in their
    // declared order.
    return run(profile,
               QStringLiteral("SET NOCOUNT ON; SELECT TABLE_NAME, COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS "
                              "ORDER BY TABLE_NAME, ORDINAL_POSITION"),
               {}, config)
        .then(QtFuture::Launch::Sync, [](const DBExpected<QueryResult> &r) -> DBExpected<DBSchema> {
            if (!r.ok())
                return r.failure();
            return PostgresClient::schemaFromRows(r.value());
        });
}

} // namespace MSSQLClient
