/*
 * Tests MSSQLClient: its static helpers (isReadQuery, queryText, serverString, parseOutput,
 * sqlcmdPath) and, through FakeSqlcmd, the run path: arguments, environment, descriptors, session,
 * failures, parsing, bounded memory, time-out and terminate. Most tests set a canned reply and
 * call run with the fake's config. They wait with awaitResult, then compare the single string from
 * describe or the parsed rows. Expected notices and errors are the client's Spanish texts, quoted
 * exactly.
 */
#include "FakeSqlcmd.h"
#include "PgTestServer.h"

#include "database/MSSQLClient.h"
#include "database/SqlcmdOutput.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Builds a result set as the tool prints it: a header, then dashes, then rows, with the separator
// byte between columns. For example, table(2) gives "id\x07name\n--\x07----\n1\x07n1\n2\x07n2\n".
// There is no empty line or count, so the parser's notice is "N filas".
QByteArray table(int rows)
{
    QByteArray out = "id\x07name\n--\x07----\n";
    for (int i = 1; i <= rows; ++i)
        out += QByteArray::number(i) + "\x07n" + QByteArray::number(i) + "\n";
    return out;
}

// A field of /proc/self/status in KiB.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Finds a line such as "VmRSS:   1234 kB" and takes the first word after the field name,
    // giving 1234. It returns -1 if the file cannot be opened or the field is absent.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the peak resident size, so VmHWM then tells the peak from now on.
bool resetPeakResidentSize()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs resets the peak resident size; success means exactly one
    // byte was written.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

QString describe(const DBExpected<QueryResult> &r)
{
    // Turns either outcome into one comparable string: "<ok: notice>" (empty when there is no
    // notice) or the failure's description.
    return r.ok() ? QStringLiteral("<ok: ") + r.value().notice.value_or(QString()) + u'>' : r.failure().description();
}

} // namespace

// Each case gives isReadQuery's verdict and whether queryText wraps the query in the row cap. A
// read query is wrapped only when it is a single statement that writes nothing. Comments and
// whitespace are skipped, and semicolons inside quotes, brackets or a comment do not split
// statements.
TEST(MSSQLClient, ReadQueryTestAndRowLimitWrapper)
{
    const struct {
        const char *sql;
        bool read;
        bool wrapped;
    } cases[] = {
        {"  -- c\n\n/* x */ select * from t", true, true},
        {"with x as (select 1 a) select a from x", true, true},
        {"/*/ select 1", true, true},
        {"-- only a comment", false, false},
        {"/* never closed select 1", false, false},
        {"UPDATE t SET a = 1", false, false},
        {"EXEC sp_who", false, false},
        {"", false, false},
        {"SELECT 1;", true, true},
        {"SELECT 'a;b' AS [x;y] -- ;\n", true, true},
        {"SELECT * INTO copy FROM t", true, false},
        {"WITH d AS (SELECT 1 a) DELETE FROM t", true, false},
        {"SELECT 1; UPDATE big SET a = 1", true, false},
        {"SELECT 1; SELECT 2", true, false},
    };
    for (const auto &c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        EXPECT_EQ(MSSQLClient::isReadQuery(sql), c.read) << c.sql;
        // A wrapped query keeps its own text, so "SELECT 1;" becomes "SET ROWCOUNT 5000; SELECT
        // 1;; SET ROWCOUNT 0;".
        EXPECT_EQ(MSSQLClient::queryText(sql),
                  c.wrapped ? QStringLiteral("SET ROWCOUNT 5000; ") + sql + QStringLiteral("; SET ROWCOUNT 0;") : sql)
            << c.sql;
    }

    DBInstance p = mssqlProfile();
    // A plain host is given as tcp:host,port. A host with a backslash instance part is passed
    // unchanged.
    EXPECT_EQ(MSSQLClient::serverString(p), QStringLiteral("tcp:db01,1433"));
    p.host = QStringLiteral("db01\\SQLEXPRESS");
    EXPECT_EQ(MSSQLClient::serverString(p), QStringLiteral("db01\\SQLEXPRESS"));
}

