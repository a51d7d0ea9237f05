/*
 * Builds {"ok":…} and adds "error" only when it is set, then writes it through CompanionJson's
 * compact dump.
 */
#include "companion/ActionResponse.h"

#include "companion/CompanionJson.h"

QByteArray ActionResponse::encode() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ok"] = ok;
    if (error)
        json["error"] = CompanionJson::text(*error);
    return CompanionJson::dump(json);
}
