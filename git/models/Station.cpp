/*
 * Converts the stations document to and from JSON and hashes stations. Writing emits every member,
 * with texts passed through NativePath's display form. Reading is strict about the document's
 * shape and about each station's id, name and order, returning nullopt when they are wrong. It is
 * lenient about watched folders and excluded repositories: it drops bad entries and sets lossy, so
 * the caller knows a save would lose data. Concurrency is normalised both in the constructor and
 * when decoding.
 */
#include "git/models/Station.h"

#include "common/Identifier.h"
#include "common/IsoDate.h"
#include "common/NativePath.h"

#include <QRegularExpression>

#include <limits>

using json = nlohmann::ordered_json;

// Normalising here means a station built with a concurrency of 3 ends up with 5.
Station::Station(QString id_, QString name_, qint64 order_, QList<WatchedFolder> watchedFolders_,
                 QStringList excludedRepos_, qint64 concurrency_)
    : id(std::move(id_)),
      name(std::move(name_)),
      order(order_),
      watchedFolders(std::move(watchedFolders_)),
      excludedRepos(std::move(excludedRepos_)),
      concurrency(normalizedConcurrency(concurrency_))
{
}

QString makeStationId()
{
    return Identifier::make();
}

size_t qHash(const WatchedFolder &folder, size_t seed) noexcept
{
    return qHashMulti(seed, folder.path, folder.addedAt);
}

// Covers the same members as the defaulted operator==. Each list's size is mixed in before its
// elements so the boundary between the two lists counts, and folders are mixed by the same two
// fields as qHash(WatchedFolder).
size_t qHash(const Station &station, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, station.id, station.name, station.order, station.watchedFolders.size());
    for (const WatchedFolder &folder : station.watchedFolders)
        h = qHashMulti(h, folder.path, folder.addedAt);
    h = qHashMulti(h, station.excludedRepos.size());
    for (const QString &path : station.excludedRepos)
        h = qHashMulti(h, path);
    return qHashMulti(h, station.concurrency);
}

namespace {

// A path may carry bytes that are not UTF-8 (see NativePath); JSON text cannot, so they are
// written as U+FFFD (toUtf8 alone would write "?").
std::string utf8(const QString &text)
{
    return NativePath::display(text).toStdString();
}

QString text(const json &value)
{
    // nlohmann's get<std::string> throws on a non-string, so every caller checks is_string first.
    return QString::fromStdString(value.get<std::string>());
}

// Integers only: 5.0 or "5" is not an integer, and an unsigned value beyond the signed
// range cannot be kept without changing it.
std::optional<qint64> integer(const json &value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// Null only when the key is absent; a key present with a JSON null yields a pointer to that null
// value.
const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The written form (whole seconds, Z); fractions and numeric offsets are accepted too since
// they are unambiguous, but a bare date or a time without a zone is not.
std::optional<QDateTime> parseDate(const json &value)
{
    if (!value.is_string())
        return std::nullopt;
    // Compiled once and then reused. It checks only the shape: a fractional seconds part and a
    // "+02:00" style offset pass, while a bare date fails. The final value comes from
    // IsoDate::parse.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    const QString s = text(value);
    if (!form.match(s).hasMatch())
        return std::nullopt;
    return IsoDate::parse(s);
}

} // namespace

json WatchedFolder::toJson() const
{
    json object = json::object();
    object["path"] = utf8(path);
    object["addedAt"] = utf8(IsoDate::format(addedAt));
    return object;
}

json Station::toJson() const
{
    json folders = json::array();
    for (const WatchedFolder &folder : watchedFolders)
        folders.push_back(folder.toJson());
    json excluded = json::array();
    for (const QString &path : excludedRepos)
        excluded.push_back(utf8(path));
    json object = json::object();
    object["id"] = utf8(id);
    object["name"] = utf8(name);
    // Order and concurrency are written as JSON integers, which integer() reads back unchanged.
    object["order"] = order;
    object["watchedFolders"] = std::move(folders);
    object["excludedRepos"] = std::move(excluded);
    object["concurrency"] = concurrency;
    return object;
}

json StationsData::toJson() const
{
    json stationList = json::array();
    for (const Station &station : stations)
        stationList.push_back(station.toJson());
    return json{{"activeStationId", utf8(activeStationId)}, {"stations", std::move(stationList)}, {"version", version}};
}

std::optional<DecodedStationsData> StationsData::fromJson(const json &document)
{
    if (!document.is_object())
        return std::nullopt;
    const json *version = member(document, "version");
    const json *stations = member(document, "stations");
    const json *active = member(document, "activeStationId");
    // activeStationId only has to be a string; it is not checked against the ids of the stations
    // read.
    if (!version || !stations || !active || !stations->is_array() || !active->is_string())
        return std::nullopt;
    // The version must be an integer, but any integer is accepted and kept.
    const auto versionValue = integer(*version);
    if (!versionValue)
        return std::nullopt;

    DecodedStationsData decoded;
    decoded.data.version = *versionValue;
    decoded.data.activeStationId = text(*active);
    for (const json &entry : *stations) {
        // A non-object station entry rejects the whole document, unlike a bad folder entry, which
        // is only skipped.
        if (!entry.is_object())
            return std::nullopt;
        const json *id = member(entry, "id");
        const json *name = member(entry, "name");
        const json *order = member(entry, "order");
        if (!id || !name || !order || !id->is_string() || !name->is_string())
            return std::nullopt;
        const auto orderValue = integer(*order);
        if (!orderValue)
            return std::nullopt;

        Station station;
        station.id = text(*id);
        station.name = text(*name);
        station.order = *orderValue;

        // An absent or null list means no folders and is not lossy; a value that is neither null
        // nor an array marks the result lossy.
        if (const json *folders = member(entry, "watchedFolders"); folders && !folders->is_null()) {
            if (!folders->is_array()) {
                decoded.lossy = true;
            } else {
                for (const json &folder : *folders) {
                    const json *path = folder.is_object() ? member(folder, "path") : nullptr;
                    const json *addedAt = folder.is_object() ? member(folder, "addedAt") : nullptr;
                    const auto date = addedAt ? parseDate(*addedAt) : std::nullopt;
                    // A folder without a string path or a parseable date is skipped and marks the
                    // result lossy; the remaining folders keep their order.
                    if (!path || !path->is_string() || !date) {
                        decoded.lossy = true;
                        continue;
                    }
                    station.watchedFolders.append(WatchedFolder{text(*path), *date});
                }
            }
        }

        // Same rules as the folders: absent or null is fine, a non-array or a non-string entry
        // marks the result lossy.
        if (const json *excluded = member(entry, "excludedRepos"); excluded && !excluded->is_null()) {
            if (!excluded->is_array()) {
                decoded.lossy = true;
            } else {
                for (const json &path : *excluded) {
                    if (!path.is_string()) {
                        decoded.lossy = true;
                        continue;
                    }
                    station.excludedRepos.append(text(path));
                }
            }
        }

        const json *concurrency = member(entry, "concurrency");
        // A missing or non-integer concurrency becomes 5, and an integer such as 3 is normalised
        // to 5; neither case marks the result lossy.
        const auto concurrencyValue = concurrency ? integer(*concurrency) : std::nullopt;
        station.concurrency = Station::normalizedConcurrency(concurrencyValue.value_or(5));

        decoded.data.stations.append(std::move(station));
    }
    return decoded;
}
