#include "database/PostgresClient.h"

#include "database/Libpq.h"
#include "database/PostgresCells.h"
#include "database/SqlText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {
// libpq's functions, for code that runs only once a connection was started (which loaded them).
const Libpq &pq()
{
    return *Libpq::load();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// PostgresCancel

PostgresCancel::~PostgresCancel()
{
    if (m_handle)
        pq().freeCancel(m_handle);
}

void PostgresCancel::request()
{
    std::lock_guard lock(m_mutex);
    if (m_requested || m_ended)
        return;
    m_requested = true;
    if (!m_handle)
        return; // not connected yet: the request sees the flag and never sends its SQL
    // PQcancel opens its own connection to the server and blocks; keep it off the caller's
    // thread. The handle lives as long as this object, which the thread keeps alive.
    std::thread([self = shared_from_this()] {
        char error[256];
        pq().cancel(self->m_handle, error, sizeof error);
    }).detach();
}

bool PostgresCancel::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

bool PostgresCancel::attach(pg_cancel *handle)
{
    std::lock_guard lock(m_mutex);
    if (m_requested) {
        if (handle)
            pq().freeCancel(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void PostgresCancel::detach()
{
    std::lock_guard lock(m_mutex);
    m_ended = true;
}

// ---------------------------------------------------------------------------------------------
// One request on the client's thread: connect, send, read rows, close.

namespace {

void ignoreNotice(void *, const char *) {}

QString trimmedLibpqText(const char *text)
{
    // libpq messages end with a line feed (and may be localised by the process locale).
    return QString::fromUtf8(text ? text : "").trimmed();
}

QString serverErrorMessage(const PGresult *result, PGconn *conn)
{
    if (!result || !pq().resultErrorField(result, PG_DIAG_SQLSTATE)) {
        // A failure made by libpq itself (connection lost, ...): no server report to read.
        QString text = result ? trimmedLibpqText(pq().resultErrorMessage(result)) : QString();
        if (text.isEmpty())
            text = trimmedLibpqText(pq().errorMessage(conn));
        // Never a failure without a reason: at least the kind of result that was not expected.
        if (text.isEmpty() && result)
            text = QString::fromLatin1(pq().resStatus(pq().resultStatus(result)));
        return text;
    }
    const char *message = pq().resultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    QString text = message ? QString::fromUtf8(message) : QStringLiteral("Error sin mensaje");
    if (const char *detail = pq().resultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
        text += QStringLiteral(" — ") + QString::fromUtf8(detail);
    return text;
}

struct RequestSpec {
    DBInstance instance;
    QString sql;
    std::shared_ptr<PostgresCancel> cancel;
    std::shared_ptr<QPromise<DBExpected<QueryResult>>> promise;
    QElapsedTimer clock;
    int connectTimeoutMs = 10000;
    PostgresClient::HostLookup lookup;
};

// Whether libpq can use this host entry without asking a name server: the default socket, a
// socket folder, or a numeric address.
bool needsNoLookup(const QString &entry)
{
    if (entry.isEmpty() || entry.startsWith(u'/') || entry.startsWith(u'@'))
        return true;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int error = ::getaddrinfo(entry.toUtf8().constData(), nullptr, &hints, &found);
    if (found)
        ::freeaddrinfo(found);
    return error == 0;
}

} // namespace

class PostgresRequest;

// How a lookup thread reaches its request: cleared when the request goes, so a lookup that
// outlives its request (the deadline passed) finds nobody to tell.
struct LookupTicket {
    std::mutex mutex;
    PostgresRequest *request = nullptr;
};

class PostgresRequest : public QObject {
public:
    PostgresRequest(RequestSpec spec, QObject *parent) : QObject(parent), m_spec(std::move(spec))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            // libpq's own wording for its blocking connect time-out.
            fail(DBQueryError::connectionFailed(QStringLiteral("timeout expired")));
        });
    }

    ~PostgresRequest() override
    {
        if (m_ticket) {
            std::lock_guard lock(m_ticket->mutex);
            m_ticket->request = nullptr;
        }
        closeConnection();
    }

    void start()
    {
        // A data-changing statement that outgrows the cap is read to its end, so that its
        // change commits instead of being rolled back by a connection closed mid-stream.
        m_drainAfterCap = SqlText::changesData(m_spec.sql, SqlText::Dialect::postgres);
        const DBInstance &p = m_spec.instance;
        m_params = {
            {"port", QByteArray::number(p.port)},
            {"user", p.username.toUtf8()},
        };
        if (!p.password.isEmpty())
            m_params.push_back({"password", p.password.toUtf8()});
        if (!p.database.isEmpty())
            m_params.push_back({"dbname", p.database.toUtf8()});
        // libpq verifies the server whenever the root certificate file it resolves exists
        // (~/.postgresql/root.crt) and presents ~/.postgresql/postgresql.crt when present; the
        // profile asks for neither. An empty value would fall back to those defaults, so the
        // paths must be set and impossible (a file below /dev/null never exists).
        m_params.push_back({"sslrootcert", "/dev/null/no-root.crt"});
        m_params.push_back({"sslcert", "/dev/null/no-client.crt"});
        m_params.push_back({"sslkey", "/dev/null/no-client.key"});
        // The profile's password, or none: never one from ~/.pgpass.
        m_params.push_back({"passfile", "/dev/null/no-pgpass"});
        m_params.push_back({"gssencmode", "disable"});
        m_params.push_back({"client_encoding", "UTF8"});

        // The deadline covers the host lookup as well as the connect.
        m_deadline.start(m_spec.connectTimeoutMs);

        // libpq would look host names up inside its connect calls, blocking this thread and
        // every other request on it. Names are looked up on a thread of their own instead,
        // and libpq is handed the addresses.
        m_hostEntries = p.host.split(u',');
        QStringList names;
        for (const QString &entry : m_hostEntries) {
            if (!needsNoLookup(entry))
                names.append(entry);
        }
        if (names.isEmpty()) {
            connectWith(firstTlsMode());
            return;
        }
        m_phase = Phase::Resolving;
        m_ticket = std::make_shared<LookupTicket>();
        m_ticket->request = this;
        PostgresClient::HostLookup lookup = m_spec.lookup ? m_spec.lookup : PostgresClient::systemLookup;
        std::thread([ticket = m_ticket, lookup = std::move(lookup), names] {
            QHash<QString, PostgresClient::HostAddresses> found;
            for (const QString &name : names) {
                if (!found.contains(name))
                    found.insert(name, lookup(name));
            }
            std::lock_guard lock(ticket->mutex);
            if (PostgresRequest *request = ticket->request) {
                QMetaObject::invokeMethod(
                    request, [request, found = std::move(found)] { request->resolved(found); },
                    Qt::QueuedConnection);
            }
        }).detach();
    }

private:
    enum class Phase { Idle, Resolving, Connecting, Sending, Reading, Done };

    // "prefer" starts as "require": libpq's own "prefer" retries in plain after any failure
    // over TLS, a refused password included, which would send that password in the clear.
    const char *firstTlsMode() const
    {
        switch (m_spec.instance.tlsMode()) {
        case DBInstance::TlsMode::none:
            return "disable";
        case DBInstance::TlsMode::preferred:
        case DBInstance::TlsMode::required:
            break;
        }
        return "require";
    }

    void resolved(const QHash<QString, PostgresClient::HostAddresses> &found)
    {
        if (m_phase != Phase::Resolving)
            return;
        // Every address of a name becomes a host of its own, tried in order as libpq would;
        // the name stays beside it for TLS and for messages.
        QStringList hosts, addresses;
        QString firstError;
        for (const QString &entry : std::as_const(m_hostEntries)) {
            const auto it = found.constFind(entry);
            if (it == found.constEnd()) {
                hosts.append(entry);
                addresses.append(QString());
                continue;
            }
            if (it->addresses.isEmpty() && firstError.isEmpty())
                firstError = QStringLiteral("could not translate host name \"%1\" to address: %2").arg(entry, it->error);
            for (const QString &address : it->addresses) {
                hosts.append(entry);
                addresses.append(address);
            }
        }
        if (hosts.isEmpty()) {
            fail(DBQueryError::connectionFailed(firstError));
            return;
        }
        m_hostNames = hosts;
        m_hostAddresses = addresses;
        connectWith(firstTlsMode());
    }

    void connectWith(const char *sslMode)
    {
        m_tlsMode = sslMode;
        // The first connection of the process opens libpq.
        if (QString unavailable; !Libpq::load(&unavailable)) {
            fail(DBQueryError::connectionFailed(unavailable));
            return;
        }
        std::vector<std::pair<QByteArray, QByteArray>> params = m_params;
        if (m_hostNames.isEmpty()) {
            params.push_back({"host", m_spec.instance.host.toUtf8()});
        } else {
            params.push_back({"host", m_hostNames.join(u',').toUtf8()});
            params.push_back({"hostaddr", m_hostAddresses.join(u',').toUtf8()});
        }
        params.push_back({"sslmode", sslMode});
        std::vector<const char *> keys, values;
        for (const auto &[k, v] : params) {
            keys.push_back(k.constData());
            values.push_back(v.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // expand_dbname = 0: a database named "postgresql://..." or "a=b" is only a name.
        m_conn = pq().connectStartParams(keys.data(), values.data(), 0);
        if (!m_conn) {
            fail(DBQueryError::connectionFailed(QStringLiteral("out of memory")));
            return;
        }
        pq().setNoticeProcessor(m_conn, ignoreNotice, nullptr);
        if (pq().status(m_conn) == CONNECTION_BAD) {
            failToConnect();
            return;
        }
        m_phase = Phase::Connecting;
        waitFor(/*read*/ false, /*write*/ true);
    }

    // libpq names a server given by address by its address alone; name it as libpq does when
    // it looks the name up itself: "name" (address). Only in the line libpq writes for each
    // host it tried, in the order they were tried: the same address may stand in the server's
    // own words (the client's address, on a loopback connection) or for a host the user wrote
    // as an address.
    void failToConnect()
    {
        QString message = trimmedLibpqText(pq().errorMessage(m_conn));
        const QString opening = QStringLiteral("server at \"");
        qsizetype nextHost = 0;
        for (qsizetype at = message.indexOf(opening); at >= 0; at = message.indexOf(opening, at)) {
            at += opening.size();
            const qsizetype end = message.indexOf(u'"', at);
            if (end < 0)
                break;
            const QString shown = message.mid(at, end - at);
            for (qsizetype i = nextHost; i < m_hostNames.size(); ++i) {
                const bool lookedUp = !m_hostAddresses[i].isEmpty();
                if ((lookedUp ? m_hostAddresses[i] : m_hostNames[i]) != shown)
                    continue;
                nextHost = i + 1;
                if (lookedUp) {
                    const QString named = m_hostNames[i] + QStringLiteral("\" (") + shown + u')';
                    message.replace(at, end + 1 - at, named);
                    at += named.size();
                }
                break;
            }
        }
        fail(DBQueryError::connectionFailed(message));
    }

    // Whether the server has just answered the TLS request with "N": it offers no TLS at all.
    // Read from the socket before libpq takes the byte, which keeps this apart from every other
    // failure (libpq's texts follow the user's language). A TLS record never starts with "N".
    bool serverDeclinesTls() const
    {
        if (pq().status(m_conn) != CONNECTION_SSL_STARTUP || pq().sslInUse(m_conn))
            return false;
        char answer = 0;
        return ::recv(pq().socket(m_conn), &answer, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && answer == 'N';
    }

    void waitFor(bool read, bool write)
    {
        const int fd = pq().socket(m_conn);
        // libpq may open a new socket while connecting (another address, or plain after a
        // refused TLS under "prefer"); the notifiers always follow the current one.
        if (fd != m_fd || m_phase == Phase::Connecting) {
            m_readNotifier.reset();
            m_writeNotifier.reset();
            m_fd = fd;
            if (fd < 0) {
                failToConnect();
                return;
            }
            m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
            connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { onSocketEvent(); });
            connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { onSocketEvent(); });
        }
        m_readNotifier->setEnabled(read);
        m_writeNotifier->setEnabled(write);
    }

    void onSocketEvent()
    {
        switch (m_phase) {
        case Phase::Connecting:
            pollConnect();
            break;
        case Phase::Sending:
            if (!pq().consumeInput(m_conn)) {
                failQuery(nullptr);
                return;
            }
            flush();
            break;
        case Phase::Reading:
            readResults();
            break;
        case Phase::Idle:
        case Phase::Resolving:
        case Phase::Done:
            break;
        }
    }

    void pollConnect()
    {
        const bool declinesTls = m_spec.instance.tlsMode() == DBInstance::TlsMode::preferred
            && qstrcmp(m_tlsMode, "require") == 0 && serverDeclinesTls();
        switch (pq().connectPoll(m_conn)) {
        case PGRES_POLLING_READING:
            waitFor(true, false);
            break;
        case PGRES_POLLING_WRITING:
            waitFor(false, true);
            break;
        case PGRES_POLLING_OK:
            m_deadline.stop();
            connected();
            break;
        default:
            if (declinesTls) {
                // Nothing was sent yet but the TLS request: connect again, in plain.
                closeConnection();
                connectWith("disable");
                break;
            }
            failToConnect();
            break;
        }
    }

    void connected()
    {
        if (m_spec.cancel && !m_spec.cancel->attach(pq().getCancel(m_conn))) {
            // Cancelled before anything reached the server: say so as the server would.
            fail(DBQueryError::queryFailed(QStringLiteral("canceling statement due to user request")));
            return;
        }
        pq().setnonblocking(m_conn, 1);
        const QByteArray sql = m_spec.sql.toUtf8();
        // Binary results give typed cells (float4 widened, instants, uuid) without text parsing.
        if (!pq().sendQueryParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 1)) {
            failQuery(nullptr);
            return;
        }
        pq().setSingleRowMode(m_conn);
        m_phase = Phase::Sending;
        flush();
    }

    void flush()
    {
        const int r = pq().flush(m_conn);
        if (r < 0) {
            failQuery(nullptr);
        } else if (r == 1) {
            waitFor(true, true);
        } else {
            m_phase = Phase::Reading;
            waitFor(true, false);
            // Results may already be buffered.
            readResults();
        }
    }

    void readResults()
    {
        if (!pq().consumeInput(m_conn)) {
            failQuery(nullptr);
            return;
        }
        while (m_phase == Phase::Reading && !pq().isBusy(m_conn)) {
            PGresult *result = pq().getResult(m_conn);
            if (!result) {
                succeed();
                return;
            }
            handle(result);
            pq().clear(result);
        }
    }

    void handle(PGresult *result)
    {
        switch (pq().resultStatus(result)) {
        case PGRES_SINGLE_TUPLE: {
            const int fields = pq().nfields(result);
            if (m_columns.isEmpty()) {
                for (int c = 0; c < fields; ++c)
                    m_columns.append(QString::fromUtf8(pq().fname(result, c)));
            }
            if (m_rows.size() >= QueryResult::maxRows) {
                m_truncated = true;
                if (!m_drainAfterCap)
                    succeed(); // a plain read: the rest is dropped with the connection
                return;
            }
            if (m_types.empty()) {
                for (int c = 0; c < fields; ++c)
                    m_types.push_back(pq().ftype(result, c));
            }
            // Each cell's text goes straight into the result's one buffer.
            QByteArray &text = m_rows.cellBuffer();
            for (int c = 0; c < fields; ++c) {
                const bool null = pq().getisnull(result, 0, c);
                PostgresCells::appendCellText(text, c < int(m_types.size()) ? m_types[size_t(c)] : pq().ftype(result, c),
                                              null ? nullptr : pq().getvalue(result, 0, c), pq().getlength(result, 0, c));
                m_rows.endCell();
            }
            m_rows.endRow();
            break;
        }
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            break;
        case PGRES_COPY_OUT:
        case PGRES_COPY_IN:
        case PGRES_COPY_BOTH:
            // libpq reports no error for these: the server now waits for a copy stream that
            // this client neither reads nor sends.
            fail(DBQueryError::queryFailed(QStringLiteral("COPY to or from the client is not supported")));
            break;
        default:
            failQuery(result);
            break;
        }
    }

    void succeed()
    {
        QueryResult r;
        r.columns = m_columns;
        r.rows = std::move(m_rows);
        r.rowCount = r.rows.size();
        r.elapsed = double(m_spec.clock.nsecsElapsed()) / 1e9;
        r.notice = PostgresClient::notice(r.rowCount, m_truncated);
        finish(std::move(r));
    }

    void failQuery(const PGresult *result)
    {
        fail(DBQueryError::queryFailed(serverErrorMessage(result, m_conn)));
    }

    void fail(DBQueryError error) { finish(DBFailure(std::move(error))); }

    void finish(DBExpected<QueryResult> outcome)
    {
        if (m_phase == Phase::Done)
            return;
        m_phase = Phase::Done;
        m_deadline.stop();
        closeConnection();
        if (m_spec.cancel)
            m_spec.cancel->detach();
        m_spec.promise->addResult(std::move(outcome));
        m_spec.promise->finish();
        deleteLater();
    }

    void closeConnection()
    {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        if (m_conn) {
            pq().finish(m_conn);
            m_conn = nullptr;
        }
    }

    RequestSpec m_spec;
    std::vector<std::pair<QByteArray, QByteArray>> m_params; // all but the host and the TLS mode
    QStringList m_hostEntries;
    // The hosts libpq is handed once names were looked up, in order: the entry (a looked-up
    // address keeps its name here) and the looked-up address, empty where libpq reads the
    // entry itself. Both empty when no name needed looking up: libpq reads the host as written.
    QStringList m_hostNames, m_hostAddresses;
    const char *m_tlsMode = "disable";
    std::shared_ptr<LookupTicket> m_ticket;
    PGconn *m_conn = nullptr;
    Phase m_phase = Phase::Idle;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier, m_writeNotifier;
    QTimer m_deadline;
    bool m_drainAfterCap = false;
    bool m_truncated = false;
    QStringList m_columns;
    std::vector<unsigned> m_types; // of the columns, read from the first row
    ResultRows m_rows;
};

// Lives on the client's thread and owns the requests running there.
class PostgresWorker : public QObject {
public:
    void start(RequestSpec spec)
    {
        auto *request = new PostgresRequest(std::move(spec), this);
        ++m_active;
        connect(request, &QObject::destroyed, this, [this] {
            --m_active;
            quitIfDone();
        });
        request->start();
    }

    // The thread ends once every request of this worker has ended.
    void quitWhenIdle()
    {
        m_quitWhenIdle = true;
        quitIfDone();
    }

private:
    void quitIfDone()
    {
        if (m_quitWhenIdle && m_active == 0)
            thread()->quit();
    }

    int m_active = 0;
    bool m_quitWhenIdle = false;
};

// ---------------------------------------------------------------------------------------------
// PostgresClient

namespace {

// The client threads that may still be running, their clients gone or not. Used on the main
// thread only, where the clients live and where their threads are deleted.
struct ClientThreads {
    QList<QPointer<QThread>> threads;
    quint64 round = 0; // how many times endAllThreads has run
};

ClientThreads &clientThreads()
{
    // Never destroyed: the process's exit may come after its last use.
    static auto *const threads = new ClientThreads;
    return *threads;
}

} // namespace

PostgresClient::PostgresClient(QObject *parent) : PostgresClient(Options{}, parent) {}

PostgresClient::PostgresClient(Options options, QObject *parent) : QObject(parent), m_options(options)
{
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        // A request started during the wait keeps the thread.
        if (m_inFlight == 0)
            shutDownIdleThread();
    });
}

