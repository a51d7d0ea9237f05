/*
 * Drives a running HTTPServer over real loopback sockets and compares the exact bytes of its
 * answers. SetUp gives each fixture test a started server on a free port, wired to a
 * FakeCoordinator that records snapshot and action calls and can answer late, fail, or drop its
 * callback. Each client runs on its own thread through std::async while the main thread waits in
 * waitUntil, because the server reaches its coordinator through the event loop. The cases cover
 * routing and the token, body framing, size and time limits, unread answers, a lost coordinator,
 * restarts, the I/O thread and closing every socket.
 */
#include "companion/HTTPServer.h"
#include "companion/ServerCoordinator.h"

#include "HTTPServerTestAccess.h"
#include "LoopbackClient.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using LoopbackClient::freePort;

// Connected, with a generous receive limit so a server that never answers fails the test
// instead of hanging it.
int connectTo(quint16 port)
{
    const int fd = LoopbackClient::connectTo(port);
    if (fd < 0)
        return -1;
    // A 20 s SO_RCVTIMEO makes a blocking recv return an error instead of waiting forever, so a
    // server that never answers ends the test.
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Outcome of one client run; received and closedByServer mean something only when connected is
// true.
struct ClientResult {
    bool connected = false;
    QByteArray received;         // everything until the connection ended
    bool closedByServer = false; // in time (LoopbackClient::AnswerDeadline); false when late
};

// Sends the pieces one by one (pausing so they arrive as separate reads; by default briefly
// when there are many), optionally half-closes, then reads until the server ends the
// connection.
ClientResult runClient(quint16 port, std::vector<QByteArray> pieces, bool halfClose, int pauseMs)
{
    ClientResult result;
    const int fd = connectTo(port);
    if (fd < 0)
        return result;
    result.connected = true;
    // With a negative pause, many-piece sends stay short: 100 one-byte pieces take about 99 ms at
    // 1 ms each instead of about 2 s at 20 ms.
    if (pauseMs < 0)
        pauseMs = pieces.size() > 20 ? 1 : 20;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        ::send(fd, pieces[i].constData(), pieces[i].size(), MSG_NOSIGNAL);
    }
    // SHUT_WR sends end of file to the server while the client can still read the answer.
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    const LoopbackClient::AnswerReader answer = LoopbackClient::readAnswer(fd);
    result.received = answer.received();
    result.closedByServer = answer.ended();
    ::close(fd);
    return result;
}

// Runs the client on its own thread while this (main) thread keeps serving the event loop,
// which the server needs to reach its coordinator.
ClientResult exchange(quint16 port, std::vector<QByteArray> pieces, bool halfClose = false, int pauseMs = -1)
{
    // The pieces are moved into the call, so the client thread owns its own copy.
    auto future = std::async(std::launch::async, runClient, port, std::move(pieces), halfClose, pauseMs);
    // If the 30 s pass first, future.get() below still blocks until the client thread returns.
    waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    ClientResult result = future.get();
    // Every answer carries Connection: close, so each connected exchange is also checked for
    // ending on the server's side.
    EXPECT_TRUE(!result.connected || result.closedByServer) << "the connection did not end with the answer";
    return result;
}

