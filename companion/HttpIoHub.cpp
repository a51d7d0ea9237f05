#include "companion/HttpIoHub.h"

#include "companion/HTTPServer.h"
#include "companion/HttpProtocol.h"
#include "companion/HttpServerLink.h"

#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr qsizetype kReadSize = 64 * 1024;
// How long input is discarded after the answer, so the close does not turn into a reset
// that destroys the answer at the client.
constexpr int kDrainMs = 1000;
// Back-off when accept runs out of descriptors; the pending connection stays queued.
constexpr int kAcceptBackoffMs = 100;
// Connections still waiting for their request, at most. The port listens on every interface
// before any token is checked, so without a bound idle clients could take every descriptor of
// the program. Only these count: a connection whose request is complete, or whose answer is
// sent, is on its way out and bounded by its work or its drain. At the bound the one that has
// waited longest makes room, so a flood of slow clients cannot lock a real one out.
constexpr std::size_t kMaxWaitingConnections = 256;
} // namespace

// ---------------------------------------------------------------------------------------------

namespace {
// Posted under the link's lock: the server clears the link before it is destroyed, and events
// posted to an object that is later destroyed are discarded with it.
template <typename Target>
bool postTo(QMutex &mutex, Target *const &target, std::function<void(Target *)> work)
{
    QMutexLocker lock(&mutex);
    if (!target)
        return false;
    Target *receiver = target;
    QMetaObject::invokeMethod(
        receiver, [receiver, work = std::move(work)] { work(receiver); }, Qt::QueuedConnection);
    return true;
}
} // namespace

bool HttpServerLink::toMain(std::function<void(HTTPServer *)> work)
{
    return postTo(mutex, server, std::move(work));
}

bool HttpServerLink::toHub(std::function<void(HttpIoHub *)> work)
{
    return postTo(mutex, hub, std::move(work));
}

bool HttpServerLink::toPool(std::function<void()> work)
{
    QMutexLocker lock(&mutex);
    if (!pool)
        return false;
    pool->start(std::move(work));
    return true;
}

HttpResponder::~HttpResponder()
{
    if (!m_done.exchange(true)) {
        const quint64 id = m_connectionId;
        m_link->toHub([id](HttpIoHub *hub) { hub->dropConnection(id); });
    }
}

void HttpResponder::send(QByteArray answer)
{
    if (m_done.exchange(true))
        return;
    const quint64 id = m_connectionId;
    m_link->toHub([id, answer = std::move(answer)](HttpIoHub *hub) { hub->deliver(id, answer); });
}

// ---------------------------------------------------------------------------------------------

class HttpIoHub::Listener : public QObject {
public:
    Listener(HttpIoHub *hub, quint64 generation, int fd, QString token)
        : QObject(hub), m_hub(hub), m_generation(generation), m_fd(fd), m_token(std::move(token))
    {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    }

    ~Listener() override
    {
        delete m_notifier;
        ::close(m_fd);
    }

private:
    void acceptPending()
    {
        for (;;) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                m_hub->accepted(fd, m_token);
                continue;
            }
            switch (errno) {
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EAGAIN:
                return;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // Level-triggered: without a pause this would spin until a descriptor frees.
                m_notifier->setEnabled(false);
                QTimer::singleShot(kAcceptBackoffMs, this, [this] { m_notifier->setEnabled(true); });
                return;
            default: {
                // The socket cannot listen any more. After a stop or restart (EINVAL once the
                // server shut it down) the report is a replaced listener's and changes nothing.
                m_notifier->setEnabled(false);
                const QString message = QString::fromLocal8Bit(std::strerror(errno));
                m_hub->m_link->toMain([generation = m_generation, message](HTTPServer *server) {
                    server->listenerReported(generation, HTTPServer::ListenerReport::failed, 0, message);
                });
                return;
            }
            }
        }
    }

    HttpIoHub *m_hub;
    quint64 m_generation;
    int m_fd;
    QString m_token;
    QSocketNotifier *m_notifier = nullptr;
};

// ---------------------------------------------------------------------------------------------

class HttpIoHub::Connection : public QObject {
public:
    Connection(HttpIoHub *hub, quint64 id, int fd, QString token, int requestTimeoutMs)
        : QObject(hub), m_hub(hub), m_id(id), m_fd(fd), m_token(std::move(token))
    {
        m_reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(m_reader, &QSocketNotifier::activated, this, [this] { readable(); });
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        // Counted from the accept, not from the last bytes: a client that sends a byte now and
        // then must not hold its descriptor for ever.
        m_timer->setInterval(requestTimeoutMs);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] { close(); });
        m_timer->start();
    }

    ~Connection() override
    {
        delete m_reader;
        delete m_writer;
        ::close(m_fd);
    }

    void deliver(const QByteArray &answer)
    {
        if (m_phase != Phase::handling)
            return;
        m_phase = Phase::sending;
        m_outgoing = answer;
        m_sent = 0;
        writable();
    }

    void close()
    {
        if (m_phase == Phase::closed)
            return;
        m_phase = Phase::closed;
        m_timer->stop();
        m_reader->setEnabled(false);
        if (m_writer)
            m_writer->setEnabled(false);
        m_hub->connectionClosed(m_id);
        deleteLater();
    }

