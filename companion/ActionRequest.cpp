/*
 * Reads and writes the companion action body as JSON. One table maps each Kind to its wire name in
 * both directions. decode checks the nesting depth first, parses without exceptions, then reads
 * "kind" and three optional text members. Every failure gives one of two fixed texts. encode
 * writes the same members through CompanionJson.
 */
#include "companion/ActionRequest.h"

#include "companion/CompanionJson.h"
#include "common/JsonNesting.h"

#include <array>

using nlohmann::ordered_json;

namespace {

// Both rawValue and kindFromRaw scan this table. A Kind added to the enum without a row here
// encodes as an empty string and never decodes.
constexpr std::array<std::pair<ActionRequest::Kind, const char *>, 10> kKinds{{
    {ActionRequest::Kind::fetchAll, "fetchAll"},
    {ActionRequest::Kind::pullAll, "pullAll"},
    {ActionRequest::Kind::pushAll, "pushAll"},
    {ActionRequest::Kind::fetchRepo, "fetchRepo"},
    {ActionRequest::Kind::pullRepo, "pullRepo"},
    {ActionRequest::Kind::pushRepo, "pushRepo"},
    {ActionRequest::Kind::undoCommit, "undoCommit"},
    {ActionRequest::Kind::commitRepo, "commitRepo"},
    {ActionRequest::Kind::switchStation, "switchStation"},
    {ActionRequest::Kind::refresh, "refresh"},
}};

enum class Member { absent, present, wrongType };

// Optional text members: missing or null is absent; anything but a string fails the request.
Member readOptional(const ordered_json &object, const char *key, std::optional<QString> &out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return Member::absent;
    if (!it->is_string())
        return Member::wrongType;
    out = QString::fromStdString(it->get_ref<const std::string &>());
    return Member::present;
}

} // namespace

QString ActionRequest::rawValue(Kind kind)
{
    for (const auto &[value, raw] : kKinds) {
        if (value == kind)
            return QString::fromLatin1(raw);
    }
    return {};
}

std::optional<ActionRequest::Kind> ActionRequest::kindFromRaw(const QString &raw)
{
    for (const auto &[value, name] : kKinds) {
        if (raw == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

const QString &ActionRequest::missingDataDescription()
{
    // Built on the first call; the returned reference stays valid until the program ends.
    static const QString text = QStringLiteral("The data couldn\u2019t be read because it is missing.");
    return text;
}

const QString &ActionRequest::wrongFormatDescription()
{
    static const QString text =
        QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    return text;
}

std::variant<ActionRequest, ActionRequest::DecodeError> ActionRequest::decode(const QByteArray &body)
{
    const DecodeError wrongFormat{wrongFormatDescription()};
    // A body of up to 1 MiB can nest a few hundred thousand levels: refused from its bytes,
    // before any tree exists that would cost far more than the request or recurse that deep.
    if (!JsonNesting::withinBound(std::string_view(body.constData(), size_t(body.size()))))
        return wrongFormat;
    // With allow_exceptions false, invalid JSON gives a discarded value instead of throwing, so
    // malformed bodies and non-object bodies both end as wrongFormat.
    const ordered_json json = ordered_json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return wrongFormat;

    ActionRequest request;
    const auto kind = json.find("kind");
    // A missing or null kind is reported as missing data. A non-string kind, or a name not in the
    // table (such as "Refresh"), is wrong format.
    if (kind == json.end() || kind->is_null())
        return DecodeError{missingDataDescription()};
    if (!kind->is_string())
        return wrongFormat;
    const auto parsedKind = kindFromRaw(QString::fromStdString(kind->get_ref<const std::string &>()));
    if (!parsedKind)
        return wrongFormat;
    request.kind = *parsedKind;

    // The chain stops at the first member of the wrong type; a null or missing member leaves its
    // field as nullopt.
    if (readOptional(json, "repoPath", request.repoPath) == Member::wrongType
        || readOptional(json, "stationId", request.stationId) == Member::wrongType
        || readOptional(json, "message", request.message) == Member::wrongType)
        return wrongFormat;
    return request;
}

QByteArray ActionRequest::encode() const
{
    // ordered_json keeps insertion order, so "kind" always comes first and the optional members
    // follow in this order.
    ordered_json json = ordered_json::object();
    json["kind"] = CompanionJson::text(rawValue(kind));
    if (repoPath)
        json["repoPath"] = CompanionJson::text(*repoPath);
    if (stationId)
        json["stationId"] = CompanionJson::text(*stationId);
    if (message)
        json["message"] = CompanionJson::text(*message);
    return CompanionJson::dump(json);
}
