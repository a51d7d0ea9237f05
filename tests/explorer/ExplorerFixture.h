#pragma once

#include "TempHome.h"
#include "explorer/ExplorerState.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// A scratch folder with helpers to lay out files and folders in it.
class ScratchFolder {
public:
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

// The desktop services an explorer calls, recorded instead of carried out. The Trash removes
// the item (so the listing changes as it would) unless `trashError` is set.
struct FakeDesktop {
    QStringList trashed, revealed;
    QList<QUrl> opened;
    QString trashError;

    ExplorerState::Services services()
    {
        ExplorerState::Services services;
        services.trash = [this](const QString &path) {
            trashed.append(path);
            if (!trashError.isEmpty())
                return trashError;
            QFile::remove(path);
            return QString();
        };
        services.reveal = [this](const QString &path) { revealed.append(path); };
        services.open = [this](const QUrl &url) { opened.append(url); };
        return services;
    }
};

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
