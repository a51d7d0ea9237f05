#include "TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The first home made in the process (the test program's own safety net), which outlives the rest.
const TempHome *s_outermost = nullptr;

// A test's home is made inside the program's own: what a component writes to a test's home after
// the test removed it (the web engine writes its cache index while it shuts down) lands there and
// goes with it when the program ends. The program's own is where QTemporaryDir puts its folders.
QString homeTemplate()
{
    if (s_outermost)
        return s_outermost->home() + QStringLiteral("/home-XXXXXX");
    const QString program = QCoreApplication::applicationName();
    return QDir::tempPath() + QLatin1Char('/') + (program.isEmpty() ? QStringLiteral("qt_temp") : program)
        + QStringLiteral("-XXXXXX");
}

} // namespace

TempHome::TempHome() : m_dir(homeTemplate())
{
    if (!s_outermost)
        s_outermost = this;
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

TempHome::~TempHome()
{
    if (s_outermost == this)
        s_outermost = nullptr;
    // Tests leave names that are not UTF-8 here (explorer fixtures, the Trash they fill).
    removeTree(m_dir.path());
}

void removeTree(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}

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