PostgresClient::~PostgresClient()
{
    shutDownIdleThread();
}

bool PostgresClient::ownsLiveThread() const
{
    return m_worker && m_threadRound == clientThreads().round;
}

QThread *PostgresClient::workerThread() const
{
    return ownsLiveThread() ? m_thread : nullptr;
}

void PostgresClient::endAllThreads()
{
    ClientThreads &registry = clientThreads();
    ++registry.round;
    const QList<QPointer<QThread>> threads = std::exchange(registry.threads, {});
    // Leaving the event loop deletes the worker, and with it every request still running there.
    for (const QPointer<QThread> &thread : threads) {
        if (thread)
            thread->quit();
    }
    // Nothing on those threads blocks, so this is short; the bound only keeps an exit from
    // hanging on a thread that never returns to its event loop. A finished thread is deleted
    // by the main thread's event loop, which does not run here.
    const QDeadlineTimer deadline(5000);
    for (const QPointer<QThread> &thread : threads) {
        if (thread)
            thread->wait(deadline);
    }
}

void PostgresClient::shutDownIdleThread()
{
    if (!ownsLiveThread()) {
        m_worker = nullptr;
        m_thread = nullptr;
        return;
    }
    PostgresWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->quitWhenIdle(); }, Qt::QueuedConnection);
    m_worker = nullptr;
    m_thread = nullptr; // deletes itself once finished
}

