#pragma once

#include "database/DBInstance.h"

// A profile with every field set; the database is "shop" and the SSL mode "prefer".
inline DBInstance profileOf(DBInstance::Engine engine, const QString &id, const QString &name, const QString &host,
                            qint64 port, const QString &username, const QString &password)
{
    DBInstance p;
    p.id = id;
    p.name = name;
    p.engine = engine;
    p.host = host;
    p.port = port;
    p.database = QStringLiteral("shop");
    p.username = username;
    p.password = password;
    p.sslMode = QStringLiteral("prefer");
    return p;
}

// A SQL Server profile with every field the tool's arguments read.
inline DBInstance mssqlProfile()
{
    return profileOf(DBInstance::Engine::mssql, QStringLiteral("m1"), QStringLiteral("SQL"), QStringLiteral("db01"), 1433,
                     QStringLiteral("sa"), QStringLiteral("Pa ss'word"));
}
