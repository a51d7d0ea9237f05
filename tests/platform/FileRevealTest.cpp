#include "platform/FileReveal.h"

#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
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
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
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
    QProcess m_process;
    QString m_address;
    QStringList m_connections;
};

TEST(FileReveal, AsksTheFileManagerToShowTheFileSelected)
{
    PrivateBus bus;
    if (!bus.isUp())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection manager = bus.connect(QStringLiteral("manager"));
    FakeFileManager fake;
    ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QDBusConnection client = bus.connect(QStringLiteral("client"));
    QStringList fallbacks;
    const QString path = QStringLiteral("/tmp/some folder/last-launch.log");
    FileReveal::reveal(path, client, [&](const QString &folder) { fallbacks += folder; });

    ASSERT_TRUE(waitUntil([&] { return !fake.shown.isEmpty(); }));
    EXPECT_EQ(fake.shown, QStringList{QStringLiteral("file:///tmp/some%20folder/last-launch.log")});
    EXPECT_EQ(fake.startupId, QString());
    EXPECT_TRUE(fallbacks.isEmpty());
}

TEST(FileReveal, OpensTheFolderWhenNoFileManagerAnswers)
{
    PrivateBus bus;
    if (!bus.isUp())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection client = bus.connect(QStringLiteral("lonely"));
    QStringList fallbacks;
    FileReveal::reveal(QStringLiteral("/tmp/logs/last-launch.log"), client,
                       [&](const QString &folder) { fallbacks += folder; });
    ASSERT_TRUE(waitUntil([&] { return !fallbacks.isEmpty(); }));
    EXPECT_EQ(fallbacks, QStringList{QStringLiteral("/tmp/logs")});

    // Without any bus the folder is opened at once.
    fallbacks.clear();
    FileReveal::reveal(QStringLiteral("/tmp/logs/x.log"),
                       QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                     QStringLiteral("nowhere")),
                       [&](const QString &folder) { fallbacks += folder; });
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    EXPECT_EQ(fallbacks, QStringList{QStringLiteral("/tmp/logs")});
}

} // namespace

#include "FileRevealTest.moc"
