#include "companion/HTTPServer.h"

#include "companion/ActionRequest.h"
#include "companion/ActionResponse.h"
#include "companion/HttpIoHub.h"
#include "companion/HttpProtocol.h"
#include "companion/HttpServerLink.h"
#include "companion/ServerCoordinator.h"
#include "companion/SnapshotAnswerCache.h"

#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Connections are handed over only once their first bytes are in (or, for a client that sends
// nothing, after about this long): until then they cost no descriptor and no place among the
// connections waiting for their request, so a crowd of clients that connect and say nothing
// cannot push out those that do speak.
constexpr int kDeferAcceptSeconds = 30;

// Taken by every accepted connection: room for the largest request the server takes, so a
// client's request is on its way in one flight. With the system's small starting window a
// large request comes in many pieces, each let through by a window update from the server's
// reads, and over loopback the sender's whole TCP work for each piece then runs on the server's
// I/O thread. The system caps the size (net.core.rmem_max); only bytes that arrive use memory.
void setReceiveWindow(int fd)
{
    const int size = int(HttpProtocol::maxHeadBytes + HttpProtocol::maxBodyBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// A bound, listening, non-blocking socket on every interface (IPv6 and IPv4 together where
// the system has IPv6), or the errno of the step that failed.
int openListeningSocket(quint16 port, int &error)
{
    const int one = 1;
    const int zero = 0;
    auto fail = [&error](int fd) {
        error = errno;
        if (fd >= 0)
            ::close(fd);
        return -1;
    };

    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_any;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            if (::listen(fd, SOMAXCONN) != 0)
                return fail(fd);
            ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &kDeferAcceptSeconds, sizeof kDeferAcceptSeconds);
            setReceiveWindow(fd);
            return fd;
        }
        if (errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT)
            return fail(fd);
        ::close(fd); // IPv6 switched off: fall back to IPv4 only
    } else if (errno != EAFNOSUPPORT) {
        return fail(-1);
    }

    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(-1);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, SOMAXCONN) != 0)
        return fail(fd);
    ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &kDeferAcceptSeconds, sizeof kDeferAcceptSeconds);
    setReceiveWindow(fd);
    return fd;
}

QByteArray unavailable()
{
    return HttpProtocol::jsonResponse(503, HttpProtocol::errorBody(QStringLiteral("no coordinator")));
}

void answerAction(const std::shared_ptr<HttpServerLink> &link, const QByteArray &body,
                  std::shared_ptr<HttpResponder> responder)
{
    auto decoded = ActionRequest::decode(body);
    if (auto *error = std::get_if<ActionRequest::DecodeError>(&decoded)) {
        responder->send(HttpProtocol::jsonResponse(400, HttpProtocol::errorBody(error->description)));
        return;
    }
    link->toMain([link, responder, request = std::get<ActionRequest>(std::move(decoded))](HTTPServer *server) {
        ServerCoordinator *coordinator = server->coordinator();
        if (!coordinator) {
            responder->send(unavailable());
            return;
        }
        coordinator->handleAction(request, [link, responder](bool ok, std::optional<QString> error) {
            ActionResponse response{ok, ok ? std::nullopt : std::move(error)};
            link->toPool([responder, response = std::move(response)] {
                responder->send(HttpProtocol::jsonResponse(response.ok ? 200 : 400, response.encode()));
            });
        });
    });
}

} // namespace

HTTPServer::HTTPServer(QObject *parent)
    : QObject(parent), m_token(generateToken()), m_link(std::make_shared<HttpServerLink>())
{
    // A peer that goes away mid-answer must not kill the program; sends also pass
    // MSG_NOSIGNAL, this covers every other socket and pipe as well.
    static std::once_flag signalSetup;
    std::call_once(signalSetup, [] { std::signal(SIGPIPE, SIG_IGN); });

    qRegisterMetaType<HTTPServer::State>();

    // Pool threads come only with the first request that needs one.
    m_requestPool = std::make_unique<QThreadPool>();
    m_requestPool->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));

    std::weak_ptr<HttpServerLink> weakLink = m_link;
    m_snapshots = std::make_unique<SnapshotAnswerCache>(
        [weakLink](std::function<void()> work) {
            if (auto link = weakLink.lock())
                link->toPool(std::move(work));
        },
        [weakLink](std::function<void()> work) {
            if (auto link = weakLink.lock())
                link->toMain([work = std::move(work)](HTTPServer *) { work(); });
        });

    QMutexLocker lock(&m_link->mutex);
    m_link->server = this;
    m_link->pool = m_requestPool.get();
}

