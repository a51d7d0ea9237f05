#include "companion/HTTPServer.h"
#include "companion/HttpProtocol.h"
#include "companion/HttpRequestFramer.h"

#include "AcceptHook.h"
#include "DescriptorsExhausted.h"
#include "LoopbackClient.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

using Status = HttpRequestFramer::Status;
using Route = HttpProtocol::Route;

const QString kToken = QStringLiteral("secret");

// Feeds `bytes` to a new framer in pieces of `piece` bytes (the whole at once for 0).
HttpRequestFramer framed(const QByteArray &bytes, qsizetype piece)
{
    HttpRequestFramer framer(kToken);
    if (piece == 0)
        piece = std::max<qsizetype>(bytes.size(), 1);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        framer.take(bytes.constData() + at, std::min(piece, bytes.size() - at));
    return framer;
}

// The head may take exactly maxHeadBytes; one more, or that many without the blank line in
// sight, ends the request.
TEST(HttpFraming, HeadSizeLimitWithAndWithoutTheBlankLine)
{
    const qsizetype limit = HttpProtocol::maxHeadBytes;
    ASSERT_EQ(limit, 64 * 1024);
    // A head of exactly `size` bytes: a request line padded with a header.
    auto head = [](qsizetype size) {
        QByteArray bytes("GET /health HTTP/1.1\r\nX-Pad: ");
        return bytes + QByteArray(size - bytes.size(), 'p');
    };
    const struct {
        const char *name;
        QByteArray received;
        Status status;
    } cases[] = {
        {"head of the limit, complete", head(limit) + "\r\n\r\n", Status::complete},
        {"head one past the limit, complete", head(limit + 1) + "\r\n\r\n", Status::tooLarge},
        {"the limit and a partial blank line: may still end in time", head(limit) + "\r\n\r", Status::incomplete},
        {"one past the limit, no blank line: it could still start in time", head(limit + 1), Status::incomplete},
        {"no blank line where one could still end the head in time", head(limit + 4), Status::tooLarge},
    };
    for (const auto &c : cases) {
        for (const qsizetype piece : {qsizetype(0), qsizetype(1000), qsizetype(1)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const HttpRequestFramer framer = framed(c.received, piece);
            EXPECT_EQ(framer.status(), c.status);
            if (c.status == Status::complete) {
                EXPECT_EQ(framer.head().size(), limit);
            }
        }
    }
}

// However the bytes are cut into reads, the outcome is the one of the whole: the blank line
// found across a cut, the announced length honoured, later bytes ignored, and a body kept only
// for an authorised "/action".
TEST(HttpFraming, EveryCutOfTheBytesFramesTheSameRequest)
{
    const QByteArray auth = "x-station-token: secret\r\n";
    const struct {
        const char *name;
        QByteArray bytes;
        Status status;
        Route route;
        QByteArray body;
    } cases[] = {
        {"action with its body and bytes after it", "POST /action HTTP/1.1\r\n" + auth + "Content-Length: 5\r\n\r\nhelloEXTRA",
         Status::complete, Route::action, "hello"},
        {"action whose body is not all in", "POST /action HTTP/1.1\r\n" + auth + "Content-Length: 9\r\n\r\nhello",
         Status::incomplete, Route::badRequest, ""},
        {"a body nobody needs is only counted", "POST /health HTTP/1.1\r\n" + auth + "Content-Length: 4\r\n\r\nbody",
         Status::complete, Route::notFound, ""},
        {"so is an unauthorised one", "POST /action HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", Status::complete,
         Route::unauthorized, ""},
        {"no length: no body", "GET /snapshot HTTP/1.1\r\n" + auth + "\r\nignored", Status::complete, Route::snapshot,
         ""},
        {"CR runs before the blank line", "GET /health HTTP/1.1\r\r\n" + auth + "\r\r\n\r\n", Status::complete,
         Route::health, ""},
        {"lines ended by LF alone never end the head", "GET /health HTTP/1.1\n" + auth + "\n\n", Status::incomplete,
         Route::badRequest, ""},
        {"a body over the limit", "POST /action HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", Status::tooLarge,
         Route::badRequest, ""},
    };
    for (const auto &c : cases) {
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            HttpRequestFramer framer = framed(c.bytes, piece);
            EXPECT_EQ(framer.status(), c.status);
            if (c.status != Status::complete)
                continue;
            EXPECT_EQ(framer.route(), c.route);
            EXPECT_EQ(framer.takeBody(), c.body);
        }
    }
    // A body nobody reads is not kept: taken, it is only counted; it may also be dropped
    // unseen and only its size told.
    const QByteArray head = "POST /action HTTP/1.1\r\nContent-Length: 900000\r\n\r\n";
    HttpRequestFramer taken = framed(head + QByteArray(900000, 'x'), 65536);
    EXPECT_EQ(taken.status(), Status::complete);
    EXPECT_LT(taken.bytesHeld(), 1024);
    HttpRequestFramer skipped = framed(head + "xy", 0);
    EXPECT_EQ(skipped.bodyToDrop(), 900000 - 2);
    EXPECT_EQ(skipped.skip(500000), Status::incomplete);
    EXPECT_EQ(skipped.skip(500000), Status::complete);
    EXPECT_EQ(skipped.route(), Route::unauthorized);
    // An authorised action keeps its body: nothing of it may be dropped.
    EXPECT_EQ(framed("POST /action HTTP/1.1\r\n" + auth + "Content-Length: 9\r\n\r\n", 0).bodyToDrop(), 0);
}

TEST(HttpServerDescriptors, AcceptsAgainOnceDescriptorsAreFreeAfterRunningOut)
{
    HTTPServer server;
    server.setPort(freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));

    DescriptorsExhausted exhausted;
    exhausted.spareOne();
    const int client = LoopbackClient::connectTo(server.port()); // the kernel completes it; accept cannot
    ASSERT_GE(client, 0);
    const QByteArray request = "GET /health HTTP/1.1\r\nx-station-token: " + server.token().toUtf8() + "\r\n\r\n";
    ASSERT_EQ(::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());

    // Two failed accepts: the listener met EMFILE and came back to try again after its pause.
    const int before = AcceptHook::acceptsOutOfDescriptors();
    ASSERT_TRUE(waitUntil([&] { return AcceptHook::acceptsOutOfDescriptors() >= before + 2; }));
    exhausted.release();

    LoopbackClient::AnswerReader answer(client);
    ASSERT_TRUE(waitUntil([&] { return answer.readSome(); }, 30000));
    ::close(client);
    EXPECT_TRUE(answer.ended());
    EXPECT_TRUE(answer.received().startsWith("HTTP/1.1 200 OK\r\n")) << answer.received().constData();
    EXPECT_TRUE(server.state().isRunning());
}

} // namespace
