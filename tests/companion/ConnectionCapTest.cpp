#include "companion/HTTPServer.h"
#include "companion/ServerCoordinator.h"

#include "AcceptHook.h"
#include "HTTPServerTestAccess.h"
#include "LoopbackClient.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kCap = 256;
// Connections the server holds open at most, whatever they are doing.
constexpr int kOpenLimit = 512;

// Open sockets of this process, which holds both the clients and the server. (Threads the
// server starts on first use keep an eventfd of their own, which is not what is counted here.)
qsizetype openSockets()
{
    qsizetype count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).contains(QLatin1String("socket:")))
            ++count;
    }
    return count;
}

// Whether the server has closed this client's connection: end of file, or a reset because the
// server closed it with bytes still unread.
bool closedByServer(int fd)
{
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0)
        return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Connected, with a receive limit so a server that never answers fails the test instead of
// hanging it.
int connectWithReadLimit(quint16 port)
{
    const int fd = LoopbackClient::connectTo(port);
    if (fd >= 0) {
        timeval timeout{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    return fd;
}

// What a client saw of one exchange.
struct Answer {
    QByteArray bytes;
    int error = 0; // errno of the failed connect, send or receive; 0 when none failed

    bool complete() const
    {
        const qsizetype blank = bytes.indexOf("\r\n\r\n");
        const qsizetype at = bytes.indexOf("Content-Length: ");
        if (blank < 0 || at < 0 || at > blank)
            return false;
        const qsizetype length = bytes.mid(at + 16, bytes.indexOf("\r\n", at) - at - 16).toLongLong();
        return bytes.size() - blank - 4 >= length;
    }
};

// Sends a request and reads until the answer is complete, the way HTTP clients and benchmarks
// do, then closes at once (no wait for the server's end of file).
Answer exchangeOnce(quint16 port, const QByteArray &request)
{
    Answer answer;
    const int fd = connectWithReadLimit(port);
    if (fd < 0) {
        answer.error = errno;
        return answer;
    }
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        answer.error = errno;
    char buffer[4096];
    while (!answer.error && !answer.complete()) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            answer.bytes.append(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            answer.error = n < 0 ? errno : 0;
            break;
        }
    }
    ::close(fd);
    return answer;
}

// One request on its own connection, on another thread, while this thread serves the event
// loop (the server needs it to reach its coordinator).
Answer askAside(quint16 port, const QByteArray &request)
{
    auto answer = std::async(std::launch::async, exchangeOnce, port, request);
    waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    return answer.get();
}

QByteArray healthRequest(const HTTPServer &server)
{
    return "GET /health HTTP/1.1\r\nx-station-token: " + server.token().toUtf8() + "\r\n\r\n";
}

QByteArray refreshAction(const HTTPServer &server)
{
    const QByteArray body = R"({"kind":"refresh"})";
    return "POST /action HTTP/1.1\r\nx-station-token: " + server.token().toUtf8()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Reads until the server ends the connection (or the read limit passes).
QByteArray readToEnd(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

// Holds every action until released, so its connection stays with a complete request.
class HoldingCoordinator : public QObject, public ServerCoordinator {
public:
    ServerSnapshot makeServerSnapshot() override { return {}; }
    void handleAction(const ActionRequest &, ActionDone done) override { held.push_back(std::move(done)); }

    std::vector<ActionDone> held;
};

} // namespace

TEST(HTTPServerConnections, AtTheCapTheLongestWaitingClientMakesRoomForTheNewcomer)
{
    HTTPServer server;
    server.setPort(LoopbackClient::freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    // Raised when the server started, so a flood of connections meets the hard limit.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
    const qsizetype before = openSockets();

    // Clients that start a request and never finish it, connected one after the other.
    constexpr int extra = 44;
    std::vector<int> clients;
    for (int i = 0; i < kCap + extra; ++i) {
        const int fd = LoopbackClient::connectTo(server.port());
        ASSERT_GE(fd, 0) << i;
        ::send(fd, "GET /health HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
        clients.push_back(fd);
    }
    std::set<int> closed;
    auto collectClosed = [&](std::size_t expected) {
        return waitUntil(
            [&] {
                for (int i = 0; i < int(clients.size()); ++i) {
                    if (!closed.count(i) && closedByServer(clients[i]))
                        closed.insert(i);
                }
                return closed.size() >= expected;
            },
            20000);
    };
    auto firstClients = [](int count) {
        std::set<int> first;
        for (int i = 0; i < count; ++i)
            first.insert(i);
        return first;
    };
    // The oldest made room for the newest, one each.
    ASSERT_TRUE(collectClosed(extra));
    EXPECT_EQ(closed, firstClients(extra));
    for (int i : closed)
        ::close(clients[i]);
    // Client and server ends of the connections still waiting, all in this process.
    ASSERT_TRUE(waitUntil([&] { return openSockets() == before + 2 * kCap; }));

    // A real client is answered during the flood; the oldest waiting one made room for it.
    const Answer real = askAside(server.port(), healthRequest(server));
    EXPECT_TRUE(real.bytes.startsWith("HTTP/1.1 200 OK\r\n")) << real.bytes.constData();
    EXPECT_TRUE(real.complete());
    ASSERT_TRUE(collectClosed(extra + 1));
    EXPECT_EQ(closed, firstClients(extra + 1));

    for (int i = extra + 1; i < int(clients.size()); ++i)
        ::close(clients[i]);
    ::close(clients[extra]);
    EXPECT_TRUE(waitUntil([&] { return openSockets() == before; }));
}

TEST(HTTPServerConnections, RequestsInHandNeverCountTowardTheCap)
{
    HTTPServer server;
    HoldingCoordinator coordinator;
    server.setCoordinator(&coordinator);
    server.setPort(LoopbackClient::freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));

    // As many complete requests as the cap, each waiting for its action.
    const QByteArray action = refreshAction(server);
    std::vector<int> actions;
    for (int i = 0; i < kCap; ++i) {
        const int fd = connectWithReadLimit(server.port());
        ASSERT_GE(fd, 0) << i;
        ASSERT_EQ(::send(fd, action.constData(), size_t(action.size()), MSG_NOSIGNAL), action.size());
        actions.push_back(fd);
    }
    ASSERT_TRUE(waitUntil([&] { return coordinator.held.size() == std::size_t(kCap); }, 20000));

    // Nothing needs to make room for a new client, and none of them was dropped.
    const Answer health = askAside(server.port(), healthRequest(server));
    EXPECT_TRUE(health.bytes.startsWith("HTTP/1.1 200 OK\r\n")) << health.bytes.constData();
    for (int fd : actions)
        EXPECT_FALSE(closedByServer(fd));

    // Released, every held request gets its answer.
    for (auto &done : coordinator.held)
        done(true, std::nullopt);
    int answered = 0;
    for (int fd : actions) {
        answered += readToEnd(fd).startsWith("HTTP/1.1 200 OK\r\n") ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, kCap);
}

// At the cap a newcomer makes room, but a connection whose request has arrived in full is
// answered, not closed, even when the server has not read it yet when the newcomer comes.
TEST(HTTPServerConnections, AConnectionWhoseRequestHasArrivedIsNeverTheOneClosed)
{
    HTTPServer server;
    server.setPort(LoopbackClient::freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    const qsizetype before = openSockets();

    // One short of the cap, all waiting for the rest of their request.
    std::vector<int> clients;
    for (int i = 0; i < kCap - 1; ++i) {
        const int fd = connectWithReadLimit(server.port());
        ASSERT_GE(fd, 0) << i;
        ::send(fd, "GET /health HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
        clients.push_back(fd);
    }
    ASSERT_TRUE(waitUntil([&] { return openSockets() == before + 2 * (kCap - 1); }));

    // While the server is held inside its accept of a first newcomer, the longest-waiting
    // client finishes its request and a second newcomer comes: the server meets the cap with
    // those bytes unread.
    auto newcomer = [&] {
        const int fd = LoopbackClient::connectTo(server.port());
        ::send(fd, "G", 1, MSG_NOSIGNAL);
        return fd;
    };
    AcceptHook::closeGate();
    const int first = newcomer();
    ASSERT_GE(first, 0);
    const bool atGate = AcceptHook::waitForAcceptAtGate();
    const QByteArray rest = "x-station-token: " + server.token().toUtf8() + "\r\n\r\n";
    ::send(clients[0], rest.constData(), size_t(rest.size()), MSG_NOSIGNAL);
    const int second = newcomer();
    AcceptHook::openGate();
    ASSERT_TRUE(atGate);
    ASSERT_GE(second, 0);

    const QByteArray answer = readToEnd(clients[0]);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.constData();
    ::close(clients[0]);
    // Its request was complete, so it stopped counting: nobody else had to make room.
    EXPECT_TRUE(waitUntil([&] { return openSockets() == before + 2 * kCap; }));
    for (int i = 1; i < kCap - 1; ++i)
        EXPECT_FALSE(closedByServer(clients[i])) << i;
    EXPECT_FALSE(closedByServer(first));
    EXPECT_FALSE(closedByServer(second));

    // The next newcomer takes the place of the one that now has waited longest.
    const int third = newcomer();
    ASSERT_GE(third, 0);
    EXPECT_TRUE(waitUntil([&] { return closedByServer(clients[1]); }));
    for (int fd : {clients[2], first, second, third})
        EXPECT_FALSE(closedByServer(fd));

    for (int i = 1; i < kCap - 1; ++i)
        ::close(clients[i]);
    for (int fd : {first, second, third})
        ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return openSockets() == before; }));
}

// Connections busy with a request count toward a bound on open descriptors; past it, newcomers
// wait in the listen backlog and are served as places free up.
TEST(HTTPServerConnections, OpenConnectionsStayBoundedAndTheRestWaitTheirTurn)
{
    HTTPServer server;
    HoldingCoordinator coordinator;
    server.setCoordinator(&coordinator);
    server.setPort(LoopbackClient::freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    const qsizetype before = openSockets(); // the listener

    constexpr int extra = 64;
    const QByteArray action = refreshAction(server);
    std::vector<int> clients;
    for (int i = 0; i < kOpenLimit + extra; ++i) {
        const int fd = connectWithReadLimit(server.port());
        ASSERT_GE(fd, 0) << i;
        ASSERT_EQ(::send(fd, action.constData(), size_t(action.size()), MSG_NOSIGNAL), action.size());
        clients.push_back(fd);
    }
    // The server's ends of the connections: every socket but the clients' and the listener.
    qsizetype mostHeld = 0;
    auto heldWithin = [&](std::size_t held) {
        mostHeld = std::max(mostHeld, openSockets() - before - qsizetype(clients.size()));
        return coordinator.held.size() >= held;
    };
    ASSERT_TRUE(waitUntil([&] { return heldWithin(kOpenLimit); }, 20000));

    // Each answered request makes room for one that waited.
    std::size_t released = 0;
    while (released < clients.size()) {
        ASSERT_TRUE(waitUntil([&] { return heldWithin(std::min(clients.size(), released + 1)); }, 20000));
        const std::size_t held = coordinator.held.size();
        EXPECT_LE(held - released, std::size_t(kOpenLimit));
        for (; released < held; ++released)
            coordinator.held[released](true, std::nullopt);
    }
    int answered = 0;
    for (int fd : clients) {
        answered += readToEnd(fd).startsWith("HTTP/1.1 200 OK\r\n") ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, kOpenLimit + extra);
    EXPECT_LE(mostHeld, kOpenLimit);
    clients.clear();
    EXPECT_TRUE(waitUntil([&] { return openSockets() == before; }));
}

// At the bound of open connections, answers whose clients do not read them make room for a
// newcomer long before their own time-out; requests waiting for Git never do.
TEST(HTTPServerConnections, AnswersNobodyReadsMakeRoomForANewcomerAtTheBound)
{
    class Coordinator : public HoldingCoordinator {
    public:
        ServerSnapshot makeServerSnapshot() override { return snapshot; }
        ServerSnapshot snapshot = HeldAnswers::largeSnapshot();
    } coordinator;
    const qsizetype answerSize = HttpProtocol::jsonResponse(200, coordinator.snapshot.encode()).size();
    HTTPServer server;
    server.setCoordinator(&coordinator);
    server.setAnswerTimeout(std::chrono::minutes(10));
    server.setPort(LoopbackClient::freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));

    // 32 answers nobody reads, then actions waiting for Git up to the bound.
    constexpr int held = 32;
    const QByteArray snapshot = "GET /snapshot HTTP/1.1\r\nx-station-token: " + server.token().toUtf8() + "\r\n\r\n";
    std::vector<int> readers;
    for (int i = 0; i < held; ++i) {
        readers.push_back(HeldAnswers::silentReader(server.port(), snapshot));
        ASSERT_GE(readers.back(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return HTTPServerTestAccess::bytesHeld(server) >= held * answerSize; }, 30000));
    const QByteArray action = refreshAction(server);
    std::vector<int> waiting;
    for (int i = 0; i < kOpenLimit - held; ++i) {
        const int fd = connectWithReadLimit(server.port());
        ASSERT_GE(fd, 0) << i;
        ASSERT_EQ(::send(fd, action.constData(), size_t(action.size()), MSG_NOSIGNAL), action.size());
        waiting.push_back(fd);
    }
    ASSERT_TRUE(waitUntil([&] { return coordinator.held.size() == waiting.size(); }, 20000));
    // At the bound. Answers already stalled for a while may have made room before the newcomer
    // comes (on a slow machine, connecting takes that long): only answers nobody reads go.
    const std::size_t open = HTTPServerTestAccess::openConnections(server);
    ASSERT_LE(open, std::size_t(kOpenLimit));
    ASSERT_GE(open, std::size_t(kOpenLimit - held));

    const Answer newcomer = askAside(server.port(), healthRequest(server));
    EXPECT_TRUE(newcomer.complete() && newcomer.bytes.startsWith("HTTP/1.1 200 OK\r\n")) << newcomer.error;
    int cut = 0;
    for (int fd : readers)
        cut += HeldAnswers::cutShort(fd) ? 1 : 0;
    EXPECT_GT(cut, 0);
    for (int fd : waiting)
        EXPECT_FALSE(closedByServer(fd));

    for (auto &done : coordinator.held)
        done(true, std::nullopt);
    for (int fd : waiting) {
        EXPECT_TRUE(readToEnd(fd).startsWith("HTTP/1.1 200 OK\r\n"));
        ::close(fd);
    }
    for (int fd : readers)
        ::close(fd);
}

// Well-behaved clients in parallel, each request on a new connection closed as soon as its
// answer is in: connections being answered or closing must never push a newcomer out.
TEST(HTTPServerConnections, ManyParallelClientsAreAllAnswered)
{
    HTTPServer server;
    server.setPort(LoopbackClient::freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    const QByteArray request = healthRequest(server);

    constexpr int clients = 200;
    constexpr int requestsEach = 40;
    std::atomic<int> answered{0}, reset{0}, empty{0}, otherwise{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            for (int r = 0; r < requestsEach; ++r) {
                const Answer answer = exchangeOnce(server.port(), request);
                if (answer.complete() && answer.bytes.startsWith("HTTP/1.1 200 OK\r\n"))
                    ++answered;
                else if (answer.error == ECONNRESET)
                    ++reset;
                else if (answer.bytes.isEmpty())
                    ++empty;
                else
                    ++otherwise;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(otherwise, 0);
    EXPECT_EQ(answered, clients * requestsEach);
}
