#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One user-added web page, shown as a tab beside the main tabs.
struct StatusPage {
    QString id;
    QString name;
    QString url;
    bool builtin = false;
    bool enabled = true;   // false: the page holds no live web content
    bool isFlutter = false; // a Flutter page is always on and has no power control

    bool operator==(const StatusPage &) const = default;

    // The object as "status-pages.json" stores it, keys in declaration order.
    nlohmann::ordered_json toJson() const;
    // "id", "name" and "url" must be strings; each flag falls back to its default on its own
    // when missing or not a boolean; other keys are ignored.
    static std::optional<StatusPage> fromJson(const nlohmann::ordered_json &object);
    // The whole list, or nullopt when any entry does not decode.
    static std::optional<QList<StatusPage>> listFromJson(const nlohmann::ordered_json &document);
};

Q_DECLARE_METATYPE(StatusPage)
