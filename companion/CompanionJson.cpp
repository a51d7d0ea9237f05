#include "companion/CompanionJson.h"

#include "common/IsoDate.h"

using nlohmann::ordered_json;

namespace CompanionJson {

ordered_json text(const QString &value)
{
    // QString always holds UTF-16, so this is valid UTF-8 (lone surrogates become U+FFFD).
    return value.toStdString();
}

ordered_json date(const QDateTime &value)
{
    return text(IsoDate::format(value));
}

ordered_json toJson(const WatchedFolder &folder)
{
    ordered_json json = ordered_json::object();
    json["path"] = text(folder.path);
    json["addedAt"] = date(folder.addedAt);
    return json;
}

ordered_json toJson(const Station &station)
{
    ordered_json folders = ordered_json::array();
    for (const WatchedFolder &folder : station.watchedFolders)
        folders.push_back(toJson(folder));
    ordered_json excluded = ordered_json::array();
    for (const QString &path : station.excludedRepos)
        excluded.push_back(text(path));

    ordered_json json = ordered_json::object();
    json["id"] = text(station.id);
    json["name"] = text(station.name);
    json["order"] = static_cast<std::int64_t>(station.order);
    json["watchedFolders"] = std::move(folders);
    json["excludedRepos"] = std::move(excluded);
    json["concurrency"] = static_cast<std::int64_t>(station.concurrency);
    return json;
}

ordered_json toJson(const FileChange &change)
{
    ordered_json json = ordered_json::object();
    json["file"] = text(change.file);
    json["status"] = text(change.status);
    return json;
}

namespace {
ordered_json changes(const QList<FileChange> &list)
{
    ordered_json array = ordered_json::array();
    for (const FileChange &change : list)
        array.push_back(toJson(change));
    return array;
}

ordered_json texts(const QStringList &list)
{
    ordered_json array = ordered_json::array();
    for (const QString &value : list)
        array.push_back(text(value));
    return array;
}
} // namespace

ordered_json toJson(const RepoInfo &repo)
{
    ordered_json json = ordered_json::object();
    json["path"] = text(repo.path);
    json["name"] = text(repo.name);
    json["watchedFolder"] = text(repo.watchedFolder);
    json["branch"] = text(repo.branch);
    json["ahead"] = static_cast<std::int64_t>(repo.ahead);
    json["behind"] = static_cast<std::int64_t>(repo.behind);
    json["modified"] = changes(repo.modified);
    json["staged"] = changes(repo.staged);
    json["untracked"] = texts(repo.untracked);
    json["conflicts"] = texts(repo.conflicts);
    return json;
}

QByteArray dump(const ordered_json &json)
{
    try {
        const std::string out = json.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
    } catch (const std::exception &) {
        return QByteArrayLiteral("{}");
    }
}

} // namespace CompanionJson
