#pragma once

#include "TempHome.h"
#include "explorer/ExplorerState.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

// Paths show as their bytes when an expectation fails.
inline void PrintTo(const FilePath &path, std::ostream *out)
{
    *out << '"' << path.bytes().toStdString() << '"';
}

// A scratch folder with helpers to lay out files and folders in it.
class ScratchFolder {
public:
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ~ScratchFolder() { removeTree(m_dir.path()); } // names that are not UTF-8 too
    QString path() const { return m_dir.path(); }
    QString at(const QString &relative) const { return m_dir.filePath(relative); }

    QString file(const QString &relative, const QByteArray &bytes = {}) const
    {
        const QString target = at(relative);
        QDir().mkpath(QFileInfo(target).path());
        QFile f(target);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return target;
    }
    QString folder(const QString &relative) const
    {
        const QString target = at(relative);
        QDir().mkpath(target);
        return target;
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

// The desktop services an explorer calls, recorded (as decoded text) instead of carried out.
// The Trash removes the item (so the listing changes as it would) unless `trashError` is set.
struct FakeDesktop {
    QStringList trashed, revealed;
    QList<QUrl> opened;
    QString trashError;

    ExplorerState::Services services()
    {
        ExplorerState::Services services;
        services.trash = [this](const FilePath &path) {
            trashed.append(path.toDisplayString());
            if (!trashError.isEmpty())
                return trashError;
            ::unlink(path.c_str());
            return QString();
        };
        services.reveal = [this](const FilePath &path) { revealed.append(path.toDisplayString()); };
        services.open = [this](const FilePath &path) { opened.append(path.toUrl()); };
        return services;
    }
};

// The details call of a mount that stopped answering: asked about an item whose name begins with
// "dead", it does not come back until released (at the latest when it goes). Calls are counted per name.
class StuckStat {
public:
    ~StuckStat() { release(); }
    ExplorerListing::StatCall call()
    {
        return [this](const char *path, struct stat *st) {
            const QByteArray name = QByteArray(path).mid(QByteArray(path).lastIndexOf('/') + 1);
            {
                std::unique_lock lock(m_mutex);
                ++m_calls[name];
                if (name.startsWith("dead"))
                    m_released.wait(lock, [this] { return m_open; });
            }
            return ::stat(path, st);
        };
    }
    int calls(const QByteArray &name)
    {
        std::lock_guard lock(m_mutex);
        return m_calls.value(name);
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
    QHash<QByteArray, int> m_calls;
};

// Waits until the listing the explorer asked for last is published; false when it never is.
inline bool listed(const ExplorerState &state)
{
    return waitUntil([&] { return !state.isListing(); });
}

// A temporary home, user defaults on a scratch file, a scratch folder and a recording desktop:
// what every explorer test starts from.
class ExplorerTest : public ::testing::Test {
protected:
    ExplorerTest() : defaults(settingsDir.filePath(QStringLiteral("defaults.conf"))) {}

    // The folder an explorer made from now on shows.
    void storeFolder(const QString &folder) { defaults.setValue(ExplorerState::currentPathKey, folder); }

    TempHome home;
    QTemporaryDir settingsDir;
    UserDefaults defaults;
    ScratchFolder dir;
    FakeDesktop desktop;
    ExplorerState::Services services = desktop.services();
};
