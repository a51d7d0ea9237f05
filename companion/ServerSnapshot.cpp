#include "companion/ServerSnapshot.h"

#include "companion/CompanionJson.h"

using nlohmann::ordered_json;

QByteArray ServerSnapshot::encode() const
{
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
