#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// The companion server's small HTTP/1.1 dialect: framing of one request, the request line,
// the token header and the answer bytes. Pure functions, usable on any thread.
namespace HttpProtocol {

// A head that grows past this without its blank line ends the connection unanswered
// (HttpRequestFramer frames a request).
inline constexpr qsizetype maxHeadBytes = 64 * 1024;
// So does an announced body larger than this.
inline constexpr qint64 maxBodyBytes = 1024 * 1024;

// The bytes before the blank line as text: UTF-8, or the empty text when they are not UTF-8.
QString decodeHead(const QByteArray &bytes);

// The value of the first "Content-Length" line; 0 when there is none, it does not parse as a
// decimal integer, it is negative or it overflows.
qint64 announcedBodyLength(const QString &head);

struct RequestLine {
    QString method;
    QString path;
};
// The first two words of the first line; nullopt with fewer than two.
std::optional<RequestLine> requestLine(const QString &head);

// The first "x-station-token:" line (name in any case, starting the line, colon right after
// it) decides; its trimmed value must equal the token exactly. Compared in constant time.
bool isAuthorized(const QString &head, const QString &token);

// Where a complete request goes: the request line first (fewer than two words is a bad
// request), then the token, then method and path compared exactly.
enum class Route { badRequest, unauthorized, health, snapshot, action, notFound };
Route route(const QString &head, const QString &token);

// Equality whose running time depends only on the lengths.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// An answer's bytes, sent as `front` then `tail`. A front can be shared by many answers: the
// snapshot's answer is one front up to its time stamp, and a tail for each second.
struct Answer {
    QByteArray front;
    QByteArray tail;

    Answer() = default;
    Answer(QByteArray bytes) : front(std::move(bytes)) {} // a whole answer in one piece
    Answer(QByteArray f, QByteArray t) : front(std::move(f)), tail(std::move(t)) {}
    qsizetype size() const { return front.size() + tail.size(); }
};

QByteArray reasonPhrase(int status);
// The head of a JSON answer whose body is `bodyLength` bytes, blank line included.
QByteArray jsonHead(int status, qsizetype bodyLength);
QByteArray jsonResponse(int status, const QByteArray &body);
QByteArray textResponse(int status, const QString &text);
// {"error":"<message>"}
QByteArray errorBody(const QString &message);
// {"ok":true}
QByteArray healthBody();

} // namespace HttpProtocol
