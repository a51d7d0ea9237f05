#pragma once

#include "database/DBInstance.h"

// A PostgreSQL profile named "Local" for the user postgres, as the views' tests put one in the
// list. The defaults name a server that is not there (port 1), so nothing connects.
inline DBInstance localProfile(const QString &id = QStringLiteral("local"),
                               const QString &host = QStringLiteral("127.0.0.1"), qint64 port = 1,
                               const QString &database = QStringLiteral("postgres"))
{
    DBInstance profile;
    profile.id = id;
    profile.name = QStringLiteral("Local");
    profile.host = host;
    profile.port = port;
    profile.database = database;
    profile.username = QStringLiteral("postgres");
    return profile;
}