TEST(MSSQLClient, OutputParsing)
{
    const QString truncation = QStringLiteral(" (truncado a 5000 — agregá TOP/WHERE para filtrar)");
    const struct {
        QByteArray output;
        QStringList columns;
        QList<QStringList> rows;
        QString notice;
    } cases[] = {
        {"", {}, {}, QStringLiteral("OK")},
        {"Changed database context to 'x'.\n", {}, {}, QStringLiteral("Changed database context to 'x'.")},
        {"Commands completed successfully.\n", {}, {}, QStringLiteral("Commands completed successfully.")},
        {"id\x07name\n--\x07----\n", {QStringLiteral("id"), QStringLiteral("name")}, {}, QStringLiteral("0 filas")},
        {"id\n--\n7\n\n(1 row affected)\n", {QStringLiteral("id")}, {{QStringLiteral("7")}}, QStringLiteral("(1 row affected)")},
        {"id\n--\n7\n", {QStringLiteral("id")}, {{QStringLiteral("7")}}, QStringLiteral("1 fila")},
        {"a\x07" "b\r\n-\x07-\r\n 1\x07 x \r\n2\r\n3\x07y\x07z\r\n\r\n(3 rows affected)\r\n",
         {QStringLiteral("a"), QStringLiteral("b")},
         {{QStringLiteral("1"), QStringLiteral(" x")}, {QStringLiteral("2")}, {QStringLiteral("3"), QStringLiteral("y"), QStringLiteral("z")}},
         QStringLiteral("(3 rows affected)")},
        // A line longer than any the tool writes is cut, and the rest of it is no new line.
        {"a\n-\n" + QByteArray(300 * 1024, 'x') + "\x07y\nz\n", {QStringLiteral("a")},
         {{QString(SqlcmdOutput::maxLineBytes, u'x')}, {QStringLiteral("z")}}, QStringLiteral("2 filas")},
    };
    // The expected notice is chosen in this order: "OK" for empty output, then a lone message
    // line, then the tool's "(N rows affected)", then "N filas". Each line is trimmed before it is
    // split, so " 1\x07 x \r" gives "1" and " x". Rows may hold fewer or more cells than there are
    // columns.
    for (const auto &c : cases) {
        const QueryResult r = MSSQLClient::parseOutput(QString::fromUtf8(c.output), QChar(u'\x07'), 1.5);
        EXPECT_EQ(r.columns, c.columns) << c.output.left(80).toStdString();
        EXPECT_EQ(r.rows, c.rows) << c.output.left(80).toStdString();
        EXPECT_EQ(r.rowCount, c.rows.size());
        EXPECT_EQ(r.notice, c.notice) << c.output.left(80).toStdString();
        EXPECT_EQ(r.elapsed, 1.5);

        // Read as it arrives, in pieces of any size, the output parses the same.
        SqlcmdOutput pieces;
        // Feeds the same bytes in 7-byte slices, the last one shorter, so CRLF pairs and long
        // lines cross slice borders. finish then result must match parseOutput exactly.
        for (qsizetype i = 0; i < c.output.size(); i += 7)
            pieces.addStandardOutput(QByteArrayView(c.output).sliced(i, std::min<qsizetype>(7, c.output.size() - i)));
        pieces.finish();
        EXPECT_EQ(pieces.result(1.5), r) << c.output.left(80).toStdString();
    }
    // Exactly 5000 rows carry no truncation note. At 5001 rows, the first 5000 are kept and the
    // note is appended to the notice.
    const QueryResult exact = MSSQLClient::parseOutput(QString::fromUtf8(table(5000)), QChar(u'\x07'), 0);
    EXPECT_EQ(exact.rowCount, 5000);
    EXPECT_EQ(exact.notice, QStringLiteral("5000 filas"));
    const QueryResult over = MSSQLClient::parseOutput(QString::fromUtf8(table(5001)), QChar(u'\x07'), 0);
    EXPECT_EQ(over.rowCount, 5000);
    EXPECT_EQ(over.rows.last(), (QStringList{QStringLiteral("5000"), QStringLiteral("n5000")}));
    EXPECT_EQ(over.notice, QStringLiteral("5000 filas") + truncation);
}

