#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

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
