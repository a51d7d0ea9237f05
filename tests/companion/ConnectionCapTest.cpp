#include "companion/HTTPServer.h"

#include "LoopbackClient.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

// Whether the server has closed this client's connection (end of file, nothing to read).
bool closedByServer(int fd)
{
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0)
        return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

// One request on its own connection, on another thread (the server needs this thread's
// event loop for nothing here, but the wait keeps it serving).
QByteArray healthAnswer(quint16 port, const QString &token)
{
    auto answer = std::async(std::launch::async, [port, token] {
        const int fd = LoopbackClient::connectTo(port);
        if (fd < 0)
            return QByteArray();
        const QByteArray request = "GET /health HTTP/1.1\r\nx-station-token: " + token.toUtf8() + "\r\n\r\n";
        ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
        timeval timeout{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        QByteArray received;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, n);
        ::close(fd);
        return received;
    });
    waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    return answer.get();
}

} // namespace

TEST(HTTPServerConnections, AtMostTheCapStayOpenAndTheServerKeepsAnswering)
{
    HTTPServer server;
    // Raised when the server was made, so a flood of connections meets the hard limit.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);

    server.setPort(LoopbackClient::freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    const qsizetype before = openSockets();

    constexpr int cap = 256;
    constexpr int extra = 44;
    std::vector<int> clients;
    for (int i = 0; i < cap + extra; ++i) {
        const int fd = LoopbackClient::connectTo(server.port());
        ASSERT_GE(fd, 0) << i;
        clients.push_back(fd);
    }
    // The connections beyond the cap are closed by the server without a word; the first ones,
    // idle but within the cap, stay open.
    std::set<int> closed;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 0; i < int(clients.size()); ++i) {
                if (!closed.count(i) && closedByServer(clients[i]))
                    closed.insert(i);
            }
            return closed.size() >= std::size_t(extra);
        },
        20000));
    EXPECT_EQ(closed.size(), std::size_t(extra));
    EXPECT_EQ(*closed.begin(), cap) << "the first connections beyond the cap are the ones closed";
    for (int i : closed)
        ::close(clients[i]);
    // Client and server ends of the open connections, all in this process.
    ASSERT_TRUE(waitUntil([&] { return openSockets() == before + 2 * cap; }));

    // As idle clients go, the listener takes new connections again.
    for (int i = 0; i < 8; ++i)
        ::close(clients[i]);
    ASSERT_TRUE(waitUntil([&] { return openSockets() == before + 2 * (cap - 8); }));
    EXPECT_TRUE(healthAnswer(server.port(), server.token()).startsWith("HTTP/1.1 200 OK\r\n"));

    for (int i = 8; i < cap; ++i)
        ::close(clients[i]);
    EXPECT_TRUE(waitUntil([&] { return openSockets() == before; }));
}
