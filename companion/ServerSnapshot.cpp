/*
 * Turns a snapshot into one JSON object with its keys in a fixed order, and decides whether two
 * snapshots show the same thing. showsSameAs compares the top-level fields encode writes except
 * generatedAt, so snapshots taken at different times can still count as the same.
 */
#include "companion/ServerSnapshot.h"

#include "companion/CompanionJson.h"

#include <algorithm>

using nlohmann::ordered_json;

QByteArray ServerSnapshot::encode() const
{
    // Any std::exception while building or dumping the JSON yields "{}" instead of leaving encode.
    try {
        ordered_json stationList = ordered_json::array();
        for (const Station &station : stations)
            stationList.push_back(CompanionJson::toJson(station));
        ordered_json repoList = ordered_json::array();
        for (const RepoInfo &repo : repos)
            repoList.push_back(CompanionJson::toJson(repo));

        ordered_json json = ordered_json::object();
        json["stations"] = std::move(stationList);
        json["activeStationId"] = CompanionJson::text(activeStationId);
        json["repos"] = std::move(repoList);
        json["loading"] = loading;
        json["hostname"] = CompanionJson::text(hostname);
        json["version"] = CompanionJson::text(version);
        json["generatedAt"] = CompanionJson::date(generatedAt);
        return CompanionJson::dump(json);
    } catch (const std::exception &) {
        return QByteArrayLiteral("{}");
    }
}

namespace {

// Exact: a change's own equality takes two spellings of one letter for the same text.
bool sameChanges(const QList<FileChange> &a, const QList<FileChange> &b)
{
    // The four-iterator std::equal also returns false when the lists differ in length.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FileChange &x, const FileChange &y) {
        return x.file == y.file && x.status == y.status;
    });
}

bool sameRepo(const RepoInfo &a, const RepoInfo &b)
{
    return a.path == b.path && a.name == b.name && a.watchedFolder == b.watchedFolder && a.branch == b.branch
        && a.ahead == b.ahead && a.behind == b.behind && sameChanges(a.modified, b.modified)
        && sameChanges(a.staged, b.staged) && a.untracked == b.untracked && a.conflicts == b.conflicts;
}

} // namespace

bool ServerSnapshot::showsSameAs(const ServerSnapshot &other) const
{
    // Lists sharing one block of data, as an undetached copy does, count as equal without looking
    // at any repo; otherwise the sizes are compared first, then each repo field by field.
    const bool sameRepos = repos.size() == other.repos.size()
        && (repos.constData() == other.repos.constData()
            || std::equal(repos.begin(), repos.end(), other.repos.begin(), sameRepo));
    // A station's own equality is exact: its texts by QString, its dates by the instant, which
    // is all their whole-second UTC form shows.
    return sameRepos && loading == other.loading && activeStationId == other.activeStationId
        && hostname == other.hostname && version == other.version && stations == other.stations;
}