TEST(MSSQLClient, ToolGetsItsArgumentsAndThePasswordOnlyInItsEnvironment)
{
    FakeSqlcmd tool;
    tool.reply(table(2), "", 0);
    const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("select * from t"), {}, tool.config()));
    ASSERT_TRUE(r.ok()) << describe(r).toStdString();
    EXPECT_EQ(r.value().columns, (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_EQ(r.value().rowCount, 2);
    // The order of the arguments is fixed. A read query arrives already wrapped, and the separator
    // byte is passed with -s.
    EXPECT_EQ(tool.arguments(),
              (QStringList{QStringLiteral("-S"), QStringLiteral("tcp:db01,1433"), QStringLiteral("-U"), QStringLiteral("sa"),
                           QStringLiteral("-d"), QStringLiteral("shop"), QStringLiteral("-Q"),
                           QStringLiteral("SET ROWCOUNT 5000; select * from t; SET ROWCOUNT 0;"), QStringLiteral("-s"),
                           QStringLiteral("\x07"), QStringLiteral("-W"), QStringLiteral("-w"), QStringLiteral("65535"),
                           QStringLiteral("-C"), QStringLiteral("-l"), QStringLiteral("15"), QStringLiteral("-b")}));
    const QStringList env = tool.environment();
    // The password, space and quote included, reaches the tool only through SQLCMDPASSWORD.
    EXPECT_TRUE(env.contains(QStringLiteral("SQLCMDPASSWORD=Pa ss'word")));
    EXPECT_TRUE(env.contains(QStringLiteral("LC_ALL=C.UTF-8")));

    DBInstance anonymous = mssqlProfile();
    anonymous.username.clear();
    anonymous.database.clear();
    // With no username, the -U value is an empty argument, leaving the count at 17. With no
    // database, -d is master. EXEC is not a read query, so it is passed unwrapped.
    awaitResult(MSSQLClient::run(anonymous, QStringLiteral("EXEC sp_who"), {}, tool.config()));
    const QStringList args = tool.arguments();
    ASSERT_EQ(args.size(), 17);
    EXPECT_EQ(args[3], QString());
    EXPECT_EQ(args[5], QStringLiteral("master"));
    EXPECT_EQ(args[7], QStringLiteral("EXEC sp_who"));
}

// Another part of the program may hold descriptors without close-on-exec (a pipe of its own,
// a terminal): the tool must not keep them open, nor be able to prompt on a terminal.
TEST(MSSQLClient, ToolGetsNoForeignDescriptorsAndNoTerminal)
{
    int foreign[2];
    // A plain pipe() has no close-on-exec flag, so its ends stay open in the test process while
    // run launches the tool.
    ASSERT_EQ(::pipe(foreign), 0);
    FakeSqlcmd tool;
    const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config()));
    ::close(foreign[0]);
    ::close(foreign[1]);
    ASSERT_TRUE(r.ok()) << describe(r).toStdString();
    const QStringList fds = tool.descriptors();
    ASSERT_TRUE(fds.contains(QStringLiteral("1")));
    EXPECT_FALSE(fds.contains(QString::number(foreign[0])));
    EXPECT_FALSE(fds.contains(QString::number(foreign[1])));
    // The tool's process id equals its session id, so it leads a new session and has no
    // controlling terminal on which to prompt.
    EXPECT_TRUE(tool.ledItsSession());
}

TEST(MSSQLClient, MissingToolIsReportedWithTheInstallHint)
{
    MSSQLClient::Config config;
    // Neither a missing file nor a directory counts as the tool, on the fixed list or on the
    // search path, so the run fails with the install hint.
    config.toolPaths = {QStringLiteral("/nonexistent/sqlcmd"), QStringLiteral("/tmp")};
    config.searchPath = QStringLiteral("/nonexistent:/tmp");
    const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, config));
    EXPECT_EQ(describe(r), QStringLiteral("sqlcmd no está instalado.\n\nInstalalo con:\n  https://aka.ms/go-sqlcmd\n\n"
                                          "(las instrucciones de Microsoft: no es un paquete de Debian; o el paquete "
                                          "de Microsoft mssql-tools18)"));
    // The default config's fixed candidates begin with the path shown.
    EXPECT_EQ(MSSQLClient::Config().toolPaths.first(), QStringLiteral("/opt/homebrew/bin/sqlcmd"));
}