QByteArray status(const QByteArray &answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

// Everything after the first blank line. Empty when there is none, as for a connection closed
// without an answer.
QByteArray body(const QByteArray &answer)
{
    const qsizetype blank = answer.indexOf("\r\n\r\n");
    return blank < 0 ? QByteArray() : answer.mid(blank + 4);
}

// The exact bytes of a JSON answer, so tests compare whole answers, headers included.
QByteArray jsonAnswer(const QByteArray &statusLine, const QByteArray &json)
{
    return statusLine + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
}

// Records every call. ok and error choose the reply; delayMs above 0 answers later through a
// timer, and dropCallback returns without ever calling done.
class FakeCoordinator : public QObject, public ServerCoordinator {
public:
    ServerSnapshot makeServerSnapshot() override
    {
        ++snapshots;
        return snapshot;
    }
    void handleAction(const ActionRequest &request, ActionDone done) override
    {
        requests.push_back(request);
        if (dropCallback)
            return;
        if (delayMs == 0) {
            done(ok, error);
            return;
        }
        // done is captured by copy. The timer's context is this object, so Qt drops the call if
        // the coordinator is destroyed first.
        QTimer::singleShot(delayMs, this, [this, done] { done(ok, error); });
    }

    ServerSnapshot snapshot;
    int snapshots = 0;
    std::vector<ActionRequest> requests;
    bool ok = true;
    std::optional<QString> error;
    // With 0, done runs inside handleAction, before it returns to the server.
    int delayMs = 0;
    bool dropCallback = false;
};

class HTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setCoordinator(&coordinator);
        server.setPort(freePort());
        // request() uses this copy; tests that renew or replace the token assign it again to stay
        // authorised.
        token = server.token();
        server.start();
        ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    }

    // Host and token are always sent. Content-Length is sent only for a non-null body: the default
    // null body leaves it out, while an empty non-null one sends Content-Length: 0.
    QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {})
    {
        QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: x\r\nx-station-token: " + token.toUtf8() + "\r\n";
        if (!body.isNull())
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return head + "\r\n" + body;
    }

    // One exchange with the request in a single piece, returning only the bytes received.
    QByteArray ask(const QByteArray &bytes) { return exchange(server.port(), {bytes}).received; }

    HTTPServer server;
    FakeCoordinator coordinator;
    QString token;
};

} // namespace

TEST_F(HTTPServerTest, HealthAnswerBytesAndTokenRequired)
{
    // 11 is the length of {"ok":true}, and 24 below that of the unauthorized body.
    EXPECT_EQ(ask(request("GET", "/health")),
              QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                         "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}"));
    EXPECT_EQ(ask("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"),
              QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json; charset=utf-8\r\n"
                         "Content-Length: 24\r\nConnection: close\r\n\r\n{\"error\":\"unauthorized\"}"));
}

TEST_F(HTTPServerTest, AnswersOverIPv6Too)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(server.port());
    address.sin6_addr = in6addr_loopback;
    // On skip, the socket is closed first and GTEST_SKIP returns from the test.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const QByteArray bytes = request("GET", "/health");
    ::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
    LoopbackClient::AnswerReader answer(fd);
    ASSERT_TRUE(waitUntil([&] { return answer.readSome(); }, 30000));
    ::close(fd);
    EXPECT_TRUE(answer.ended());
    EXPECT_EQ(status(answer.received()), QByteArray("HTTP/1.1 200 OK"));
}

