#pragma once

#include "database/DBInstance.h"

#include <QFuture>
#include <QString>

#include "TempHome.h"

#include <gtest/gtest.h>

// The throwaway cluster of the database tests: port, socket folder, and a way to run
// set-up SQL as the superuser through psql.
class PgTestServer {
public:
    static PgTestServer &instance();

    bool ready() const { return m_port > 0; }
    int port() const { return m_port; }
    const QString &socketDir() const { return m_socketDir; }
    // The server's log (connection failures are logged there as FATAL lines).
    QString logFile() const { return m_clusterDir + QStringLiteral("/server.log"); }

    // A loopback TCP profile; TLS off unless asked.
    DBInstance profile(const QString &database = QStringLiteral("postgres"),
                       const QString &user = QStringLiteral("postgres"), const QString &sslMode = QStringLiteral("disable"),
                       const QString &password = QString()) const;
    // Runs SQL through psql as the superuser; fails the test on error.
    void psql(const QString &database, const QString &sql) const;
    // A new, empty database with a unique name (tests run in parallel processes).
    QString createDatabase() const;

    void start();
    void stop();

private:
    QString m_infoFile;
    bool m_ownsCluster = false;
    int m_port = 0;
    QString m_socketDir;
    QString m_clusterDir;
};

// Spins the event loop until the future is done (the result is delivered on the main thread).
template <typename T>
T awaitResult(const QFuture<T> &future, int timeoutMs = 20000)
{
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, timeoutMs)) << "request did not finish";
    return future.isFinished() && future.resultCount() > 0 ? future.result() : T();
}

#define REQUIRE_PG()                                                                                   \
    do {                                                                                               \
        if (!PgTestServer::instance().ready())                                                         \
            FAIL() << "the PostgreSQL test cluster is not running";                                    \
    } while (0)