// After the fixed paths, the tool is looked for in the folders of PATH, in order; a relative
// or empty entry (the working folder) finds nothing.
TEST(MSSQLClient, TheToolIsFoundOnTheSearchPathAfterTheFixedPaths)
{
    FakeSqlcmd fixed, first, second;
    for (const FakeSqlcmd *tool : {&fixed, &first, &second})
        ASSERT_TRUE(QFile::copy(tool->toolPath(), tool->dir() + QStringLiteral("/sqlcmd")));
    MSSQLClient::Config config;
    config.toolPaths = {QStringLiteral("/nonexistent/sqlcmd")};
    // Empty, relative and missing entries are skipped, and the first real folder wins over the
    // second.
    config.searchPath = QStringLiteral("::relative:/nonexistent:") + first.dir() + u':' + second.dir();
    EXPECT_EQ(MSSQLClient::sqlcmdPath(config), first.dir() + QStringLiteral("/sqlcmd"));
    config.toolPaths << fixed.dir() + QStringLiteral("/sqlcmd");
    // A fixed path that exists wins over every search-path entry.
    EXPECT_EQ(MSSQLClient::sqlcmdPath(config), fixed.dir() + QStringLiteral("/sqlcmd"));

    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(second.dir()));
    config.toolPaths.clear();
    // The working folder now holds a sqlcmd. Still, the empty entry, "." and a relative entry find
    // nothing, so no path is returned.
    config.searchPath = QStringLiteral(":.:sqlcmd");
    EXPECT_EQ(MSSQLClient::sqlcmdPath(config), std::nullopt);
    QDir::setCurrent(cwd);
}

TEST(MSSQLClient, FailuresOfTheTool)
{
    const struct {
        QByteArray out, err;
        int code;
        bool selfTerm;
        QString text;
    } cases[] = {
        {"", "", 3, false, QStringLiteral("Error en la consulta: sqlcmd exit 3")},
        // The column separator reads as the tab it stands for.
        {"id\x07name\n--\x07----\n1\x07x\n", "", 1, false, QStringLiteral("Error en la consulta: id\tname\n--\t----\n1\tx")},
        {"out text\n", "  err text\n", 1, false, QStringLiteral("Error en la consulta: err text\n\nout text")},
        {"", "", 0, true, QStringLiteral("Error en la consulta: sqlcmd exit 15")},
        // Exit status 0 but the server reported an error: not a table.
        {"Msg 208, Level 16, State 1, Server db01, Line 1\nInvalid object name 'nope'.\n", "", 0, false,
         QStringLiteral("Error en la consulta: Msg 208, Level 16, State 1, Server db01, Line 1\nInvalid object name 'nope'.")},
        // Informational messages (level below 11) are not failures.
        {"Msg 5701, Level 0, State 2\nChanged database context to 'x'.\n", "", 0, false,
         QStringLiteral("<ok: Changed database context to 'x'.>")},
        {"a\n-\n\xff\xfe\n", "", 0, false, QStringLiteral("<ok: 1 fila>")},
    };
    for (const auto &c : cases) {
        FakeSqlcmd tool;
        tool.reply(c.out, c.err, c.code);
        if (c.selfTerm)
            tool.terminateItself();
        const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config()));
        EXPECT_EQ(describe(r), c.text) << c.out.toStdString();
    }

    // Replacing the script with one whose interpreter is missing makes the launch itself fail,
    // which is reported as connectionFailed rather than as a query error.
    FakeSqlcmd broken;
    QFile script(broken.toolPath());
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    const auto launch = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, broken.config()));
    ASSERT_FALSE(launch.ok());
    EXPECT_EQ(launch.failure().queryError()->kind(), DBQueryError::Kind::connectionFailed);
}

