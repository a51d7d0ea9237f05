/*
 * Converts a connection profile to and from the JSON object of the profile file, maps each engine
 * to its stored word, its label and its default port, and reads the TLS mode out of the free-text
 * sslMode. fromJson accepts the shape toJson writes: nine keys, eight of them strings and the port
 * an integer, with the engine as one of the two words rawValue gives.
 */
#include "database/DBInstance.h"

#include "common/Identifier.h"

#include <QHashFunctions>

DBInstance::TlsMode DBInstance::tlsMode() const
{
    // Every accepted word is ASCII, so ASCII lower-casing decides the same as Unicode would.
    const QString mode = sslMode.toLower();
    if (mode == QLatin1String("disable") || mode == QLatin1String("off") || mode == QLatin1String("no"))
        return TlsMode::none;
    if (mode == QLatin1String("require") || mode == QLatin1String("on") || mode == QLatin1String("yes"))
        return TlsMode::required;
    // Everything else lands here, including the empty text and words such as "prefer" or "allow".
    return TlsMode::preferred;
}

QString DBInstance::rawValue(Engine engine)
{
    return engine == Engine::postgres ? QStringLiteral("postgres") : QStringLiteral("mssql");
}

// Case-sensitive: "Postgres" or " mssql" give nullopt, and fromJson then refuses the whole
// profile.
std::optional<DBInstance::Engine> DBInstance::engineFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("postgres"))
        return Engine::postgres;
    if (raw == QLatin1String("mssql"))
        return Engine::mssql;
    return std::nullopt;
}

QString DBInstance::displayName(Engine engine)
{
    return engine == Engine::postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQL Server");
}

qint64 DBInstance::defaultPort(Engine engine)
{
    return engine == Engine::postgres ? 5432 : 1433;
}

// ordered_json keeps insertion order, so the keys come out in the order they are set below. The
// port goes out as a signed integer, which fromJson's integer check accepts.
nlohmann::ordered_json DBInstance::toJson() const
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["engine"] = rawValue(engine).toStdString();
    j["host"] = host.toStdString();
    j["port"] = static_cast<int64_t>(port);
    j["database"] = database.toStdString();
    j["username"] = username.toStdString();
    j["password"] = password.toStdString();
    j["sslMode"] = sslMode.toStdString();
    return j;
}

std::optional<DBInstance> DBInstance::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return std::nullopt;
    auto text = [&](const char *key) -> std::optional<QString> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    // Filled only after every check has passed; any missing or mistyped key returns nullopt first,
    // and keys beyond the nine are ignored.
    DBInstance p;
    const auto id = text("id"), name = text("name"), engine = text("engine"), host = text("host"),
               database = text("database"), username = text("username"), password = text("password"),
               sslMode = text("sslMode");
    if (!id || !name || !engine || !host || !database || !username || !password || !sslMode)
        return std::nullopt;
    const auto kind = engineFromRawValue(*engine);
    // 5432.0 and 1e3 are floating-point numbers to the parser, not integers: refused.
    const auto port = json.find("port");
    if (!kind || port == json.end() || !port->is_number_integer())
        return std::nullopt;
    // Non-negative numbers are held as unsigned. One above INT64_MAX, such as 9223372036854775808,
    // cannot be read as int64_t below, so it is refused.
    if (port->is_number_unsigned() && port->get<uint64_t>() > uint64_t(INT64_MAX))
        return std::nullopt;
    p.id = *id;
    p.name = *name;
    p.engine = *kind;
    p.host = *host;
    p.port = port->get<int64_t>();
    p.database = *database;
    p.username = *username;
    p.password = *password;
    p.sslMode = *sslMode;
    return p;
}

// Covers the same nine fields that the defaulted operator== compares, so equal profiles hash
// alike.
size_t qHash(const DBInstance &p, size_t seed)
{
    return qHashMulti(seed, p.id, p.name, DBInstance::rawValue(p.engine), p.host, p.port, p.database, p.username,
                      p.password, p.sslMode);
}

QString makeInstanceId()
{
    return Identifier::make();
}
