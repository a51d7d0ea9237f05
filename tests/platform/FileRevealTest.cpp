#include "platform/FileReveal.h"

#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A stand-in file manager on a private session bus, recording what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupId = QStringLiteral("unset");

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startup)
    {
        shown += uris;
        startupId = startup;
    }
};

// A dbus-daemon of our own, so the test never talks to the user's session.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // Its socket in a folder of the test's own, which goes with it (the session default is
        // a socket file in /tmp that a killed daemon leaves behind), and its runtime folder too.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_socketDir.path());
        m_process.setProcessEnvironment(env);
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--address=unix:dir=") + m_socketDir.path(),
                                 QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            return;
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_process.kill();
        m_process.waitForFinished();
    }
    bool isUp() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString &name)
    {
        m_connections += name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_socketDir;
    QProcess m_process;
    QString m_address;
    QStringList m_connections;
};

class FileRevealTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "dbus-daemon is not available";
    }
    FileReveal::FolderOpener recordFallback()
    {
        return [this](const QString &folder) { fallbacks += folder; };
    }

    PrivateBus bus;
    QStringList fallbacks;
};

TEST_F(FileRevealTest, AsksTheFileManagerToShowTheFileSelected)
{
    QDBusConnection manager = bus.connect(QStringLiteral("manager"));
    FakeFileManager fake;
    ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    FileReveal::reveal(FilePath::fromText(QStringLiteral("/tmp/some folder/last-launch.log")),
                       bus.connect(QStringLiteral("client")), recordFallback());

    ASSERT_TRUE(waitUntil([&] { return !fake.shown.isEmpty(); }));
    EXPECT_EQ(fake.shown, QStringList{QStringLiteral("file:///tmp/some%20folder/last-launch.log")});
    EXPECT_EQ(fake.startupId, QString());
    EXPECT_TRUE(fallbacks.isEmpty());
}

TEST_F(FileRevealTest, OpensTheFolderWhenNoFileManagerAnswers)
{
    FileReveal::reveal(FilePath::fromText(QStringLiteral("/tmp/logs/last-launch.log")),
                       bus.connect(QStringLiteral("lonely")), recordFallback());
    ASSERT_TRUE(waitUntil([&] { return !fallbacks.isEmpty(); }));
    EXPECT_EQ(fallbacks, QStringList{QStringLiteral("/tmp/logs")});

    // Without any bus the folder is opened at once.
    fallbacks.clear();
    FileReveal::reveal(FilePath::fromText(QStringLiteral("/tmp/logs/x.log")),
                       QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                     QStringLiteral("nowhere")),
                       recordFallback());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    EXPECT_EQ(fallbacks, QStringList{QStringLiteral("/tmp/logs")});
}

// PATH replaced for one test, so the desktop opener finds only what the test puts there.
class ScopedPath {
public:
    explicit ScopedPath(const QString &path) { m_env.set("PATH", path.toLocal8Bit()); }

private:
    ScopedEnv m_env;
};

TEST(FileRevealDesktop, OpensTheFolderWithXdgOpenAndFailsQuietlyWithoutIt)
{
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("opened"));
    {
        // Without xdg-open: refused at once, nothing runs and nothing waits.
        ScopedPath path(bin.path());
        EXPECT_FALSE(FileReveal::openFolderWithDesktop(QStringLiteral("/tmp/logs")));
    }

    writeShellScript(bin.filePath(QStringLiteral("xdg-open")),
                     "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" " + QFile::encodeName(record));
    {
        ScopedPath path(bin.path() + QStringLiteral(":/usr/bin:/bin"));
        EXPECT_TRUE(FileReveal::openFolderWithDesktop(QStringLiteral("/tmp/my logs")));
    }
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(record); }));
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), QByteArray("/tmp/my logs|"));
}

} // namespace

#include "FileRevealTest.moc"