// Under a result set's dashes every line is a row until the set's empty line, however much it
// reads like a server message (an error log, a job history) or like the tool's notices; outside a
// set a message of level 11 or more is the server's error, and a status other than 0 is a failure
// whatever was printed.
TEST(MSSQLClient, RowsThatReadLikeServerMessagesStayRows)
{
    const QByteArray msg = "Msg 2627, Level 14, State 1, Server db01, Line 3";
    const QByteArray nope = "Msg 208, Level 16, State 1, Server db01, Line 2\nInvalid object name 'nope'.\n";
    const struct {
        const char *what;
        QByteArray out;
        int code;
        QList<QStringList> rows; // empty: the run fails
    } cases[] = {
        {"a one-column log", "message\n-------\n" + msg + "\nViolation of PRIMARY KEY constraint 'pk'.\n\n(2 rows affected)\n", 0,
         {{QString::fromLatin1(msg)}, {QStringLiteral("Violation of PRIMARY KEY constraint 'pk'.")}}},
        {"a cell's second line", "logged_at\x07message\n---------\x07-------\n2024-01-05\x07job failed:\n" + msg + "\n\n(2 rows affected)\n", 0,
         {{QStringLiteral("2024-01-05"), QStringLiteral("job failed:")}, {QString::fromLatin1(msg)}}},
        {"the second of two sets", "a\n-\n1\n\n(1 row affected)\nmessage\n-------\n" + msg + "\n\n(1 row affected)\n", 0,
         {{QStringLiteral("1")}, {QStringLiteral("message")}, {QStringLiteral("-------")}, {QString::fromLatin1(msg)}}},
        {"a log of notices", "message\n-------\nUPDATE: 3 rows affected\nChanged database context to 'x'.\n\n(2 rows affected)\n", 0,
         {{QStringLiteral("UPDATE: 3 rows affected")}, {QStringLiteral("Changed database context to 'x'.")}}},
        {"an error after a set's empty line", "id\n--\n1\n\n" + nope, 0, {}},
        {"an error after a set's count", "id\n--\n1\n\n(1 row affected)\n" + nope, 0, {}},
        {"an error before a set", nope + "id\n--\n1\n\n(1 row affected)\n", 0, {}},
        {"an error after printed text", "starting\n" + nope, 0, {}},
        {"a failing status", "message\n-------\n" + msg + "\n\n(1 row affected)\n", 1, {}},
    };
    for (const auto &c : cases) {
        FakeSqlcmd tool;
        tool.reply(c.out, "", c.code);
        const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config()));
        if (c.rows.isEmpty()) {
            EXPECT_TRUE(describe(r).startsWith(QStringLiteral("Error en la consulta: "))) << c.what;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.what << ": " << describe(r).toStdString();
        EXPECT_EQ(r.value().rows, c.rows) << c.what;
        EXPECT_EQ(r.value().rowCount, c.rows.size()) << c.what;
    }
}

