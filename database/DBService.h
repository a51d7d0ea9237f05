#pragma once

#include "database/DBInstance.h"
#include "database/DBQueryError.h"
#include "database/DBSchema.h"
#include "database/MSSQLClient.h"
#include "database/PostgresClient.h"
#include "database/QueryResult.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The database workbench's one way to a server, one per workbench view: it dispatches by the
// profile's engine and publishes the state of the SQL run under way on the main thread.
// Made through create(), a service is kept alive by its requests in flight until they end,
// so their outcome is still published after the view that made it has gone.
class DBService : public QObject, public std::enable_shared_from_this<DBService> {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QueryResult lastResult READ lastResultOrEmpty NOTIFY lastResultChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QSet<QString> loadingDatabasesFor READ loadingDatabasesFor NOTIFY loadingDatabasesForChanged)
public:
    struct Options {
        PostgresClient::Options postgres;
        MSSQLClient::Config mssql;
    };

    static std::shared_ptr<DBService> create(Options options = {});
    explicit DBService(Options options = {}, QObject *parent = nullptr);

    bool running() const { return m_running; }
    const std::optional<QueryResult> &lastResult() const { return m_lastResult; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const QSet<QString> &loadingDatabasesFor() const { return m_loadingDatabasesFor; }

    QFuture<DBExpected<QStringList>> listDatabases(const DBInstance &instance);
    QFuture<DBExpected<DBSchema>> fetchSchema(const DBInstance &instance);
    // Publishes its outcome; the returned future ends once it has been published.
    QFuture<void> run(const QString &sql, const DBInstance &instance);
    // Stops the run under way: the tool of a SQL Server run gets SIGTERM, a PostgreSQL
    // statement is cancelled on the server. Either run then ends with its own failure text.
    void cancel();

    PostgresClient &postgres() { return m_postgres; }
    std::shared_ptr<SqlcmdProcess> liveProcess() const { return m_liveProcess; }

    static QString cancelledText() { return QStringLiteral("Cancelado por el usuario"); }

Q_SIGNALS:
    void runningChanged();
    void lastResultChanged();
    void lastErrorChanged();
    void loadingDatabasesForChanged();
    // An outcome the user asked for is now published, once per run that ends and once per
    // cancel, after the properties hold it: the result or error of the run, or the cancel
    // text. A cancelled run's own end later changes the properties but is no outcome of its
    // own: the cancel was that.
    void outcomePublished();

private:
    QueryResult lastResultOrEmpty() const { return m_lastResult.value_or(QueryResult()); }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    void setRunning(bool running);
    void setLastResult(std::optional<QueryResult> result);
    void setLastError(std::optional<QString> error);

    Options m_options;
    PostgresClient m_postgres;
    std::shared_ptr<SqlcmdProcess> m_liveProcess;
    std::shared_ptr<PostgresCancel> m_livePostgresRun;
    bool m_running = false;
    std::optional<QueryResult> m_lastResult;
    std::optional<QString> m_lastError;
    QSet<QString> m_loadingDatabasesFor;
};
