#pragma once

#include "git/models/RepoInfo.h"
#include "git/models/Station.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

// The companion wire form of the Git workspace's values: every key always written, in
// member order, dates as whole-second UTC. A station is written by its own encoder, the one
// stations.json uses too (which then sorts the keys).
namespace CompanionJson {

nlohmann::ordered_json text(const QString &value);
nlohmann::ordered_json date(const QDateTime &value);

nlohmann::ordered_json toJson(const WatchedFolder &folder);
nlohmann::ordered_json toJson(const Station &station);
nlohmann::ordered_json toJson(const FileChange &change);
nlohmann::ordered_json toJson(const RepoInfo &repo);

// Compact text; malformed UTF-8 is replaced rather than failing, and any other encoder
// failure gives "{}".
QByteArray dump(const nlohmann::ordered_json &json);

} // namespace CompanionJson