// The tool prints a result set as its header, its dashes (as long as each column's name, with
// -W), its rows, an empty line, then "(N rows affected)" unless NOCOUNT is on. An empty value
// of a one-column set is an empty line too, so the set ends where its count (or the next set's
// header, or the output) says, not at its first empty line. With several columns a row always
// holds separators, so the first empty line ends it.
TEST(MSSQLClient, AResultSetEndsWhereTheToolEndsIt)
{
    const QString msg = QStringLiteral("Msg 50000, Level 16, State 1, Server db01, Line 3");
    const QByteArray nope = "Msg 208, Level 16, State 1, Server db01, Line 2\nInvalid object name 'nope'.\n";
    const struct {
        const char *what;
        QByteArray out;
        QList<QStringList> rows; // with `failed`, none
        QString notice;
        bool failed = false;
    } cases[] = {
        {"an empty value before a row that reads like an error",
         "message\n-------\nfirst\n\n" + msg.toUtf8() + "\n\n(3 rows affected)\n",
         {{QStringLiteral("first")}, {QString()}, {msg}}, QStringLiteral("(3 rows affected)")},
        {"NULL and trailing empty values", "v\n-\nNULL\n\n\n\n(3 rows affected)\n",
         {{QStringLiteral("NULL")}, {QString()}, {QString()}}, QStringLiteral("(3 rows affected)")},
        {"only an empty value", "v\n-\n\n\n(1 row affected)\n", {{QString()}}, QStringLiteral("(1 row affected)")},
        {"no rows", "v\n-\n\n(0 rows affected)\n", {}, QStringLiteral("(0 rows affected)")},
        {"a value that reads like a notice", "v\n-\n\nChanged database context to 'x'.\n\n(2 rows affected)\n",
         {{QString()}, {QStringLiteral("Changed database context to 'x'.")}}, QStringLiteral("(2 rows affected)")},
        // With NOCOUNT on, only the output's end or the next set's header and dashes end a set.
        {"NOCOUNT: an empty value, then the end", "v\n-\na\n\nb\n\n",
         {{QStringLiteral("a")}, {QString()}, {QStringLiteral("b")}}, QStringLiteral("3 filas")},
        {"NOCOUNT: the next set", "a\n-\n1\n\nname\n----\nx\n\n",
         {{QStringLiteral("1")}, {QStringLiteral("name")}, {QStringLiteral("----")}, {QStringLiteral("x")}},
         QStringLiteral("4 filas")},
        {"NOCOUNT: a message, then the next set", "a\n-\n1\n\ndone\nname\x07id\n----\x07--\n\x07" "7\n\n",
         {{QStringLiteral("1")}, {QStringLiteral("done")}, {QStringLiteral("name"), QStringLiteral("id")},
          {QStringLiteral("----"), QStringLiteral("--")}, {QString(), QStringLiteral("7")}},
         QStringLiteral("5 filas")},
        // A column without a name has an empty header line and a rule of one dash.
        {"NOCOUNT: the next set's column has no name", "v\n-\na\n\n\n-\n5\n\n",
         {{QStringLiteral("a")}, {QStringLiteral("-")}, {QStringLiteral("5")}}, QStringLiteral("3 filas")},
        {"NOCOUNT: a message, then a set whose column has no name", "v\n-\na\n\nhello\n\n-\n5\n\n",
         {{QStringLiteral("a")}, {QStringLiteral("hello")}, {QStringLiteral("-")}, {QStringLiteral("5")}},
         QStringLiteral("4 filas")},
        // A column named like a count is the header of its set.
        {"a column named like a count", "(1 row affected)\n----------------\n5\n\n(1 row affected)\n",
         {{QStringLiteral("5")}}, QStringLiteral("(1 row affected)")},
        {"an error after a set's count", "v\n-\n\n\n(1 row affected)\n" + nope, {}, QString(), true},
        // Several columns: empty values are cells between separators, never an empty line.
        {"several columns", "a\x07" "b\n-\x07-\nNULL\x07\n\x07\n\n(2 rows affected)\n",
         {{QStringLiteral("NULL"), QString()}, {QString(), QString()}}, QStringLiteral("(2 rows affected)")},
        {"several columns, then an error", "a\x07" "b\n-\x07-\n1\x07\n\n" + nope, {}, QString(), true},
    };
    for (const auto &c : cases) {
        FakeSqlcmd tool;
        tool.reply(c.out, "", 0);
        const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config()));
        if (c.failed) {
            EXPECT_TRUE(describe(r).startsWith(QStringLiteral("Error en la consulta: "))) << c.what;
            EXPECT_TRUE(describe(r).contains(QStringLiteral("\nMsg 208, Level 16"))) << c.what;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.what << ": " << describe(r).toStdString();
        EXPECT_EQ(r.value().rows, c.rows) << c.what;
        EXPECT_EQ(r.value().rowCount, c.rows.size()) << c.what;
        EXPECT_EQ(r.value().notice, c.notice) << c.what;
    }

    // Empty values count against the row cap like any row.
    QByteArray many = "v\n-\n";
    for (int i = 0; i < 5001; ++i)
        many += i % 2 ? "\n" : "x\n";
    const QueryResult capped = MSSQLClient::parseOutput(QString::fromUtf8(many + "\n(5001 rows affected)\n"), QChar(u'\x07'), 0);
    EXPECT_EQ(capped.rowCount, 5000);
    EXPECT_EQ(capped.rows.value(1), QStringList{QString()});
    EXPECT_EQ(capped.notice, QStringLiteral("(5001 rows affected) (truncado a 5000 — agregá TOP/WHERE para filtrar)"));

    // A long run of empty values is held no longer than a few lines, and each is still a row.
    const QueryResult empties = MSSQLClient::parseOutput(
        QStringLiteral("v\n-\n") + QString(150, u'\n') + QStringLiteral("Msg 1, Level 16, State 1\n\n(151 rows affected)\n"),
        QChar(u'\x07'), 0);
    EXPECT_EQ(empties.rowCount, 151);
    EXPECT_EQ(empties.rows.value(149), QStringList{QString()});
    EXPECT_EQ(empties.rows.value(150), QStringList{QStringLiteral("Msg 1, Level 16, State 1")});
}

TEST(MSSQLClient, LargeOutputOnBothStreamsAndInvalidUtf8)
{
    FakeSqlcmd tool;
    // 100000 rows make the output larger than 1 MiB, with a row holding an invalid byte at the
    // end. With status 0, 1.5 MiB on standard error does not fail the run, and the rows stop at
    // the cap.
    QByteArray out = table(100000);
    out += "9\x07\xff bad\n";
    ASSERT_GT(out.size(), 1024 * 1024);
    tool.reply(out, QByteArray(1536 * 1024, 'e'), 0);
    const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config()));
    ASSERT_TRUE(r.ok()) << describe(r).toStdString();
    EXPECT_EQ(r.value().rowCount, 5000);
    EXPECT_TRUE(r.value().notice->endsWith(QStringLiteral("TOP/WHERE para filtrar)")));

    // Not valid UTF-8 stays readable instead of becoming empty.
    tool.reply("x\n-\n\xff ok\n", "", 0);
    const auto lossy = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config()));
    ASSERT_TRUE(lossy.ok());
    // The invalid byte becomes U+FFFD and the rest of the cell is kept.
    EXPECT_EQ(lossy.value().rows, (QList<QStringList>{{QStringLiteral("\uFFFD ok")}}));
}

