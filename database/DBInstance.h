#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One saved connection profile. The field order is also the key order of the profile file.
struct DBInstance {
    enum class Engine { postgres, mssql };
    // How a PostgreSQL connection uses TLS; certificates and host names are never verified.
    enum class TlsMode { none, preferred, required };

    QString id;
    QString name;
    Engine engine = Engine::postgres;
    QString host;
    qint64 port = 0;
    QString database;
    QString username;
    QString password;
    QString sslMode;

    bool operator==(const DBInstance &) const = default;

    // Read lower-cased but untrimmed, so " require" is not "require".
    TlsMode tlsMode() const;

    // All engines in the order the form offers them.
    static QList<Engine> allEngines() { return {Engine::postgres, Engine::mssql}; }
    static QString rawValue(Engine engine);
    static std::optional<Engine> engineFromRawValue(const QString &raw);
    static QString displayName(Engine engine);
    static qint64 defaultPort(Engine engine);

    // The nine keys in field order.
    nlohmann::ordered_json toJson() const;
    // nullopt unless all nine keys are present with their exact types.
    static std::optional<DBInstance> fromJson(const nlohmann::ordered_json &json);
};

// Feeds the nine fields in field order, the engine through its raw value.
size_t qHash(const DBInstance &instance, size_t seed = 0);

// A new profile identifier: milliseconds since 1970 in base 36 plus eight random base-36 digits.
QString makeInstanceId();

Q_DECLARE_METATYPE(DBInstance)