TEST_F(HTTPServerTest, RequestLineAuthorisationAndRouting)
{
    const QByteArray t = token.toUtf8();
    struct Case {
        QByteArray head; // without the final blank line
        QByteArray statusLine;
    };
    // The table pins these rules. Header names match in any case, with optional spaces or tabs
    // around the value, but a space before the colon or at the start of the line hides the header.
    // The value must match exactly, and only the first x-station-token line counts. The token is
    // checked before routing, so an unknown path without it gets 401. Path, method and case must
    // match exactly, so a query or a trailing slash gives 404. A request line without a path, or
    // with a version that is not UTF-8, gives 400.
    const Case cases[] = {
        {"GET /health HTTP/1.1\r\nX-Station-Token: " + t, "HTTP/1.1 200 OK"},
        {"GET /health HTTP/1.1\r\nX-STATION-TOKEN:" + t, "HTTP/1.1 200 OK"},
        {"GET /health HTTP/1.1\r\nx-station-token: \t" + t + " \t", "HTTP/1.1 200 OK"},
        {"GET  /health\r\nx-station-token: " + t, "HTTP/1.1 200 OK"}, // no version, double space
        {"GET /health HTTP/1.1\r\nx-station-token : " + t, "HTTP/1.1 401 Unauthorized"},
        {"GET /health HTTP/1.1\r\n x-station-token: " + t, "HTTP/1.1 401 Unauthorized"},
        {"GET /health HTTP/1.1\r\nx-station-token: " + t.toUpper(), "HTTP/1.1 401 Unauthorized"},
        {"GET /health HTTP/1.1\r\nx-station-token: ", "HTTP/1.1 401 Unauthorized"},
        {"GET /health HTTP/1.1\r\nx-station-token: " + t + "x", "HTTP/1.1 401 Unauthorized"},
        {"GET /health HTTP/1.1\r\nx-station-token: nope\r\nx-station-token: " + t, "HTTP/1.1 401 Unauthorized"},
        {"GET /health HTTP/1.1\r\nx-station-token: " + t + "\r\nx-station-token: nope", "HTTP/1.1 200 OK"},
        {"GET /nothing HTTP/1.1", "HTTP/1.1 401 Unauthorized"},
        {"GET /nothing HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"GET /snapshot?x=1 HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"GET /snapshot/ HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"GET /Health HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"get /health HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"POST /health HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"GET /action HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"HEAD /health HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"OPTIONS /snapshot HTTP/1.1\r\nx-station-token: " + t, "HTTP/1.1 404 Not Found"},
        {"GET", "HTTP/1.1 400 Bad Request"},
        {"GET\r\nx-station-token: " + t, "HTTP/1.1 400 Bad Request"},
        {"GET /health \xff\r\nx-station-token: " + t, "HTTP/1.1 400 Bad Request"}, // not UTF-8
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        // Each head gets the blank line that ends it.
        const QByteArray answer = ask(c.head + "\r\n\r\n");
        EXPECT_EQ(status(answer), c.statusLine);
    }
    // A 400 answers in plain text, not JSON; 11 is the length of "Bad Request".
    EXPECT_EQ(ask("GET\r\n\r\n"), QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                             "Content-Length: 11\r\nConnection: close\r\n\r\nBad Request"));
    EXPECT_EQ(body(ask("GET /x HTTP/1.1\r\nx-station-token: " + t + "\r\n\r\n")), QByteArray("Not Found"));
}

TEST_F(HTTPServerTest, FramingOfTheBody)
{
    const QByteArray t = token.toUtf8();
    const QByteArray refresh = R"({"kind":"refresh"})";
    // The 400 answer that each badly framed body below gets.
    const QByteArray format = jsonAnswer(
        "HTTP/1.1 400 Bad Request",
        "{\"error\":\"The data couldn\xe2\x80\x99t be read because it isn\xe2\x80\x99t in the correct format.\"}");
    const QByteArray ok = jsonAnswer("HTTP/1.1 200 OK", R"({"ok":true})");
    const QByteArray head = "POST /action HTTP/1.1\r\nx-station-token: " + t + "\r\n";
    // 100000 nested brackets: well formed, but deeper than the bound, so the body is refused
    // rather than parsed.
    const QByteArray deep = R"({"kind":"refresh","x":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray answer;
    };
    // A missing, negative, non-numeric or overflowing Content-Length means an empty body, hence
    // the format error. An empty value is skipped and a later header used, even with a space
    // before the colon and a plus sign. A blank value counts as 0 and stops the search. Bytes past
    // the announced length, even a whole second request, are ignored.
    const Case cases[] = {
        {"no length: empty body", head + "\r\n" + refresh, format},
        {"negative length", head + "Content-Length: -5\r\n\r\n" + refresh, format},
        {"letters", head + "Content-Length: abc\r\n\r\n" + refresh, format},
        {"overflow", head + "Content-Length: 99999999999999999999\r\n\r\n" + refresh, format},
        {"empty value skipped, later line used",
         head + "Content-Length:\r\ncontent-LENGTH : +" + QByteArray::number(refresh.size()) + "\r\n\r\n" + refresh, ok},
        {"blank value counts as 0 and ends the search",
         head + "Content-Length: \r\nContent-Length: " + QByteArray::number(refresh.size()) + "\r\n\r\n" + refresh,
         format},
        {"a body nested past the bound is never parsed",
         head + "Content-Length: " + QByteArray::number(deep.size()) + "\r\n\r\n" + deep, format},
        {"extra bytes and a second request ignored",
         head + "Content-Length: 18\r\n\r\n" + refresh + "garbage" + request("GET", "/health"), ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.bytes), c.answer);
    }
    // Only the two cases answered 200 reached the coordinator.
    EXPECT_EQ(coordinator.requests.size(), 2u);
}

