/*
 * Converts status pages to and from JSON objects. toJson writes all six fields, which fromJson
 * reads back to an equal page; fromJson rejects an object whose string fields are missing or of
 * another type, and listFromJson builds on it.
 */
#include "statuspages/StatusPage.h"

namespace {

std::optional<QString> stringField(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A flag of the wrong type counts as missing: "enabled": "no" gives true.
bool boolField(const nlohmann::ordered_json &object, const char *key, bool fallback)
{
    const auto it = object.find(key);
    return (it != object.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

} // namespace

nlohmann::ordered_json StatusPage::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id.toStdString();
    object["name"] = name.toStdString();
    object["url"] = url.toStdString();
    object["builtin"] = builtin;
    object["enabled"] = enabled;
    object["isFlutter"] = isFlutter;
    return object;
}

std::optional<StatusPage> StatusPage::fromJson(const nlohmann::ordered_json &object)
{
    if (!object.is_object())
        return std::nullopt;
    auto id = stringField(object, "id");
    auto name = stringField(object, "name");
    auto url = stringField(object, "url");
    if (!id || !name || !url)
        return std::nullopt;
    StatusPage page;
    page.id = *id;
    page.name = *name;
    page.url = *url;
    page.builtin = boolField(object, "builtin", false);
    page.enabled = boolField(object, "enabled", true);
    page.isFlutter = boolField(object, "isFlutter", false);
    return page;
}

std::optional<QList<StatusPage>> StatusPage::listFromJson(const nlohmann::ordered_json &document)
{
    if (!document.is_array())
        return std::nullopt;
    QList<StatusPage> pages;
    // All or nothing: one undecodable entry discards the whole list, while an empty array gives an
    // empty list.
    for (const auto &entry : document) {
        auto page = fromJson(entry);
        if (!page)
            return std::nullopt;
        pages.append(*page);
    }
    return pages;
}