void HTTPServer::startIoThread()
{
    if (m_hub)
        return;
    // The usual soft limit of 1,024 descriptors is shared by every file, pipe and socket of the
    // program; the hard limit is what the system allows this user.
    static std::once_flag limitSetup;
    std::call_once(limitSetup, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });

    // Only the snapshot and actions leave the I/O thread: they need the application state.
    std::weak_ptr<HttpServerLink> weakLink = m_link;
    m_hub = std::make_unique<HttpIoHub>(
        m_link, [weakLink](HttpProtocol::Route route, QByteArray body, std::shared_ptr<HttpResponder> responder) {
            auto link = weakLink.lock();
            if (!link)
                return;
            if (route == HttpProtocol::Route::snapshot) {
                link->toMain([responder = std::move(responder)](HTTPServer *server) { server->answerSnapshot(responder); });
                return;
            }
            // Decoding a body of up to 1 MiB is work for a request task, not the I/O thread.
            link->toPool([link, body = std::move(body), responder = std::move(responder)]() mutable {
                answerAction(link, body, std::move(responder));
            });
        });
    QMutexLocker lock(&m_link->mutex);
    m_link->hub = m_hub.get();
}

void HTTPServer::answerSnapshot(const std::shared_ptr<HttpResponder> &responder)
{
    ServerCoordinator *coordinator = this->coordinator();
    if (!coordinator) {
        responder->send(unavailable());
        return;
    }
    m_snapshots->answer(coordinator->makeServerSnapshot(),
                        [responder](const HttpProtocol::Answer &answer) { responder->send(answer); });
}

HTTPServer::~HTTPServer()
{
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->server = nullptr;
        m_link->hub = nullptr;
        m_link->pool = nullptr;
    }
    // Runs what was already posted to it, ends its thread and closes every socket it was handed.
    m_hub.reset();
    m_requestPool->waitForDone();
    m_snapshots.reset();
}

void HTTPServer::setPort(quint16 port)
{
    m_port = port;
    Q_EMIT portChanged(m_port);
}

void HTTPServer::setToken(const QString &token)
{
    m_token = token;
    Q_EMIT tokenChanged(m_token);
}

ServerCoordinator *HTTPServer::coordinator() const
{
    if (m_coordinatorIsObject && !m_coordinatorObject)
        return nullptr;
    return m_coordinator;
}

void HTTPServer::setCoordinator(ServerCoordinator *coordinator)
{
    m_coordinator = coordinator;
    m_coordinatorObject = dynamic_cast<QObject *>(coordinator);
    m_coordinatorIsObject = m_coordinatorObject != nullptr;
}

void HTTPServer::setRequestTimeout(std::chrono::milliseconds timeout)
{
    m_link->requestTimeoutMs = static_cast<int>(timeout.count());
}

void HTTPServer::setAnswerTimeout(std::chrono::milliseconds timeout)
{
    m_link->answerTimeoutMs = static_cast<int>(timeout.count());
}

QString HTTPServer::generateToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}

void HTTPServer::setState(const State &state)
{
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void HTTPServer::cancelListener()
{
    ++m_generation;
    if (m_listenFd < 0)
        return;
    // Shut down here, on the caller's thread, so the port is free for a restart right away;
    // the I/O thread closes the descriptor once it has stopped watching it.
    ::shutdown(m_listenFd, SHUT_RDWR);
    m_listenFd = -1;
    const quint64 generation = m_generation - 1;
    m_link->toHub([generation](HttpIoHub *hub) { hub->removeListener(generation); });
}

void HTTPServer::stop()
{
    cancelListener();
    // A large workspace's answer is megabytes; a stopped server has no use for it.
    m_snapshots->forget();
    setState(State::stopped());
}

void HTTPServer::start()
{
    stop();
    setState(State::starting());
    const quint16 port = m_port;
    const QString token = m_token;
    if (port == 0) {
        setState(State::failed(QStringLiteral("Puerto inválido: 0")));
        return;
    }
    int error = 0;
    const int fd = openListeningSocket(port, error);
    if (fd < 0) {
        setState(State::failed(systemMessage(error)));
        return;
    }
    m_listenFd = fd;
    startIoThread();
    const quint64 generation = m_generation;
    m_link->toHub([generation, fd, port, token](HttpIoHub *hub) { hub->addListener(generation, fd, port, token); });
}

void HTTPServer::renewToken()
{
    setToken(generateToken());
    if (m_state.kind() == State::Kind::running || m_state.kind() == State::Kind::starting)
        start();
}

void HTTPServer::listenerReported(quint64 generation, ListenerReport report, quint16 port, const QString &message)
{
    if (generation != m_generation)
        return; // a replaced listener
    switch (report) {
    case ListenerReport::ready:
        setState(State::running(port));
        break;
    case ListenerReport::failed:
        setState(State::failed(message));
        break;
    case ListenerReport::cancelled:
        setState(State::stopped());
        break;
    }
}