TEST_F(HTTPServerTest, RequestSplitOverManyWritesIsAnsweredOnceComplete)
{
    const QByteArray bytes = request("POST", "/action", R"({"kind":"pullRepo","repoPath":"/r"})");
    // One piece per byte, so the server must put the request together from many separate reads.
    std::vector<QByteArray> pieces;
    for (char byte : bytes)
        pieces.emplace_back(1, byte);
    // A failed action answers 400 with ok false and the coordinator's error text.
    coordinator.ok = false;
    coordinator.error = QStringLiteral("fatal: not a git repository");
    const ClientResult result = exchange(server.port(), pieces);
    EXPECT_EQ(result.received,
              jsonAnswer("HTTP/1.1 400 Bad Request", R"({"ok":false,"error":"fatal: not a git repository"})"));
    ASSERT_EQ(coordinator.requests.size(), 1u);
    EXPECT_EQ(coordinator.requests[0].kind, ActionRequest::Kind::pullRepo);
    EXPECT_EQ(coordinator.requests[0].repoPath, QStringLiteral("/r"));
}

TEST_F(HTTPServerTest, HalfCloseAfterACompleteRequestStillGetsTheAnswer)
{
    // The action outlasts the time allowed for receiving a request: once the request is
    // complete, waiting for the work has no limit.
    server.setRequestTimeout(std::chrono::milliseconds(100));
    // A 400 ms action against a 100 ms request limit: the answer only comes if the limit stops
    // applying once the request is complete.
    coordinator.delayMs = 400;
    const ClientResult answered = exchange(server.port(), {request("POST", "/action", R"({"kind":"fetchAll"})")}, true);
    EXPECT_EQ(answered.received, jsonAnswer("HTTP/1.1 200 OK", R"({"ok":true})"));
    server.setRequestTimeout(std::chrono::seconds(30));

    // Ending before the announced body is complete gets nothing and runs nothing.
    const QByteArray full = request("POST", "/action", R"({"kind":"fetchAll"})");
    // Three bytes short of the announced body, then end of file. The connection is closed with no
    // answer, and the coordinator still has only the first request.
    const ClientResult cut = exchange(server.port(), {full.left(full.size() - 3)}, true);
    EXPECT_TRUE(cut.closedByServer);
    EXPECT_TRUE(cut.received.isEmpty());
    EXPECT_EQ(coordinator.requests.size(), 1u);
}

