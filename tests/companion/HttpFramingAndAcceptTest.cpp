#include "companion/HTTPServer.h"
#include "companion/HttpProtocol.h"

#include "AcceptHook.h"
#include "DescriptorsExhausted.h"
#include "LoopbackClient.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

using Status = HttpProtocol::Frame::Status;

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
        SCOPED_TRACE(c.name);
        const HttpProtocol::Frame frame = HttpProtocol::frame(c.received);
        EXPECT_EQ(frame.status, c.status);
        if (c.status == Status::complete) {
            EXPECT_EQ(frame.head.size(), limit);
            EXPECT_TRUE(frame.body.isEmpty());
        }
    }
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
