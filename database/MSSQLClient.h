#pragma once

#include "database/DBInstance.h"
#include "database/DBQueryError.h"
#include "database/DBSchema.h"
#include "database/QueryResult.h"
#include "database/SqlcmdProcess.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// SQL Server through Microsoft's sqlcmd tool: every call runs the tool once with a fixed
// argument list and turns its text output into a result. Stateless.
namespace MSSQLClient {

constexpr int maxRows = 5000;
constexpr char16_t separator = u'\x07';

struct Config {
    // Where the tool is looked for first, in order.
    QStringList toolPaths = defaultToolPaths();
    // Then the folders of this search path (the environment's PATH), in order; only absolute
    // folders count, so a relative or empty entry never finds a tool in the working folder.
    QString searchPath = qEnvironmentVariable("PATH");
    int timeoutMs = 90000;

    static QStringList defaultToolPaths();
};

std::optional<QString> sqlcmdPath(const Config &config = {});
// Where a Linux user gets the tool, as the hint shows it and its copy button copies it: Microsoft's
// page for it, with its Linux downloads and package repositories. No Debian archive has it, so an
// apt command copied alone would only fail.
QString installCommand();
QString installHint();

// The first statement reads (SELECT or WITH after comments and white space).
bool isReadQuery(const QString &sql);
// Only a single read statement gets the row-limit wrapper: SET ROWCOUNT also limits
// INSERT, UPDATE, DELETE, MERGE and SELECT ... INTO, which would silently change fewer rows.
bool takesRowLimit(const QString &sql);
QString queryText(const QString &sql);
QString serverString(const DBInstance &profile);
// The password is not among them: it reaches the tool through SQLCMDPASSWORD, because a
// command line is readable by every local user.
QStringList arguments(const DBInstance &profile, const QString &sql);
QList<QPair<QByteArray, QByteArray>> environment(const DBInstance &profile);

QueryResult parseOutput(const QString &output, QChar separator, double elapsed);

// Blocking (worker thread). `process` may be terminated from the main thread (cancel).
DBExpected<QueryResult> runBlocking(const DBInstance &profile, const QString &sql,
                                    const std::shared_ptr<SqlcmdProcess> &process, const Config &config);

QFuture<DBExpected<QueryResult>> run(const DBInstance &profile, const QString &sql,
                                     std::shared_ptr<SqlcmdProcess> process = {}, const Config &config = {});
QFuture<DBExpected<QStringList>> listDatabases(const DBInstance &profile, const Config &config = {});
QFuture<DBExpected<DBSchema>> fetchSchema(const DBInstance &profile, const Config &config = {});

} // namespace MSSQLClient
