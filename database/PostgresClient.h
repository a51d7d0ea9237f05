#pragma once

#include "database/DBInstance.h"
#include "database/DBQueryError.h"
#include "database/DBSchema.h"
#include "database/QueryResult.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>

struct pg_cancel;
class PostgresWorker;

// A way to stop one running query on the server (libpq's cancel request). Safe to use from
// the main thread while the query runs on the client's thread, and harmless before the
// connection exists (the query is then never sent) or after the query has ended.
class PostgresCancel : public std::enable_shared_from_this<PostgresCancel> {
public:
    PostgresCancel() = default;
    ~PostgresCancel();
    PostgresCancel(const PostgresCancel &) = delete;
    PostgresCancel &operator=(const PostgresCancel &) = delete;

    void request();
    bool requested() const;

private:
    friend class PostgresRequest;
    // Called on the client's thread once the connection is up; false when a cancel came first.
    bool attach(pg_cancel *handle);
    void detach();

    mutable std::mutex m_mutex;
    pg_cancel *m_handle = nullptr;
    bool m_requested = false;
    bool m_ended = false;
};

// The workbench's PostgreSQL access over libpq. Every request opens its own connection,
// runs one SQL text and closes it. All network work of one client runs non-blocking on one
// thread of its own, so several requests of a client interleave there; the thread is made by
// the first request and ended once no request has come for the idle delay. The main thread
// never waits for that thread, but once as the application object goes (endAllThreads).
class PostgresClient : public QObject {
    Q_OBJECT
public:
    // A host name's addresses as numeric texts, or why there are none.
    struct HostAddresses {
        QStringList addresses;
        QString error;
    };
    // Blocking; called on a thread of its own, never on the client's thread. That thread is
    // not waited for (a request ends at its deadline, the client may be gone), so a copy of
    // the function must own whatever it uses.
    using HostLookup = std::function<HostAddresses(const QString &name)>;

    struct Options {
        int idleDelayMs = 60000;
        // libpq's asynchronous connect has no time-out of its own. Also bounds the host lookup.
        int connectTimeoutMs = 10000;
        // Empty: the system's resolver (systemLookup).
        HostLookup lookup = {};
    };

    static constexpr const char *databaseListSql =
        "SELECT datname FROM pg_database WHERE datistemplate = false ORDER BY datname";
    static constexpr const char *schemaSql = "SELECT table_name, column_name\n"
                                             "FROM information_schema.columns\n"
                                             "WHERE table_schema NOT IN ('pg_catalog', 'information_schema')\n"
                                             "ORDER BY table_name, ordinal_position";

    explicit PostgresClient(QObject *parent = nullptr);
    explicit PostgresClient(Options options, QObject *parent = nullptr);
    // Lets requests in flight end, then the thread stops on its own; never blocks.
    ~PostgresClient() override;

    QFuture<DBExpected<QueryResult>> query(const DBInstance &instance, const QString &sql,
                                           std::shared_ptr<PostgresCancel> cancel = {});
    QFuture<DBExpected<QStringList>> listDatabases(const DBInstance &instance);
    QFuture<DBExpected<DBSchema>> fetchSchema(const DBInstance &instance);

    // The client's network thread, or null while it has none (tests and the performance panel).
    QThread *workerThread() const;
    int requestsInFlight() const { return m_inFlight; }

    // Ends the thread of every client at once, the threads of clients already gone included,
    // and drops the requests still running there (their connections are closed, their futures
    // cancelled); waits a few seconds at most. Runs as the application object goes: a thread
    // still running while the process exits can crash it. A client used afterwards makes a new
    // thread.
    static void endAllThreads();

    // getaddrinfo, as libpq itself would ask it.
    static HostAddresses systemLookup(const QString &name);

    // Result shaping shared with the SQL Server client.
    static QStringList databaseNames(const QueryResult &result);
    static DBSchema schemaFromRows(const QueryResult &result);
    static QString notice(qint64 rows, bool truncated);

private:
    void requestEnded();
    void shutDownIdleThread();
    bool ownsLiveThread() const;

    Options m_options;
    // Owned by their thread's end: both are deleted once the thread has finished.
    QThread *m_thread = nullptr;
    PostgresWorker *m_worker = nullptr;
    // Which round of endAllThreads the thread belongs to: one ended there is no longer this
    // client's to use.
    quint64 m_threadRound = 0;
    QTimer m_idleTimer;
    int m_inFlight = 0;
};
