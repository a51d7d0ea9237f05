/*
 * Keeps one process-wide handle on a throwaway PostgreSQL cluster, started by a gtest global
 * environment before the first test and stopped after the last. start reuses the cluster described
 * by the info file named in the environment when that file exists; otherwise it runs the cluster
 * script to make one and records that it owns it. In both cases it reads port, socket folder and
 * cluster folder from the file's KEY=value lines. profile, psql and createDatabase all rely on
 * those values, so start must have run first.
 */
#include "PgTestServer.h"

#include "common/Identifier.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Starts the cluster for a test binary run by hand; under ctest the fixture has started it.
class PgEnvironment : public ::testing::Environment {
public:
    void SetUp() override { PgTestServer::instance().start(); }
    void TearDown() override { PgTestServer::instance().stop(); }
};

// Registering during static initialisation is what makes gtest run SetUp before any test and
// TearDown after all of them; the pointer is kept only so that the call happens.
const auto *const registered = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

QString runScript(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(CORVENMOOR_PG_CLUSTER_SCRIPT)} + args);
    // Waits up to two minutes. The script's stderr goes straight to the test's stderr, so its
    // failures show in the test log.
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

PgTestServer &PgTestServer::instance()
{
    static PgTestServer server;
    return server;
}

void PgTestServer::start()
{
    m_infoFile = qEnvironmentVariable("CORVENMOOR_PG_INFO");
    if (m_infoFile.isEmpty() || !QFile::exists(m_infoFile)) {
        m_infoFile = QDir::tempPath() + QStringLiteral("/corvenmoor-pg-") + Identifier::make() + QStringLiteral(".info");
        runScript({QStringLiteral("start"), m_infoFile});
        m_ownsCluster = true;
    }
    QFile f(m_infoFile);
    // If the info file cannot be read, the fields keep their values, so on a first start m_port
    // stays 0 and ready() reports false.
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Lines without '=' are skipped, such as the empty piece after the last newline. Only the
        // first '=' splits a line, and unknown keys are ignored; "PGTEST_PORT=5433", for example,
        // sets m_port to 5433.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (key == "PGTEST_PORT")
            m_port = value.toInt();
        else if (key == "PGTEST_SOCKET")
            m_socketDir = QString::fromUtf8(value);
        else if (key == "PGTEST_DIR")
            m_clusterDir = QString::fromUtf8(value);
    }
}

void PgTestServer::stop()
{
    // Only a cluster this process started is stopped. One reused through the environment is left
    // to whoever started it.
    if (m_ownsCluster)
        runScript({QStringLiteral("stop"), m_infoFile});
    m_ownsCluster = false;
    m_port = 0;
}

DBInstance PgTestServer::profile(const QString &database, const QString &user, const QString &sslMode,
                                 const QString &password) const
{
    DBInstance p;
    p.id = Identifier::make();
    p.name = QStringLiteral("test");
    p.engine = DBInstance::Engine::postgres;
    p.host = QStringLiteral("127.0.0.1");
    p.port = m_port;
    p.database = database;
    p.username = user;
    p.password = password;
    p.sslMode = sslMode;
    return p;
}

void PgTestServer::psql(const QString &database, const QString &sql) const
{
    QProcess p;
    // Passing the socket folder to -h connects over the Unix socket. ON_ERROR_STOP turns any
    // failing statement into a nonzero exit code.
    p.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
            {QStringLiteral("-h"), m_socketDir, QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
             QStringLiteral("postgres"), QStringLiteral("-d"), database, QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"), QStringLiteral("-c"), sql});
    ASSERT_TRUE(p.waitForFinished(60000));
    // A failed ASSERT returns from psql only, not from the calling test, but it still marks that
    // test as failed.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QString PgTestServer::createDatabase() const
{
    const QString name = QStringLiteral("t_") + Identifier::make();
    // The name is quoted so the server uses it exactly as written.
    psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    return name;
}
