#pragma once

#include "companion/HttpProtocol.h"

#include <QByteArray>
#include <QString>

#include <utility>

// Frames the one request of a connection as its bytes arrive, going on each time from where the
// previous bytes left it: every byte is looked at once on its way to the blank line, the head is
// decoded and routed once, and the body is then only counted. Only a request routed to
// "/action" keeps its body (up to the announced length; later bytes are ignored); every other
// route needs none, so its body is dropped as it comes.
class HttpRequestFramer {
public:
    enum class Status { incomplete, complete, tooLarge };

    // `token`: the token the request must carry (see HttpProtocol::route).
    explicit HttpRequestFramer(QString token) : m_token(std::move(token)) {}

    // The next bytes the client sent. Once complete or too large, further bytes change nothing.
    Status take(const char *bytes, qsizetype size);

    Status status() const { return m_status; }
    // Complete requests only.
    HttpProtocol::Route route() const { return m_route; }
    // The head as UTF-8 text (empty when it is not valid UTF-8), once the blank line is in.
    const QString &head() const { return m_head; }
    // The body of a complete "/action" request; empty for every other route.
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }
    // Body bytes still to come that nothing will read: the caller may drop them unseen and
    // tell skip() how many went.
    qint64 bodyToDrop() const { return m_headDone && !m_keepBody && m_status == Status::incomplete ? m_bodyLeft : 0; }
    Status skip(qint64 size);
    // Bytes kept for the request so far (the head until its end is in, then the body).
    qsizetype bytesHeld() const { return m_headBytes.capacity() + m_body.capacity(); }

private:
    Status headEnded(qsizetype headSize);
    void takeBody(const char *bytes, qsizetype size);

    QString m_token;
    Status m_status = Status::incomplete;
    // Until the blank line is in: the bytes so far, and how much of "\r\n\r\n" ends them.
    QByteArray m_headBytes;
    int m_blankMatched = 0;
    bool m_headDone = false;
    QString m_head;
    HttpProtocol::Route m_route = HttpProtocol::Route::badRequest;
    bool m_keepBody = false;
    qint64 m_bodyLeft = 0;
    QByteArray m_body;
};
