#include "companion/CompanionJson.h"

#include "common/IsoDate.h"
#include "common/NativePath.h"

#include <type_traits>

using nlohmann::ordered_json;

namespace CompanionJson {

ordered_json text(const QString &value)
{
    // A path may carry bytes that are not UTF-8 (see NativePath); the client reads them as
    // U+FFFD, as the dashboard shows them (toUtf8 alone would write "?").
    return NativePath::display(value).toStdString();
}

ordered_json date(const QDateTime &value)
{
    return text(IsoDate::format(value));
}

namespace {
// Every element in list order; texts as strings, the workspace's values as objects.
template <typename T>
ordered_json arrayOf(const QList<T> &list)
{
    ordered_json array = ordered_json::array();
    for (const T &item : list) {
        if constexpr (std::is_same_v<T, QString>)
            array.push_back(text(item));
        else
            array.push_back(toJson(item));
    }
    return array;
}
} // namespace

ordered_json toJson(const WatchedFolder &folder)
{
    return folder.toJson();
}

ordered_json toJson(const Station &station)
{
    return station.toJson();
}

ordered_json toJson(const FileChange &change)
{
    ordered_json json = ordered_json::object();
    json["file"] = text(change.file);
    json["status"] = text(change.status);
    return json;
}

ordered_json toJson(const RepoInfo &repo)
{
    ordered_json json = ordered_json::object();
    json["path"] = text(repo.path);
    json["name"] = text(repo.name);
    json["watchedFolder"] = text(repo.watchedFolder);
    json["branch"] = text(repo.branch);
    json["ahead"] = static_cast<std::int64_t>(repo.ahead);
    json["behind"] = static_cast<std::int64_t>(repo.behind);
    json["modified"] = arrayOf(repo.modified);
    json["staged"] = arrayOf(repo.staged);
    json["untracked"] = arrayOf(repo.untracked);
    json["conflicts"] = arrayOf(repo.conflicts);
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