QFuture<DBExpected<QueryResult>> PostgresClient::query(const DBInstance &instance, const QString &sql,
                                                       std::shared_ptr<PostgresCancel> cancel)
{
    RequestSpec spec;
    spec.clock.start();
    spec.instance = instance;
    spec.sql = sql;
    spec.cancel = std::move(cancel);
    spec.connectTimeoutMs = m_options.connectTimeoutMs;
    spec.lookup = m_options.lookup;
    spec.promise = std::make_shared<QPromise<DBExpected<QueryResult>>>();
    spec.promise->start();
    QFuture<DBExpected<QueryResult>> future = spec.promise->future();

    if (!ownsLiveThread()) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("mirrow-dale.pg"));
        m_worker = new PostgresWorker;
        m_worker->moveToThread(m_thread);
        connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        ClientThreads &registry = clientThreads();
        registry.threads.removeIf([](const QPointer<QThread> &thread) { return thread.isNull(); });
        registry.threads.append(m_thread);
        m_threadRound = registry.round;
        // Once per application object: a routine added again replaces the earlier entry.
        qRemovePostRoutine(&PostgresClient::endAllThreads);
        qAddPostRoutine(&PostgresClient::endAllThreads);
        m_thread->start();
    }
    m_idleTimer.stop();
    ++m_inFlight;
    auto *watcher = new QFutureWatcher<DBExpected<QueryResult>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        requestEnded();
    });
    watcher->setFuture(future);

    PostgresWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, spec = std::move(spec)]() mutable { worker->start(std::move(spec)); },
        Qt::QueuedConnection);
    return future;
}

