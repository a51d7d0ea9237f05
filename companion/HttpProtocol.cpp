/*
 * Parses the head of one request and builds the bytes of its answer. decodeHead turns the raw head
 * into text, and route checks the request line, then the token through isAuthorized and
 * constantTimeEquals, then method and path; announcedBodyLength tells how much body follows. On
 * the answer side, head writes the status line and fixed headers, which response completes with a
 * body, while jsonHead leaves the body to be sent as a separate piece. Nothing keeps state between
 * calls.
 */
#include "companion/HttpProtocol.h"

#include "companion/CompanionJson.h"

#include <QStringDecoder>
#include <QStringList>

#include <charconv>

namespace HttpProtocol {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// Header values are trimmed of spaces and tabs only.
QString trimmed(QStringView text)
{
    // Narrows a view and copies once: " \t5 " moves begin to 2 and end to 3, giving "5".
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

std::optional<qint64> parseDecimal(const QString &text)
{
    std::string digits = text.toStdString();
    // from_chars takes a leading '-' but not '+'.
    if (!digits.empty() && digits.front() == '+')
        digits.erase(0, 1);
    // After one '+' is dropped, a second one ("++5") or nothing left refuses the text; "+12" gives
    // 12, and "-3" parses to -3 for the caller to refuse.
    if (digits.empty() || digits.front() == '+')
        return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing characters ("12x") or a value beyond qint64 make from_chars fail or stop early, so
    // the text is refused.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

QString decodeHead(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Invalid UTF-8 gives the empty text, which requestLine finds wordless, so route answers
    // badRequest.
    return decoder.hasError() ? QString() : text;
}

qint64 announcedBodyLength(const QString &head)
{
    const QStringList lines = head.split(kLineBreak);
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // A line with an empty name or empty value is skipped, so a later Content-Length line can
        // still decide; a matching line with a value ends the search whatever that value holds.
        if (colon <= 0 || colon == line.size() - 1)
            continue;
        if (trimmed(QStringView(line).left(colon)).toLower() != QLatin1String("content-length"))
            continue;
        const std::optional<qint64> value = parseDecimal(trimmed(QStringView(line).mid(colon + 1)));
        // Negative, malformed and overflowing values all read as no body.
        return value && *value > 0 ? *value : 0;
    }
    return 0;
}

std::optional<RequestLine> requestLine(const QString &head)
{
    const qsizetype end = head.indexOf(kLineBreak);
    const QString first = end < 0 ? head : head.left(end);
    // Only spaces separate words, and runs of them count as one; the third word, the version, is
    // not checked.
    const QStringList words = first.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return std::nullopt;
    return RequestLine{words[0], words[1]};
}

bool isAuthorized(const QString &head, const QString &token)
{
    static const QString name = QStringLiteral("x-station-token:");
    const QStringList lines = head.split(kLineBreak);
    for (const QString &line : lines) {
        if (!line.toLower().startsWith(name))
            continue;
        // Only the first token line counts, whatever follows it.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString value = trimmed(QStringView(line).mid(colon + 1));
        // An empty configured token authorises nobody, whatever the request carries.
        if (value.isEmpty() || token.isEmpty())
            return false;
        return constantTimeEquals(value.toUtf8(), token.toUtf8());
    }
    return false;
}

Route route(const QString &head, const QString &token)
{
    const auto line = requestLine(head);
    if (!line)
        return Route::badRequest;
    // The token is checked before the path, so without it even "/health" and unknown paths answer
    // 401, and a 404 is only ever given to a caller holding the token.
    if (!isAuthorized(head, token))
        return Route::unauthorized;
    if (line->method == QLatin1String("GET") && line->path == QLatin1String("/health"))
        return Route::health;
    if (line->method == QLatin1String("GET") && line->path == QLatin1String("/snapshot"))
        return Route::snapshot;
    if (line->method == QLatin1String("POST") && line->path == QLatin1String("/action"))
        return Route::action;
    return Route::notFound;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    const qsizetype length = std::max(a.size(), b.size());
    // Unequal lengths start the difference at 1, so "ab" and "ab\0" differ even though the shorter
    // one is padded with zeros; every byte pair up to the longer length is still XORed.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 404: return QByteArrayLiteral("Not Found");
    case 503: return QByteArrayLiteral("Service Unavailable");
    default: return QByteArrayLiteral("Status");
    }
}

namespace {
QByteArray head(int status, const char *contentType, qsizetype bodyLength, qsizetype reserve)
{
    QByteArray out;
    out.reserve(reserve + 128);
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += QByteArray("Content-Type: ") + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    // Every answer closes the connection, one request per connection.
    out += "Connection: close\r\n\r\n";
    return out;
}

QByteArray response(int status, const char *contentType, const QByteArray &body)
{
    QByteArray out = head(status, contentType, body.size(), body.size());
    out += body;
    return out;
}

constexpr char kJson[] = "application/json; charset=utf-8";
} // namespace

QByteArray jsonHead(int status, qsizetype bodyLength)
{
    // The body is not appended here, so no room is reserved for it; Content-Length still announces
    // bodyLength.
    return head(status, kJson, bodyLength, 0);
}

QByteArray jsonResponse(int status, const QByteArray &body)
{
    return response(status, kJson, body);
}

QByteArray textResponse(int status, const QString &text)
{
    return response(status, "text/plain; charset=utf-8", text.toUtf8());
}

QByteArray errorBody(const QString &message)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["error"] = CompanionJson::text(message);
    return CompanionJson::dump(json);
}

QByteArray healthBody()
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ok"] = true;
    return CompanionJson::dump(json);
}

} // namespace HttpProtocol
