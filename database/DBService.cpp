#include "database/DBService.h"

#include <QCoreApplication>
#include <QThread>

std::shared_ptr<DBService> DBService::create(Options options)
{
    // The last reference may drop inside one of the service's own continuations; the
    // object goes at the next turn of the event loop instead of under its own feet.
    // Once the application object is going, no later turn comes: its pending events (a
    // continuation holding the last reference among them) are dropped with the event list
    // locked, and posting a deferred delete from there would wait on that lock forever.
    return std::shared_ptr<DBService>(new DBService(std::move(options)), [](DBService *s) {
        if (QCoreApplication::closingDown() && QThread::currentThread() == s->thread())
            delete s;
        else
            s->deleteLater();
    });
}

DBService::DBService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_postgres(m_options.postgres)
{
}

void DBService::setRunning(bool running)
{
    m_running = running;
    Q_EMIT runningChanged();
}

void DBService::setLastResult(std::optional<QueryResult> result)
{
    std::swap(m_lastResult, result);
    Q_EMIT lastResultChanged();
    // The result held until now goes on a worker thread, where a large one is freed.
    if (result)
        result->rows.releaseInBackground();
}

void DBService::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

QFuture<DBExpected<QStringList>> DBService::listDatabases(const DBInstance &instance)
{
    m_loadingDatabasesFor.insert(instance.id);
    Q_EMIT loadingDatabasesForChanged();
    auto future = instance.engine == DBInstance::Engine::mssql ? MSSQLClient::listDatabases(instance, m_options.mssql)
                                                                : m_postgres.listDatabases(instance);
    return future.then(this, [this, keep = weak_from_this().lock(), id = instance.id](DBExpected<QStringList> r) {
        m_loadingDatabasesFor.remove(id);
        Q_EMIT loadingDatabasesForChanged();
        return r;
    });
}

QFuture<DBExpected<DBSchema>> DBService::fetchSchema(const DBInstance &instance)
{
    if (instance.engine == DBInstance::Engine::mssql)
        return MSSQLClient::fetchSchema(instance, m_options.mssql);
    return m_postgres.fetchSchema(instance);
}

QFuture<void> DBService::run(const QString &sql, const DBInstance &instance)
{
    if (sql.trimmed().isEmpty())
        return QtFuture::makeReadyFuture();
    setRunning(true);
    setLastError(std::nullopt);

    std::shared_ptr<SqlcmdProcess> process;
    std::shared_ptr<PostgresCancel> postgresRun;
    QFuture<DBExpected<QueryResult>> future;
    if (instance.engine == DBInstance::Engine::mssql && !MSSQLClient::sqlcmdPath(m_options.mssql)) {
        // No tool: the run fails at once and no process is published.
        future = MSSQLClient::run(instance, sql, {}, m_options.mssql);
    } else if (instance.engine == DBInstance::Engine::mssql) {
        // Published before the tool is launched, so a cancel can always reach it.
        process = std::make_shared<SqlcmdProcess>();
        m_liveProcess = process;
        future = MSSQLClient::run(instance, sql, process, m_options.mssql);
    } else {
        postgresRun = std::make_shared<PostgresCancel>();
        m_livePostgresRun = postgresRun;
        future = m_postgres.query(instance, sql, postgresRun);
    }
    return future.then(this, [this, keep = weak_from_this().lock(), process, postgresRun](DBExpected<QueryResult> r) {
        if (r.ok()) {
            setLastResult(std::move(r.value()));
            setRunning(false);
        } else {
            setLastError(r.failure().description());
            setLastResult(std::nullopt);
            setRunning(false);
        }
        // Only our own handle: an overlapping later run keeps its handle for a cancel.
        if (process && m_liveProcess == process)
            m_liveProcess.reset();
        if (postgresRun && m_livePostgresRun == postgresRun)
            m_livePostgresRun.reset();
        const bool cancelled = (process && process->terminateRequested()) || (postgresRun && postgresRun->requested());
        if (!cancelled)
            Q_EMIT outcomePublished();
    });
}

void DBService::cancel()
{
    if (m_liveProcess) {
        m_liveProcess->terminate();
        m_liveProcess.reset();
    }
    if (m_livePostgresRun) {
        m_livePostgresRun->request();
        m_livePostgresRun.reset();
    }
    // The cancel text is in place before running turns false, so whoever follows running sees
    // this outcome and not the previous run's.
    setLastError(cancelledText());
    setRunning(false);
    Q_EMIT outcomePublished();
}