TEST_F(HTTPServerTest, IncompleteOrOversizedRequestsAreDroppedUnanswered)
{
    const QByteArray t = token.toUtf8();
    struct Case {
        const char *name;
        std::vector<QByteArray> pieces;
        int pauseMs = -1;
    };
    // Over the limits: closed at once, long before the 30 s for an incomplete request.
    const Case oversized[] = {
        {"head past 64 KiB", {"GET /health HTTP/1.1\r\nX-Pad: " + QByteArray(70 * 1024, 'a')}},
        {"body over 1 MiB announced", {"POST /action HTTP/1.1\r\nx-station-token: " + t +
                                       "\r\nContent-Length: 1048577\r\n\r\n{"}},
    };
    // Never complete in time: closed when the time for a request runs out.
    std::vector<QByteArray> trickled;
    // One piece per byte of a complete, authorised request.
    for (char byte : request("GET", "/health"))
        trickled.emplace_back(1, byte);
    const Case late[] = {
        // Lines ended by LF alone never make a blank line.
        {"LF only", {"GET /health HTTP/1.1\nx-station-token: " + t + "\n\n"}},
        // Steady bytes do not buy more time: the whole request must arrive within the limit
        // (here it would take about four times the limit).
        {"trickled", trickled, 1200 / int(trickled.size())},
    };
    for (const Case &c : oversized) {
        SCOPED_TRACE(c.name);
        const ClientResult result = exchange(server.port(), c.pieces);
        EXPECT_TRUE(result.closedByServer);
        EXPECT_TRUE(result.received.isEmpty()) << result.received.toStdString();
    }
    server.setRequestTimeout(std::chrono::milliseconds(300)); // taken by each new connection
    for (const Case &c : late) {
        SCOPED_TRACE(c.name);
        const ClientResult result = exchange(server.port(), c.pieces, false, c.pauseMs);
        EXPECT_TRUE(result.closedByServer);
        EXPECT_TRUE(result.received.isEmpty()) << result.received.toStdString();
    }
    server.setRequestTimeout(std::chrono::seconds(30));
    // The largest allowed body still goes through.
    QByteArray big = R"({"kind":"commitRepo","repoPath":"/r","message":")";
    // The message fills the body to exactly 1 MiB: 1048576 minus the JSON prefix and the two
    // closing bytes. One byte more is the announced size refused above.
    const qsizetype messageSize = 1024 * 1024 - big.size() - 2;
    big += QByteArray(messageSize, 'm') + "\"}";
    ASSERT_EQ(big.size(), 1024 * 1024);
    EXPECT_EQ(status(ask(request("POST", "/action", big))), QByteArray("HTTP/1.1 200 OK"));
    ASSERT_EQ(coordinator.requests.size(), 1u);
    // The message arrives whole, not cut to some smaller buffer.
    EXPECT_EQ(coordinator.requests[0].message->size(), messageSize);
}

TEST_F(HTTPServerTest, BytesSentAfterTheRequestNeverCutALargeAnswerShort)
{
    // An answer far larger than one write, and a client that keeps sending after its request:
    // closing with those bytes unread would reset the connection and drop the answer's tail.
    for (int i = 0; i < 2000; ++i) {
        // 2000 repos, each with one changed file, make the encoded snapshot larger than 400 KiB,
        // as asserted below.
        RepoInfo repo;
        repo.path = QStringLiteral("/home/u/src/repo-%1").arg(i);
        repo.name = QStringLiteral("repo-%1").arg(i);
        repo.modified = {FileChange{QStringLiteral("src/some/longer/path/file.c"), QStringLiteral("M")}};
        coordinator.snapshot.repos.push_back(repo);
    }
    const QByteArray expected = coordinator.snapshot.encode();
    ASSERT_GT(expected.size(), 400 * 1024);
    // A second piece of 256 KiB follows the request, and the server never reads it.
    const ClientResult result = exchange(server.port(), {request("GET", "/snapshot"), QByteArray(256 * 1024, 'x')});
    EXPECT_EQ(body(result.received), expected);
}

TEST_F(HTTPServerTest, SnapshotAndActionGoThroughTheCoordinator)
{
    coordinator.snapshot.activeStationId = QStringLiteral("s1");
    coordinator.snapshot.hostname = QStringLiteral("box");
    coordinator.snapshot.version = QStringLiteral("1.0.0");
    coordinator.snapshot.generatedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc());
    EXPECT_EQ(ask(request("GET", "/snapshot")), jsonAnswer("HTTP/1.1 200 OK", coordinator.snapshot.encode()));
    EXPECT_EQ(coordinator.snapshots, 1);

    // The unknown field x is ignored, and stationId is passed on as sent.
    const QByteArray answer = ask(request("POST", "/action", R"({"kind":"switchStation","stationId":"zz","x":1})"));
    EXPECT_EQ(answer, jsonAnswer("HTTP/1.1 200 OK", R"({"ok":true})"));
    ASSERT_EQ(coordinator.requests.size(), 1u);
    EXPECT_EQ(coordinator.requests[0].stationId, QStringLiteral("zz"));

    // A missing kind never reaches the coordinator.
    EXPECT_EQ(body(ask(request("POST", "/action", R"({"repoPath":"/r"})"))),
              QByteArray("{\"error\":\"The data couldn\xe2\x80\x99t be read because it is missing.\"}"));
    // Still one: the request without a kind was refused while decoding.
    EXPECT_EQ(coordinator.requests.size(), 1u);
}

