/*
 * listen binds a nonblocking socket whose notifier runs acceptClients. Each Client gets a read
 * notifier and a silence timer, and either of them can end it through drop. readFrom gathers bytes
 * up to a newline, asks the handler, sends the reply, drops the client and then runs afterwards.
 * ask is the blocking client side, bounded by one deadline.
 */
#include "platform/LocalLineServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Refuses empty names and names of sizeof sun_path bytes or more: the zeroed struct leaves the
// last byte as the name's terminator.
bool socketAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// Waits for `events` on `fd` until the deadline; whether they came.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // A passed deadline gives 0, a single check; after EINTR the wait is recomputed from what
        // remains.
        const int r = ::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (r > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

// The descriptor is owned here; the notifier and timer are children of the server, and drop
// disposes of them.
struct LocalLineServer::Client {
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer *silence = nullptr;
    QByteArray received;
};

LocalLineServer::LocalLineServer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {}

LocalLineServer::~LocalLineServer()
{
    close();
}

bool LocalLineServer::listen(const QString &path)
{
    // Any earlier socket and its clients go first.
    close();
    sockaddr_un address;
    if (!socketAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The file takes the socket's mode when bound: owner only from the start, whatever the
    // umask, so that no other user can ever connect.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    ::chmod(address.sun_path, S_IRUSR | S_IWUSR);
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalLineServer::acceptClients);
    return true;
}

void LocalLineServer::close()
{
    while (!m_clients.empty())
        drop(m_clients.back().get());
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    QFile::remove(m_path);
    m_path.clear();
}

void LocalLineServer::acceptClients()
{
    for (;;) {
        // Accepts until none is waiting, since one notification may stand for several connections.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: none left; anything else: the next one may do better
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // The lambdas keep the raw pointer; drop disables the notifier and stops the timer before
        // the Client is freed.
        Client *raw = client.get();
        connect(client->notifier, &QSocketNotifier::activated, this, [this, raw] { readFrom(raw); });
        // Each open exchange holds a descriptor: one that stays silent must not keep it for good.
        client->silence = new QTimer(this);
        client->silence->setSingleShot(true);
        connect(client->silence, &QTimer::timeout, this, [this, raw] { drop(raw); });
        // Started once and never restarted by reads: the whole line must arrive within silenceMs.
        client->silence->start(silenceMs);
        m_clients.push_back(std::move(client));
    }
}

void LocalLineServer::readFrom(Client *client)
{
    char buffer[maxLine];
    const ssize_t n = ::recv(client->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) { // gone before a whole line
        drop(client);
        return;
    }
    client->received.append(buffer, qsizetype(n));
    const qsizetype end = client->received.indexOf('\n');
    if (end < 0) {
        // One recv appends at most maxLine bytes, so the buffer may pass the limit; 64 bytes or
        // more with no newline end the exchange.
        if (client->received.size() >= maxLine)
            drop(client);
        return;
    }
    // Bytes after the first newline are ignored; without a handler nothing is sent.
    const Reply reply = m_handler ? m_handler(client->received.left(end + 1)) : Reply{};
    // A reply of a few bytes fits any socket buffer: one send, without waiting.
    if (!reply.line.isEmpty()) {
        // The result is ignored: a failed or partial send is not retried.
        [[maybe_unused]] const ssize_t sent =
            ::send(client->fd, reply.line.constData(), size_t(reply.line.size()), MSG_NOSIGNAL);
    }
    drop(client);
    // Runs after drop; reply is a local copy, so afterwards needs nothing of the freed client.
    if (reply.afterwards)
        reply.afterwards();
}

void LocalLineServer::drop(Client *client)
{
    // Often called from the notifier's own signal: it goes once that has returned.
    client->notifier->setEnabled(false);
    client->notifier->deleteLater();
    client->silence->stop();
    client->silence->deleteLater();
    ::close(client->fd);
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [client](const auto &c) { return c.get() == client; });
    if (it != m_clients.end())
        m_clients.erase(it);
}

std::optional<QByteArray> LocalLineServer::ask(const QString &path, const QByteArray &request, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    sockaddr_un address;
    if (!socketAddress(path, address))
        return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (r != 0 && errno == EINTR);
    if (r != 0) { // no server there, or its queue is full
        ::close(fd);
        return std::nullopt;
    }
    QByteArray reply;
    qsizetype sent = 0;
    while (sent < request.size() && waitFor(fd, POLLOUT, deadline)) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        // EAGAIN or EINTR counts as nothing sent; the next wait decides.
        sent += std::max<ssize_t>(0, n);
    }
    // Reads only once the whole request went out; stops at a newline, at maxLine bytes, at end of
    // stream, on error or at the deadline.
    while (sent == request.size() && !reply.contains('\n') && reply.size() < maxLine && waitFor(fd, POLLIN, deadline)) {
        char buffer[maxLine];
        // At most what is left of maxLine, so the reply never grows beyond 64 bytes.
        const ssize_t n = ::recv(fd, buffer, size_t(maxLine - reply.size()), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (n > 0)
            reply.append(buffer, qsizetype(n));
    }
    ::close(fd);
    const qsizetype end = reply.indexOf('\n');
    // Any accepted connection yields a value: the line through its newline, or the partial bytes
    // that came, possibly none.
    return end < 0 ? reply : reply.left(end + 1);
}
