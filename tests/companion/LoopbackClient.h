#pragma once

#include "tests/support/FreePort.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The client side of the companion server's tests and benchmark: plain blocking sockets.
namespace LoopbackClient {

using ::freePort;

// A connected socket to 127.0.0.1:port, or -1. A receive buffer other than 0 is set before
// connecting, where it bounds the window the server is offered.
inline int connectTo(quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// How long the server may take to end a connection once its whole answer has arrived. It
// half-closes the connection right after writing the answer's last byte, in the same step, so
// the end normally arrives with the answer; a server that left the end to its drain timer would
// end it a second later, and every test would still pass, only slower. Half that second: wide
// enough for a loaded machine to schedule the server's thread between its last write and its
// shutdown, short enough to catch the late end.
constexpr int closeAfterAnswerMs = 500;
// How long to wait for the answer itself: a hang guard only, which a working server never meets.
constexpr int answerMs = 20000;

// Whether `received` holds a whole answer: its head and the body its Content-Length announces.
inline bool holdsWholeAnswer(const QByteArray &received)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    for (const QByteArray &line : received.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            return received.size() - (headEnd + 4) >= line.mid(colon + 1).trimmed().toLongLong();
    }
    return false;
}

// The time a connection has left: answerMs (or the given time) from the start until the whole
// answer is there, then closeAfterAnswerMs from the moment it was seen whole.
class AnswerDeadline {
public:
    explicit AnswerDeadline(int answerWithinMs = answerMs) : m_answerMs(answerWithinMs) { m_started.start(); }
    // Given everything received so far; 0 once the server is late.
    int msLeft(const QByteArray &received)
    {
        if (!m_whole.isValid() && holdsWholeAnswer(received))
            m_whole.start();
        const qint64 left = m_whole.isValid() ? closeAfterAnswerMs - m_whole.elapsed() : m_answerMs - m_started.elapsed();
        return int(std::max<qint64>(left, 0));
    }

private:
    int m_answerMs;
    QElapsedTimer m_started;
    QElapsedTimer m_whole;
};

// Reads one connection's answer up to the end of the stream, without ever blocking, so a test
// can go on running the event loop between reads.
class AnswerReader {
public:
    explicit AnswerReader(int fd) : m_fd(fd) {}

    // Takes what has arrived; true once the reading is over: the server ended the connection
    // (an end of stream or a reset), or it is late (see AnswerDeadline).
    bool readSome()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                m_received.append(buffer, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return m_deadline.msLeft(m_received) == 0;
            m_ended = count == 0 || errno == ECONNRESET;
            return true;
        }
    }
    // Milliseconds to wait for more before the server is late.
    int msLeft() { return m_deadline.msLeft(m_received); }
    const QByteArray &received() const { return m_received; }
    // Whether the server ended the connection in time.
    bool ended() const { return m_ended; }

private:
    int m_fd;
    QByteArray m_received;
    AnswerDeadline m_deadline;
    bool m_ended = false;
};

// Blocks until the server ends the connection or is late; the reader tells which.
inline AnswerReader readAnswer(int fd)
{
    AnswerReader reader(fd);
    while (!reader.readSome()) {
        pollfd ready{fd, POLLIN, 0};
        ::poll(&ready, 1, reader.msLeft());
    }
    return reader;
}

} // namespace LoopbackClient