// A client that stops reading a large answer: its connection is closed once the answer has
// gone no further for the bound, and what the server held for it is freed.
TEST_F(HTTPServerTest, AnswersTheirClientsDoNotReadAreClosedAndFreed)
{
    using Access = HTTPServerTestAccess;
    coordinator.snapshot = HeldAnswers::largeSnapshot();
    // The size of one full answer. Together the silent clients hold at least twelve times this
    // before the wait below ends.
    const qsizetype answerSize = HttpProtocol::jsonResponse(200, coordinator.snapshot.encode()).size();
    // An unread answer that makes no progress for 3 s gets its connection closed.
    server.setAnswerTimeout(std::chrono::milliseconds(3000));
    constexpr int clients = 12;
    std::vector<int> readers;
    for (int i = 0; i < clients; ++i) {
        readers.push_back(HeldAnswers::silentReader(server.port(), request("GET", "/snapshot")));
        ASSERT_GE(readers.back(), 0);
    }
    // Every one of them is being answered, from the one encoding they share.
    ASSERT_TRUE(waitUntil([&] { return Access::bytesHeld(server) >= clients * answerSize; }, 30000));
    EXPECT_EQ(Access::openConnections(server), std::size_t(clients));
    EXPECT_EQ(Access::snapshotEncodings(server), 1u);

    // All twelve are closed by the answer timeout and nothing stays held; each reader then sees
    // its answer cut short.
    EXPECT_TRUE(waitUntil([&] { return Access::openConnections(server) == 0; }, 30000));
    EXPECT_EQ(Access::bytesHeld(server), 0);
    for (int fd : readers) {
        EXPECT_TRUE(HeldAnswers::cutShort(fd));
        ::close(fd);
    }
    // Reading clients are still answered in full.
    EXPECT_EQ(body(ask(request("GET", "/snapshot"))), coordinator.snapshot.encode());
}

TEST_F(HTTPServerTest, WithoutACoordinatorTheStateRoutesAnswer503)
{
    const QByteArray unavailable = jsonAnswer("HTTP/1.1 503 Service Unavailable", R"({"error":"no coordinator"})");
    {
        FakeCoordinator gone;
        server.setCoordinator(&gone);
    } // a QObject coordinator is held weakly
    EXPECT_EQ(server.coordinator(), nullptr);
    EXPECT_EQ(ask(request("GET", "/snapshot")), unavailable);
    EXPECT_EQ(ask(request("POST", "/action", R"({"kind":"refresh"})")), unavailable);
    // Decoding comes first.
    EXPECT_EQ(status(ask(request("POST", "/action", R"({"kind":"nope"})"))), QByteArray("HTTP/1.1 400 Bad Request"));
    // /health needs no coordinator.
    EXPECT_EQ(status(ask(request("GET", "/health"))), QByteArray("HTTP/1.1 200 OK"));
}

TEST_F(HTTPServerTest, AnActionWhoseCallbackIsDroppedClosesTheConnection)
{
    // handleAction neither keeps done nor calls it, so the callback is destroyed unused. The
    // server must then close the connection with no bytes instead of holding it forever.
    coordinator.dropCallback = true;
    const ClientResult result = exchange(server.port(), {request("POST", "/action", R"({"kind":"refresh"})")});
    EXPECT_TRUE(result.closedByServer);
    EXPECT_TRUE(result.received.isEmpty());
}