void PostgresClient::requestEnded()
{
    --m_inFlight;
    m_idleTimer.start(m_options.idleDelayMs);
}

PostgresClient::HostAddresses PostgresClient::systemLookup(const QString &name)
{
    HostAddresses result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int error = ::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found);
    if (error != 0) {
        result.error = QString::fromLocal8Bit(error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error));
        return result;
    }
    for (const addrinfo *a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const QString address = QString::fromLatin1(text);
        if (!result.addresses.contains(address))
            result.addresses.append(address);
    }
    ::freeaddrinfo(found);
    if (result.addresses.isEmpty())
        result.error = QString::fromLocal8Bit(::gai_strerror(EAI_NONAME));
    return result;
}

QString PostgresClient::notice(qint64 rows, bool truncated)
{
    QString text = QueryResult::rowCountText(rows);
    if (truncated)
        text += QStringLiteral(" (truncado a ") + QString::number(QueryResult::maxRows)
            + QStringLiteral(" — agregá LIMIT para filtrar)");
    return text;
}

QStringList PostgresClient::databaseNames(const QueryResult &result)
{
    QStringList names;
    for (qsizetype row = 0; row < result.rows.size(); ++row) {
        if (!result.rows.cellUtf8(row, 0).isEmpty())
            names.append(result.rows.cell(row, 0));
    }
    return names;
}

DBSchema PostgresClient::schemaFromRows(const QueryResult &result)
{
    DBSchema schema;
    for (qsizetype row = 0; row < result.rows.size(); ++row) {
        if (result.rows.cellCount(row) >= 2)
            schema.tables[result.rows.cell(row, 0)].append(result.rows.cell(row, 1));
    }
    return schema;
}

QFuture<DBExpected<QStringList>> PostgresClient::listDatabases(const DBInstance &instance)
{
    DBInstance copy = instance;
    if (copy.database.isEmpty())
        copy.database = QStringLiteral("postgres");
    return query(copy, QString::fromLatin1(databaseListSql))
        .then(QtFuture::Launch::Sync, [](const DBExpected<QueryResult> &r) -> DBExpected<QStringList> {
            if (!r.ok())
                return r.failure();
            return databaseNames(r.value());
        });
}

QFuture<DBExpected<DBSchema>> PostgresClient::fetchSchema(const DBInstance &instance)
{
    return query(instance, QString::fromLatin1(schemaSql))
        .then(QtFuture::Launch::Sync, [](const DBExpected<QueryResult> &r) -> DBExpected<DBSchema> {
            if (!r.ok())
                return r.failure();
            return schemaFromRows(r.value());
        });
}