// A failing batch with a long output keeps its first and last lines, and the server's
// messages from the part in between, in a text of bounded size.
TEST(MSSQLClient, ErrorTextOfALongOutputKeepsItsEndsAndTheServersMessages)
{
    FakeSqlcmd tool;
    QByteArray out = "id\x07name\n--\x07----\n";
    for (int i = 1; i <= 100000; ++i) {
        out += QByteArray::number(i) + "\x07n\n";
        // One server message sits in the middle of the rows and another at the end, and standard
        // error carries more than 4 MiB. The status is 1.
        if (i == 50000)
            out += "Msg 515, Level 16, State 2, Server db01, Line 3\nCannot insert the value NULL into column 'a'.\n";
    }
    out += "Msg 8134, Level 16, State 1, Server db01, Line 9\nDivide by zero error encountered.\n";
    tool.reply(out, QByteArray("Sqlcmd: warning\n") + QByteArray(4 << 20, 'e') + "\nlast stderr line\n", 1);
    const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config()));
    ASSERT_FALSE(r.ok());
    const QString text = r.failure().description();
    EXPECT_LT(text.size(), 64 * 1024);
    // The text opens with standard error's first line and keeps its last. A blank line follows,
    // then the start of standard output, with separators shown as tabs.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error en la consulta: Sqlcmd: warning\neeee")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nlast stderr line\n\nid\tname\n--\t----\n1\tn\n2\tn\n")));
    const qsizetype middle = text.indexOf(QStringLiteral(
        "\nMsg 515, Level 16, State 2, Server db01, Line 3\nCannot insert the value NULL into column 'a'.\n"));
    // The middle message is kept after the "líneas omitidas" marker for the dropped lines. The
    // text ends with the last row and the final message.
    EXPECT_GT(middle, text.indexOf(QStringLiteral("líneas omitidas")));
    EXPECT_GT(middle, 0);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n100000\tn\nMsg 8134, Level 16, State 1, Server db01, Line 9\n"
                                             "Divide by zero error encountered.")));
}

// A gigabyte of output, rows on standard output or text on standard error, is read with the
// memory of the rows kept, not of what was printed.
TEST(MSSQLClient, AGigabyteOfOutputIsReadInBoundedMemory)
{
    // Each row is 7 digits, the separator, 90 letters and a line feed, making 99 bytes.
    const QByteArray row = "1234567\x07" + QByteArray(90, 'r'); // 99 bytes with its line feed
    // 2^30 / 99 = 10845877, plus 1 gives 10845878 lines, about 1,073,741,922 bytes, just over a
    // gigabyte. The count in the trailer is only text that the notice echoes.
    const qint64 lines = (qint64(1) << 30) / 99 + 1;
    const struct {
        bool onStandardError;
        int code;
        QString outcome;
    } cases[] = {
        {false, 0, QStringLiteral("<ok: (10846470 rows affected) (truncado a 5000 — agregá TOP/WHERE para filtrar)>")},
        {true, 1, QString()},
    };
    for (const auto &c : cases) {
        FakeSqlcmd tool;
        tool.reply("id\x07name\n--\x07----\n", "", c.code);
        tool.repeatAfterOutput(row, lines, "\n(10846470 rows affected)\n", c.onStandardError);
        // After the peak is reset, VmHWM minus the VmRSS taken before the run gives the growth
        // during it. The run gets an 85 s time-out and 90 s to finish.
        ASSERT_TRUE(resetPeakResidentSize());
        const qint64 before = statusKiB("VmRSS:");
        const auto r = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config(85000)), 90000);
        const qint64 growthMiB = (statusKiB("VmHWM:") - before) / 1024;
        EXPECT_LT(growthMiB, 200) << (c.onStandardError ? "standard error" : "standard output");
        if (!c.outcome.isNull()) {
            EXPECT_EQ(describe(r), c.outcome);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value().rows.size(), 5000);
            // Only the first 5000 rows are kept, so the last one is a copy of the repeated row.
            EXPECT_EQ(r.value().rows.last(), (QStringList{QStringLiteral("1234567"), QString(90, u'r')}));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_LT(r.failure().description().size(), 64 * 1024);
            // The repeated lines go to standard error, but the trailer still goes to standard
            // output. So the bounded text ends with standard error's tail, then standard output.
            EXPECT_TRUE(r.failure().description().endsWith(QStringLiteral("rrrr\n\nid\tname\n--\t----\n\n(10846470 rows affected)")));
        }
    }
}