TEST_F(HTTPServerTest, RestartWithANewTokenRefusesTheOldOne)
{
    const quint16 port = server.port();
    QSignalSpy states(&server, &HTTPServer::stateChanged);
    // renewToken restarts the listener on the same port: the spy sees stopped, then starting, then
    // at least one more change.
    server.renewToken();
    ASSERT_NE(server.token(), token);
    ASSERT_TRUE(waitUntil([&] { return server.state() == HTTPServer::State::running(port); }));
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states[0][0].value<HTTPServer::State>(), HTTPServer::State::stopped());
    EXPECT_EQ(states[1][0].value<HTTPServer::State>(), HTTPServer::State::starting());

    // The fixture still holds the old token here.
    EXPECT_EQ(status(ask(request("GET", "/health"))), QByteArray("HTTP/1.1 401 Unauthorized"));
    token = server.token();
    EXPECT_EQ(status(ask(request("GET", "/health"))), QByteArray("HTTP/1.1 200 OK"));

    // A late report of the replaced listener changes nothing; the current one's does.
    const quint64 current = HTTPServerTestAccess::generation(server);
    // Each listener has a generation number. A cancellation report carrying an older one leaves
    // the state alone.
    HTTPServerTestAccess::reportCancelled(server, current - 1);
    EXPECT_EQ(server.state(), HTTPServer::State::running(port));
    HTTPServerTestAccess::reportCancelled(server, current);
    EXPECT_EQ(server.state(), HTTPServer::State::stopped());
}

TEST_F(HTTPServerTest, AListenerThatStopsAcceptingFailsUntilTheNextStart)
{
    const quint16 port = server.port();
    // Pull the socket out from under the listener, as the system would on a fault.
    ::shutdown(HTTPServerTestAccess::listenFd(server), SHUT_RDWR);
    ASSERT_TRUE(waitUntil([&] { return server.state().kind() == HTTPServer::State::Kind::failed; }));
    // The failure carries the system message for EINVAL.
    EXPECT_EQ(server.state().message(), QString::fromLocal8Bit(std::strerror(EINVAL)));

    // A new start recovers on the same port.
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state() == HTTPServer::State::running(port); }));
    EXPECT_EQ(status(ask(request("GET", "/health"))), QByteArray("HTTP/1.1 200 OK"));
}

TEST_F(HTTPServerTest, EditsWhileRunningWaitForTheNextStart)
{
    const quint16 oldPort = server.port();
    const quint16 newPort = freePort();
    server.setPort(newPort);
    // A valid 32-character lowercase hex token, in the form generateToken produces.
    server.setToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Neither the port nor the token edit changes the running state.
    EXPECT_EQ(server.state(), HTTPServer::State::running(oldPort));
    // The old token on the old port still works.
    EXPECT_EQ(status(exchange(oldPort, {request("GET", "/health")}).received), QByteArray("HTTP/1.1 200 OK"));

    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state() == HTTPServer::State::running(newPort); }));
    // After the restart, nothing listens on the old port any more.
    EXPECT_FALSE(exchange(oldPort, {request("GET", "/health")}).connected);
    token = server.token();
    EXPECT_EQ(status(exchange(newPort, {request("GET", "/health")}).received), QByteArray("HTTP/1.1 200 OK"));

    server.stop();
    EXPECT_EQ(server.state(), HTTPServer::State::stopped());
    // stop takes effect at once, and new connections are refused.
    EXPECT_FALSE(exchange(newPort, {request("GET", "/health")}).connected);
}

