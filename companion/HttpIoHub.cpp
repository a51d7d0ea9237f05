#include "companion/HttpIoHub.h"

#include "companion/HTTPServer.h"
#include "companion/HttpServerLink.h"

#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
constexpr qsizetype kReadSize = 64 * 1024;
// How long input is discarded after the answer, so the close does not turn into a reset that
// destroys the answer at the client.
constexpr qint64 kDrainMs = 1000;
// Back-off when accept runs out of descriptors; the pending connection stays queued.
constexpr qint64 kAcceptBackoffMs = 100;
// Accepts per round of events, so connections already open are served in between.
constexpr int kAcceptsPerRound = 64;
// Once at the bound, accepting resumes only when this many places are free again, so a server
// kept at the bound does not switch its listeners on and off with every connection.
constexpr std::size_t kResumeSlack = 16;
// While at the bound, how often closing connections are checked for having finished.
constexpr qint64 kFullCheckMs = 5;
constexpr int kEventsPerRound = 256;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The answers that need nothing but the request, made once.
const QByteArray &fixedAnswer(HttpProtocol::Route route)
{
    using HttpProtocol::Route;
    static const QByteArray badRequest = HttpProtocol::textResponse(400, QStringLiteral("Bad Request"));
    static const QByteArray unauthorized =
        HttpProtocol::jsonResponse(401, HttpProtocol::errorBody(QStringLiteral("unauthorized")));
    static const QByteArray health = HttpProtocol::jsonResponse(200, HttpProtocol::healthBody());
    static const QByteArray notFound = HttpProtocol::textResponse(404, QStringLiteral("Not Found"));
    switch (route) {
    case Route::badRequest: return badRequest;
    case Route::unauthorized: return unauthorized;
    case Route::health: return health;
    default: return notFound;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------

namespace {
// Posted under the link's lock: the server clears the link before it is destroyed, and events
// posted to an object that is later destroyed are discarded with it.
bool postToServer(QMutex &mutex, HTTPServer *const &target, std::function<void(HTTPServer *)> work)
{
    QMutexLocker lock(&mutex);
    if (!target)
        return false;
    HTTPServer *receiver = target;
    QMetaObject::invokeMethod(
        receiver, [receiver, work = std::move(work)] { work(receiver); }, Qt::QueuedConnection);
    return true;
}
} // namespace

bool HttpServerLink::toMain(std::function<void(HTTPServer *)> work)
{
    return postToServer(mutex, server, std::move(work));
}

bool HttpServerLink::toHub(std::function<void(HttpIoHub *)> work)
{
    QMutexLocker lock(&mutex);
    if (!hub)
        return false;
    HttpIoHub *target = hub;
    target->post([target, work = std::move(work)] { work(target); });
    return true;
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

void HttpResponder::send(HttpProtocol::Answer answer)
{
    if (m_done.exchange(true))
        return;
    const quint64 id = m_connectionId;
    m_link->toHub([id, answer = std::move(answer)](HttpIoHub *hub) { hub->deliver(id, answer); });
}

// ---------------------------------------------------------------------------------------------

// What an epoll event names: the wake-up descriptor, a listener by its generation or a
// connection by its id. Never a pointer, so an event that outlives what it names (a socket a
// forked child still shares when it is closed here) finds nothing instead of freed memory.
namespace {
constexpr std::uint64_t kWakeKey = 0;
constexpr std::uint64_t kListenerTag = std::uint64_t(1) << 63;
} // namespace

struct HttpIoHub::Listener {
    Listener(quint64 g, int f, QString t) : generation(g), fd(f), token(std::move(t)) {}

    quint64 generation;
    int fd;
    QString token;
    bool watched = true;
    bool failed = false;
    qint64 pausedUntil = 0; // after running out of descriptors
};

struct HttpIoHub::Connection {
    enum class Phase { reading, inHand, sending, draining, closed };

    Connection(quint64 i, int f, const QString &token) : id(i), fd(f), framer(token) {}

    quint64 id;
    int fd;
    Phase phase = Phase::reading;
    HttpRequestFramer framer;
    HttpProtocol::Answer outgoing;
    qsizetype sent = 0;
    // When the answer last went forward (or started).
    qint64 lastProgress = 0;
    // What this connection adds to bytesHeld().
    qint64 bytesCounted = 0;
    qint64 drainDeadline = 0;
    std::multimap<qint64, Connection *>::iterator requestDeadline;
    std::uint32_t events = 0;
    bool registered = false;
    // In the waiting queue while reading, the sending queue while sending, the draining queue
    // while draining.
    Connection *previous = nullptr;
    Connection *next = nullptr;
};

// ---------------------------------------------------------------------------------------------

HttpIoHub::HttpIoHub(std::shared_ptr<HttpServerLink> link, RequestHandler handler)
    : m_link(std::move(link)), m_handler(std::move(handler)), m_scratch(kReadSize)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeKey;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    m_thread = std::thread([this] { run(); });
}

HttpIoHub::~HttpIoHub()
{
    post([this] { m_running = false; });
    m_thread.join();
    // The thread has ended: what it held is closed here.
    for (auto &[generation, listener] : m_listeners)
        ::close(listener->fd);
    for (auto &[id, c] : m_connections) {
        ::close(c->fd);
        delete c;
    }
    for (Connection *c : m_closed)
        delete c;
    ::close(m_wake);
    ::close(m_epoll);
}

void HttpIoHub::post(std::function<void()> work)
{
    bool wasEmpty;
    {
        std::lock_guard lock(m_postMutex);
        wasEmpty = m_posted.empty();
        m_posted.push_back(std::move(work));
    }
    if (wasEmpty) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
}

void HttpIoHub::runPosted()
{
    std::uint64_t count;
    [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(m_postMutex);
        work.swap(m_posted);
    }
    for (auto &item : work)
        item();
}

void HttpIoHub::run()
{
    // The kernel keeps 15 characters of the name ("mirrow-dale.htt").
    ::prctl(PR_SET_NAME, "mirrow-dale.http", 0, 0, 0);
    epoll_event events[kEventsPerRound];
    while (m_running) {
        const int count = ::epoll_wait(m_epoll, events, kEventsPerRound, msUntilNextDeadline());
        for (int i = 0; i < count; ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == kWakeKey) {
                runPosted();
            } else if (key & kListenerTag) {
                const auto it = m_listeners.find(key & ~kListenerTag);
                if (it != m_listeners.end() && it->second->watched)
                    acceptPending(it->second.get());
            } else if (const auto it = m_connections.find(key); it != m_connections.end()) {
                Connection *connection = it->second;
                switch (connection->phase) {
                case Connection::Phase::reading:
                    readRequest(connection);
                    break;
                case Connection::Phase::sending:
                    writable(connection);
                    break;
                case Connection::Phase::draining:
                    discardInput(connection);
                    break;
                case Connection::Phase::inHand:
                case Connection::Phase::closed:
                    break;
                }
            }
        }
        expireDeadlines();
        if (m_full && nowMs() >= m_nextFullCheck) {
            closeFinishedDrains();
            closeHeldAnswers();
        }
        updateListening();
        for (Connection *c : m_closed)
            delete c;
        m_closed.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Listeners

void HttpIoHub::addListener(quint64 generation, int fd, quint16 port, const QString &token)
{
    auto listener = std::make_unique<Listener>(generation, fd, token);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenerTag | generation;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    m_listeners[generation] = std::move(listener);
    updateListening();
    m_link->toMain([generation, port](HTTPServer *server) {
        server->listenerReported(generation, HTTPServer::ListenerReport::ready, port, {});
    });
}

void HttpIoHub::removeListener(quint64 generation)
{
    const auto it = m_listeners.find(generation);
    if (it == m_listeners.end())
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second->fd, nullptr);
    ::close(it->second->fd);
    m_listeners.erase(it);
    m_link->toMain([generation](HTTPServer *server) {
        server->listenerReported(generation, HTTPServer::ListenerReport::cancelled, 0, {});
    });
}

void HttpIoHub::setListening(Listener *listener, bool on)
{
    if (listener->watched == on)
        return;
    epoll_event event{};
    event.events = on ? std::uint32_t(EPOLLIN) : 0u;
    event.data.u64 = kListenerTag | listener->generation;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, listener->fd, &event);
    listener->watched = on;
}

void HttpIoHub::updateListening()
{
    if (m_connections.size() >= maxOpenConnections)
        m_full = true;
    else if (m_full && m_connections.size() + kResumeSlack <= maxOpenConnections)
        m_full = false;
    const qint64 now = nowMs();
    for (auto &[generation, listener] : m_listeners) {
        if (listener->pausedUntil > 0 && now >= listener->pausedUntil)
            listener->pausedUntil = 0;
        setListening(listener.get(), !m_full && !listener->failed && listener->pausedUntil == 0);
    }
}

void HttpIoHub::acceptPending(Listener *listener)
{
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        if (m_connections.size() >= maxOpenConnections) {
            // Connections whose answer has arrived are the ones to let go of first, then
            // answers their clients do not read.
            closeFinishedDrains();
            closeHeldAnswers();
            if (m_connections.size() >= maxOpenConnections) {
                m_full = true;
                return; // the rest wait in the backlog
            }
        }
        const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accepted(fd, *listener);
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
            listener->pausedUntil = nowMs() + kAcceptBackoffMs;
            return;
        default: {
            // The socket cannot listen any more. After a stop or restart (EINVAL once the
            // server shut it down) the report is a replaced listener's and changes nothing.
            listener->failed = true;
            const QString message = QString::fromLocal8Bit(std::strerror(errno));
            m_link->toMain([generation = listener->generation, message](HTTPServer *server) {
                server->listenerReported(generation, HTTPServer::ListenerReport::failed, 0, message);
            });
            return;
        }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Connections

void HttpIoHub::accepted(int fd, const Listener &listener)
{
    auto *connection = new Connection(m_nextConnectionId++, fd, listener.token);
    m_connections.emplace(connection->id, connection);
    m_openCount = m_connections.size();
    // Until it is read, a newcomer counts as waiting: at the cap the longest-waiting connection
    // makes room for it first (never the newcomer itself).
    makeRoomForWaiting();
    append(m_waiting, connection);
    // Counted from the accept, not from the last bytes: a client that sends a byte now and then
    // must not hold its descriptor for ever.
    connection->requestDeadline = m_requestDeadlines.emplace(nowMs() + m_link->requestTimeoutMs.load(), connection);
    // Clients usually send their request right after connecting: it is often already here.
    readRequest(connection);
    if (connection->phase == Connection::Phase::reading)
        watch(connection, EPOLLIN | EPOLLRDHUP);
}

void HttpIoHub::makeRoomForWaiting()
{
    while (m_waiting.size >= maxWaitingConnections) {
        Connection *oldest = m_waiting.first;
        // What it has sent decides: a request that has arrived whole is answered, not dropped.
        readRequest(oldest);
        if (oldest->phase == Connection::Phase::reading)
            close(oldest);
    }
}

void HttpIoHub::readRequest(Connection *connection)
{
    while (connection->phase == Connection::Phase::reading) {
        // A body that no route reads (a request without the token, say) is dropped by the
        // kernel as it is read, never copied here.
        const qint64 drop = connection->framer.bodyToDrop();
        const ssize_t count = drop > 0
            ? ::recv(connection->fd, nullptr, size_t(std::min<qint64>(drop, kReadSize)), MSG_TRUNC)
            : ::recv(connection->fd, m_scratch.data(), kReadSize, 0);
        if (count > 0) {
            // Framing goes on from where the previous read left it; only what the request
            // still needs is kept.
            const HttpRequestFramer::Status status = drop > 0
                ? connection->framer.skip(count)
                : connection->framer.take(m_scratch.data(), count);
            account(connection);
            if (status != HttpRequestFramer::Status::incomplete) {
                requestFramed(connection);
                return;
            }
            if (count < std::min<qint64>(drop > 0 ? drop : kReadSize, kReadSize))
                return; // all there was; the next bytes (or the end) are announced
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        close(connection); // ended or failed before the request was complete: no answer
    }
}

void HttpIoHub::requestFramed(Connection *connection)
{
    if (connection->framer.status() == HttpRequestFramer::Status::tooLarge) {
        close(connection);
        return;
    }
    // One request per connection: nothing more is read, so a client's half-close after a
    // complete request is never seen and cannot cut the answer short.
    remove(m_waiting, connection);
    m_requestDeadlines.erase(connection->requestDeadline);
    const HttpProtocol::Route route = connection->framer.route();
    QByteArray body = connection->framer.takeBody();
    connection->framer = HttpRequestFramer(QString());
    account(connection);
    if (route != HttpProtocol::Route::snapshot && route != HttpProtocol::Route::action) {
        answer(connection, fixedAnswer(route));
        return;
    }
    connection->phase = Connection::Phase::inHand;
    unwatch(connection);
    m_handler(route, std::move(body), std::make_shared<HttpResponder>(m_link, connection->id));
}

void HttpIoHub::deliver(quint64 connectionId, const HttpProtocol::Answer &bytes)
{
    const auto it = m_connections.find(connectionId);
    if (it != m_connections.end() && it->second->phase == Connection::Phase::inHand)
        answer(it->second, bytes);
}

void HttpIoHub::dropConnection(quint64 connectionId)
{
    const auto it = m_connections.find(connectionId);
    if (it != m_connections.end() && it->second->phase == Connection::Phase::inHand)
        close(it->second);
}

void HttpIoHub::answer(Connection *connection, const HttpProtocol::Answer &bytes)
{
    connection->phase = Connection::Phase::sending;
    setOutgoing(connection, bytes);
    connection->sent = 0;
    connection->lastProgress = nowMs();
    append(m_sending, connection);
    writable(connection);
}

void HttpIoHub::setOutgoing(Connection *connection, HttpProtocol::Answer answer)
{
    connection->outgoing = std::move(answer);
    account(connection);
}

void HttpIoHub::account(Connection *connection)
{
    const qint64 now = connection->phase == Connection::Phase::closed
        ? 0
        : qint64(connection->framer.bytesHeld()) + connection->outgoing.size();
    m_bytesHeld += now - connection->bytesCounted;
    connection->bytesCounted = now;
}

void HttpIoHub::writable(Connection *connection)
{
    const QByteArray &front = connection->outgoing.front;
    const QByteArray &tail = connection->outgoing.tail;
    const qsizetype total = front.size() + tail.size();
    bool moved = false;
    while (connection->sent < total) {
        // Both pieces in one call where both are left: the answer goes out as it would in one.
        iovec pieces[2];
        int count = 0;
        const qsizetype sent = connection->sent;
        if (sent < front.size())
            pieces[count++] = {const_cast<char *>(front.constData()) + sent, size_t(front.size() - sent)};
        const qsizetype intoTail = std::max<qsizetype>(sent - front.size(), 0);
        if (intoTail < tail.size())
            pieces[count++] = {const_cast<char *>(tail.constData()) + intoTail, size_t(tail.size() - intoTail)};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        const ssize_t written = ::sendmsg(connection->fd, &message, MSG_NOSIGNAL);
        if (written >= 0) {
            connection->sent += written;
            moved = moved || written > 0;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (moved) {
                // Still reading: to the back of the answers in progress.
                connection->lastProgress = nowMs();
                remove(m_sending, connection);
                append(m_sending, connection);
            }
            watch(connection, EPOLLOUT);
            return;
        }
        close(connection); // send errors are not reported; the connection ends either way
        return;
    }
    // Usually the client has acknowledged the whole answer by now and sent nothing more:
    // closing then cannot destroy any of it, and there is nothing to wait for.
    if (answerDelivered(connection, false))
        close(connection);
    else
        startDrain(connection);
}

bool HttpIoHub::answerDelivered(const Connection *connection, bool drained)
{
    int unacknowledged = -1;
    int unread = -1;
    return ::ioctl(connection->fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0
        && (drained || (::ioctl(connection->fd, SIOCINQ, &unread) == 0 && unread == 0));
}

void HttpIoHub::startDrain(Connection *connection)
{
    remove(m_sending, connection);
    setOutgoing(connection, {});
    // The end of the answer goes out with it; what the client still sends is read and dropped
    // until it closes, so closing never resets the connection under the answer.
    ::shutdown(connection->fd, SHUT_WR);
    connection->phase = Connection::Phase::draining;
    connection->drainDeadline = nowMs() + kDrainMs;
    append(m_draining, connection);
    watch(connection, EPOLLIN | EPOLLRDHUP);
}

void HttpIoHub::discardInput(Connection *connection)
{
    for (;;) {
        const ssize_t count = ::recv(connection->fd, m_scratch.data(), kReadSize, 0);
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        close(connection); // end of the client's data, or an error
        return;
    }
}

void HttpIoHub::closeFinishedDrains()
{
    m_nextFullCheck = nowMs() + kFullCheckMs;
    // The answer is finished at the client once every byte of it and its end were
    // acknowledged; with nothing unread either, closing sends nothing that could destroy it.
    for (Connection *connection = m_draining.first; connection;) {
        Connection *next = connection->next;
        discardInput(connection);
        if (connection->phase == Connection::Phase::draining && answerDelivered(connection, true))
            close(connection);
        connection = next;
    }
}

void HttpIoHub::watch(Connection *connection, std::uint32_t events)
{
    if (connection->registered && connection->events == events)
        return;
    epoll_event event{};
    event.events = events;
    event.data.u64 = connection->id;
    ::epoll_ctl(m_epoll, connection->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection->fd, &event);
    connection->registered = true;
    connection->events = events;
}

void HttpIoHub::unwatch(Connection *connection)
{
    if (!connection->registered)
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
    connection->registered = false;
}

void HttpIoHub::close(Connection *connection)
{
    switch (connection->phase) {
    case Connection::Phase::closed:
        return;
    case Connection::Phase::reading:
        remove(m_waiting, connection);
        m_requestDeadlines.erase(connection->requestDeadline);
        break;
    case Connection::Phase::inHand:
        break;
    case Connection::Phase::sending:
        remove(m_sending, connection);
        break;
    case Connection::Phase::draining:
        remove(m_draining, connection);
        break;
    }
    ::close(connection->fd);
    m_connections.erase(connection->id);
    m_openCount = m_connections.size();
    connection->phase = Connection::Phase::closed;
    connection->framer = HttpRequestFramer(QString());
    connection->outgoing = {};
    account(connection);
    // An event of this round may still name it.
    m_closed.push_back(connection);
}

void HttpIoHub::abort(Connection *connection)
{
    const linger reset{1, 0};
    ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(connection);
}

void HttpIoHub::closeHeldAnswers()
{
    const qint64 now = nowMs();
    while (m_connections.size() + kResumeSlack > maxOpenConnections && m_sending.first
           && now - m_sending.first->lastProgress >= heldAnswerMs)
        abort(m_sending.first);
}

void HttpIoHub::expireDeadlines()
{
    const qint64 now = nowMs();
    while (!m_requestDeadlines.empty() && m_requestDeadlines.begin()->first <= now)
        close(m_requestDeadlines.begin()->second);
    while (m_draining.first && m_draining.first->drainDeadline <= now)
        close(m_draining.first);
    // An answer is bounded in time like a request: one that has not gone forward for this long
    // is not being read.
    const qint64 answerTimeout = m_link->answerTimeoutMs.load();
    while (m_sending.first && m_sending.first->lastProgress + answerTimeout <= now)
        abort(m_sending.first);
}

int HttpIoHub::msUntilNextDeadline() const
{
    qint64 next = -1;
    auto consider = [&next](qint64 at) {
        if (next < 0 || at < next)
            next = at;
    };
    if (!m_requestDeadlines.empty())
        consider(m_requestDeadlines.begin()->first);
    if (m_draining.first)
        consider(m_draining.first->drainDeadline);
    if (m_sending.first)
        consider(m_sending.first->lastProgress + m_link->answerTimeoutMs.load());
    for (const auto &[generation, listener] : m_listeners) {
        if (listener->pausedUntil > 0)
            consider(listener->pausedUntil);
    }
    if (m_full && m_draining.first)
        consider(m_nextFullCheck);
    if (m_full && m_sending.first)
        consider(std::max(m_nextFullCheck, m_sending.first->lastProgress + heldAnswerMs));
    if (next < 0)
        return -1;
    return int(std::clamp<qint64>(next - nowMs(), 0, 60000));
}

void HttpIoHub::append(Queue &queue, Connection *connection)
{
    connection->previous = queue.last;
    connection->next = nullptr;
    if (queue.last)
        queue.last->next = connection;
    else
        queue.first = connection;
    queue.last = connection;
    ++queue.size;
}

void HttpIoHub::remove(Queue &queue, Connection *connection)
{
    if (connection->previous)
        connection->previous->next = connection->next;
    else
        queue.first = connection->next;
    if (connection->next)
        connection->next->previous = connection->previous;
    else
        queue.last = connection->previous;
    connection->previous = connection->next = nullptr;
    --queue.size;
}