TEST(MSSQLClient, TimeOutAndTerminate)
{
    FakeSqlcmd tool;
    tool.reply("partial\n", "", 0);
    tool.sleepAfterOutput(30);
    // A 300 ms time-out beats the 30 s sleep, and the partial output does not count as a result.
    const auto timedOut = awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, tool.config(300)));
    EXPECT_EQ(describe(timedOut), QStringLiteral("La consulta superó el timeout"));

    // Output closed early: the time-out and a terminate still reach a tool that runs on.
    FakeSqlcmd silent;
    // Both outputs reach end of file at once, so the run can end only at the tool's exit. The
    // time-out must still end it, and so must terminate.
    silent.closeOutputAndSleep();
    EXPECT_EQ(describe(awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), {}, silent.config(300)))),
              QStringLiteral("La consulta superó el timeout"));
    FakeSqlcmd silentToo;
    silentToo.closeOutputAndSleep();
    auto quiet = std::make_shared<SqlcmdProcess>();
    auto closed = MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), quiet, silentToo.config());
    ASSERT_TRUE(waitUntil([&] { return silentToo.sleeping(); }));
    // Terminating a tool that has closed its output gives the same exit 15 text as a SIGTERM.
    quiet->terminate();
    EXPECT_EQ(describe(awaitResult(closed, 10000)), QStringLiteral("Error en la consulta: sqlcmd exit 15"));

    FakeSqlcmd sleeper;
    sleeper.reply("partial\n", "", 0);
    sleeper.sleepAfterOutput(30);
    auto process = std::make_shared<SqlcmdProcess>();
    auto running = MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), process, sleeper.config());
    ASSERT_TRUE(waitUntil([&] { return sleeper.sleeping(); }));
    process->terminate();
    // After a terminate, the output printed so far becomes the failure text.
    EXPECT_EQ(describe(awaitResult(running, 10000)), QStringLiteral("Error en la consulta: partial"));
    process->terminate(); // after the end: no effect

    // Terminated before launch: the tool never starts.
    FakeSqlcmd idle;
    auto early = std::make_shared<SqlcmdProcess>();
    // A process terminated before run is passed in never starts the tool, yet reports exit 15.
    early->terminate();
    EXPECT_EQ(describe(awaitResult(MSSQLClient::run(mssqlProfile(), QStringLiteral("SELECT 1"), early, idle.config()))),
              QStringLiteral("Error en la consulta: sqlcmd exit 15"));
    EXPECT_FALSE(idle.ran());
}

TEST(MSSQLClient, DatabaseListAndSchemaShaping)
{
    FakeSqlcmd tool;
    tool.reply("name\n----\nmaster\n\nshop\n", "", 0);
    DBInstance p = mssqlProfile();
    p.database.clear();
    const auto names = awaitResult(MSSQLClient::listDatabases(p, tool.config()));
    ASSERT_TRUE(names.ok());
    // An empty database name lists from master with NOCOUNT on. The empty line between the two
    // names adds no entry.
    EXPECT_EQ(names.value(), (QStringList{QStringLiteral("master"), QStringLiteral("shop")}));
    EXPECT_EQ(tool.arguments()[5], QStringLiteral("master"));
    EXPECT_EQ(tool.arguments()[7], QStringLiteral("SET NOCOUNT ON; SELECT name FROM sys.databases ORDER BY name"));

    // Rows are grouped into a map by table name, in output order, and the one-cell row is skipped.
    // QMap then orders the tables, so a comes before b although b was printed first.
    tool.reply("TABLE_NAME\x07" "COLUMN_NAME\n-\x07-\nb\x07x\nlonely\na\x07y\nb\x07z\n", "", 0);
    const auto schema = awaitResult(MSSQLClient::fetchSchema(p, tool.config()));
    ASSERT_TRUE(schema.ok());
    const QMap<QString, QStringList> expected{{QStringLiteral("a"), {QStringLiteral("y")}},
                                              {QStringLiteral("b"), {QStringLiteral("x"), QStringLiteral("z")}}};
    EXPECT_EQ(schema.value().tables, expected);
}