TEST(HTTPServerStart, PortZeroAndPortsInUseFail)
{
    HTTPServer server;
    EXPECT_EQ(server.state(), HTTPServer::State::stopped());
    // 7878 is the default port.
    EXPECT_EQ(server.port(), 7878);
    server.setPort(0);
    server.start();
    // Port 0 fails synchronously: the state is already failed, with a message, when start returns.
    EXPECT_EQ(server.state().kind(), HTTPServer::State::Kind::failed);
    EXPECT_FALSE(server.state().message().isEmpty());

    const quint16 port = freePort();
    HTTPServer first;
    first.setPort(port);
    first.start();
    ASSERT_TRUE(waitUntil([&] { return first.state().isRunning(); }));
    server.setPort(port);
    server.start();
    // A port held by another running server also fails synchronously, with the system text for
    // EADDRINUSE.
    EXPECT_EQ(server.state(), HTTPServer::State::failed(QString::fromLocal8Bit(std::strerror(EADDRINUSE))));
    // Nothing late turns the failure into something else.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.state().kind(), HTTPServer::State::Kind::failed);
}

TEST(HTTPServerToken, ThirtyTwoLowercaseHexCharactersFreshEachTime)
{
    const QString a = HTTPServer::generateToken();
    const QString b = HTTPServer::generateToken();
    EXPECT_NE(a, b);
    // A server just constructed already has a token of the same form.
    for (const QString &token : {a, b, HTTPServer().token()})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch()) << token.toStdString();
}

// The I/O thread comes with the server, not with the object: a program that never turns the
// server on never runs it.
TEST(HTTPServerThreads, SocketsAreServedOnANamedThreadThatStartsWithTheServer)
{
    // Names of all threads of this process, read from each task's comm file.
    auto names = [] {
        QStringList found;
        for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly))
                found << QString::fromUtf8(comm.readAll()).trimmed();
        }
        return found;
    };
    auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    // The kernel keeps 15 characters of a thread name.
    const QString ioThread = QStringLiteral("mirrow-dale.htt");
    ASSERT_FALSE(names().contains(ioThread)); // no other server is alive here
    const qsizetype before = threads();
    HTTPServer server;
    // Constructing the server starts no thread.
    EXPECT_EQ(threads(), before);
    EXPECT_FALSE(names().contains(ioThread));

    server.setPort(freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    EXPECT_TRUE(names().contains(ioThread));
    // Stopped, it still answers the connections it accepted; started again, it is the same thread.
    server.stop();
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    EXPECT_EQ(names().count(ioThread), 1);
}

TEST(HTTPServerLifetime, DestroyingTheServerClosesEverySocket)
{
    // Counts every open descriptor of the process, not only sockets.
    auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size(); };
    const qsizetype before = openDescriptors();
    int lingering = -1;
    {
        HTTPServer server;
        server.setPort(freePort());
        server.start();
        ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
        // One connection with half a head, left open by the client.
        const qsizetype serving = openDescriptors();
        // Left open on purpose until after the server is destroyed.
        lingering = connectTo(server.port());
        ASSERT_GE(lingering, 0);
        ::send(lingering, "GET /hea", 8, MSG_NOSIGNAL);
        // Client and server share this process: two more descriptors once it is accepted.
        ASSERT_TRUE(waitUntil([&] { return openDescriptors() == serving + 2; }));
        // And one answered request.
        const QByteArray auth = "x-station-token: " + server.token().toUtf8() + "\r\n";
        EXPECT_EQ(status(exchange(server.port(), {"GET /health HTTP/1.1\r\n" + auth + "\r\n"}).received),
                  QByteArray("HTTP/1.1 200 OK"));
        // A second start replaces the listener while the server runs, so destruction must also
        // close what the replaced one left behind.
        server.start(); // a replaced listener, too
        ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));
    }
    char byte;
    // The read gives 0 or an error, and the 20 s receive limit from connectTo bounds the wait.
    EXPECT_LE(::recv(lingering, &byte, 1, 0), 0); // the server's side went away
    ::close(lingering);
    // Every descriptor the server opened, including the lingering connection's server end and both
    // listeners, is closed.
    EXPECT_EQ(openDescriptors(), before);
}
