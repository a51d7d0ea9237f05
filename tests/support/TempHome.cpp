#include "TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

TempHome::TempHome()
{
    QDir(m_dir.path()).mkpath(QStringLiteral(".local/share"));
    QDir(m_dir.path()).mkpath(QStringLiteral(".config"));
    QDir(m_dir.path()).mkpath(QStringLiteral(".cache"));
    // The cache too: a session that sets XDG_CACHE_HOME would otherwise have the web engine's
    // profile, the GL shader cache and Qt's own caches written into the real user's folder.
    m_env.set("HOME", m_dir.path().toUtf8())
        .set("XDG_DATA_HOME", dataHome().toUtf8())
        .set("XDG_CONFIG_HOME", configHome().toUtf8())
        .set("XDG_CACHE_HOME", cacheHome().toUtf8());
}

TempHome::~TempHome() = default;

QString TempHome::dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }
QString TempHome::configHome() const { return m_dir.path() + QStringLiteral("/.config"); }
QString TempHome::cacheHome() const { return m_dir.path() + QStringLiteral("/.cache"); }
QString TempHome::dataFolder() const { return dataHome() + QStringLiteral("/MirrowdaleNative"); }

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
           && file.flush();
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QString writeShellScript(const QString &path, const QByteArray &body)
{
    EXPECT_TRUE(writeFileBytes(path, "#!/bin/sh\n" + body + "\n")) << path.toStdString();
    EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return path;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

bool finishPendingWork(int timerIntervalMs)
{
    // Coarse timers may fire up to 5% late; this one, precise, comes after them all.
    QTimer sentinel;
    sentinel.setSingleShot(true);
    sentinel.setTimerType(Qt::PreciseTimer);
    bool fired = false;
    QObject::connect(&sentinel, &QTimer::timeout, [&fired] { fired = true; });
    sentinel.start(timerIntervalMs + timerIntervalMs / 10 + 1);
    const bool done = waitUntil([&fired] { return fired; }, 2 * timerIntervalMs + 30000);
    QCoreApplication::sendPostedEvents(); // and what those timers posted
    return done;
}