private:
    enum class Phase { reading, handling, sending, draining, closed };

    void readable()
    {
        if (m_phase == Phase::draining) {
            discardInput();
            return;
        }
        if (m_phase != Phase::reading)
            return;

        const qsizetype had = m_received.size();
        m_received.resize(had + kReadSize);
        const ssize_t count = ::recv(m_fd, m_received.data() + had, kReadSize, 0);
        m_received.resize(had + std::max<ssize_t>(count, 0));
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;
            close(); // a failed read before the request is complete: no answer
            return;
        }

        HttpProtocol::Frame frame = HttpProtocol::frame(m_received);
        switch (frame.status) {
        case HttpProtocol::Frame::Status::complete: {
            // One request per connection: nothing more is read, so a client's half-close after
            // a complete request is never seen and cannot cut the answer short.
            m_phase = Phase::handling;
            m_reader->setEnabled(false);
            m_timer->stop();
            m_received = QByteArray();
            m_hub->requestComplete(m_id);
            auto responder = std::make_shared<HttpResponder>(m_hub->m_link, m_id);
            m_hub->m_handler(std::move(frame.head), std::move(frame.body), m_token, std::move(responder));
            return;
        }
        case HttpProtocol::Frame::Status::tooLarge:
            close();
            return;
        case HttpProtocol::Frame::Status::incomplete:
            if (count == 0)
                close(); // the client ended before the request was complete
            return;
        }
    }

    void writable()
    {
        while (m_sent < m_outgoing.size()) {
            const ssize_t count =
                ::send(m_fd, m_outgoing.constData() + m_sent, m_outgoing.size() - m_sent, MSG_NOSIGNAL);
            if (count >= 0) {
                m_sent += count;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                if (!m_writer) {
                    m_writer = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
                    QObject::connect(m_writer, &QSocketNotifier::activated, this, [this] { writable(); });
                }
                m_writer->setEnabled(true);
                return;
            }
            close(); // send errors are not reported; the connection ends either way
            return;
        }
        if (m_writer)
            m_writer->setEnabled(false);
        m_outgoing = QByteArray();
        ::shutdown(m_fd, SHUT_WR);
        m_phase = Phase::draining;
        m_timer->setInterval(kDrainMs);
        m_timer->start();
        m_reader->setEnabled(true);
    }

    void discardInput()
    {
        char scratch[16 * 1024];
        for (;;) {
            const ssize_t count = ::recv(m_fd, scratch, sizeof scratch, 0);
            if (count > 0)
                continue;
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                return;
            close(); // end of the client's data, or an error
            return;
        }
    }

    HttpIoHub *m_hub;
    quint64 m_id;
    int m_fd;
    QString m_token;
    Phase m_phase = Phase::reading;
    QByteArray m_received;
    QByteArray m_outgoing;
    qsizetype m_sent = 0;
    QSocketNotifier *m_reader = nullptr;
    QSocketNotifier *m_writer = nullptr;
    QTimer *m_timer = nullptr;
};

// ---------------------------------------------------------------------------------------------

HttpIoHub::HttpIoHub(std::shared_ptr<HttpServerLink> link, RequestHandler handler)
    : m_link(std::move(link)), m_handler(std::move(handler))
{
}

HttpIoHub::~HttpIoHub() = default;

void HttpIoHub::shutdown()
{
    m_waiting.clear();
    m_connections.clear();
    m_listeners.clear();
    // Listeners and connections (closed ones waiting for deletion too) close their sockets and
    // drop their notifiers here, on the thread that watches them.
    const QObjectList owned = children();
    qDeleteAll(owned);
}

void HttpIoHub::addListener(quint64 generation, int fd, quint16 port, const QString &token)
{
    m_listeners[generation] = new Listener(this, generation, fd, token);
    m_link->toMain([generation, port](HTTPServer *server) {
        server->listenerReported(generation, HTTPServer::ListenerReport::ready, port, {});
    });
}

void HttpIoHub::removeListener(quint64 generation)
{
    const auto it = m_listeners.find(generation);
    if (it == m_listeners.end())
        return;
    delete it->second;
    m_listeners.erase(it);
    m_link->toMain([generation](HTTPServer *server) {
        server->listenerReported(generation, HTTPServer::ListenerReport::cancelled, 0, {});
    });
}

void HttpIoHub::accepted(int fd, const QString &token)
{
    // Ids grow with every accept, so the first waiting connection is the one accepted first.
    while (m_waiting.size() >= kMaxWaitingConnections)
        m_waiting.begin()->second->close();
    const quint64 id = m_nextConnectionId++;
    auto *connection = new Connection(this, id, fd, token, m_link->requestTimeoutMs.load());
    m_connections[id] = connection;
    m_waiting[id] = connection;
}

void HttpIoHub::requestComplete(quint64 connectionId)
{
    m_waiting.erase(connectionId);
}

void HttpIoHub::deliver(quint64 connectionId, const QByteArray &answer)
{
    const auto it = m_connections.find(connectionId);
    if (it != m_connections.end())
        it->second->deliver(answer);
}

void HttpIoHub::dropConnection(quint64 connectionId)
{
    const auto it = m_connections.find(connectionId);
    if (it != m_connections.end())
        it->second->close();
}

void HttpIoHub::connectionClosed(quint64 connectionId)
{
    m_connections.erase(connectionId);
    m_waiting.erase(connectionId);
}
