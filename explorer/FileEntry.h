#pragma once

#include <QHashFunctions>
#include <QList>
#include <QUrl>

#include "common/TextUtil.h"

// One listed item of the shown folder. The URL is the entry's identity; the list identifies
// rows by it alone, while equality covers all three fields.
struct FileEntry {
    QUrl url;
    bool isDirectory = false;
    qint64 byteSize = 0; // 0 when the size cannot be read; not shown for folders

    QString path() const { return url.toLocalFile(); }
    QString name() const { return TextUtil::lastPathComponent(url.path()); }

    friend bool operator==(const FileEntry &a, const FileEntry &b)
    {
        return a.url == b.url && a.isDirectory == b.isDirectory && a.byteSize == b.byteSize;
    }
    friend bool operator!=(const FileEntry &a, const FileEntry &b) { return !(a == b); }
};

inline size_t qHash(const FileEntry &entry, size_t seed = 0)
{
    return qHashMulti(seed, entry.url, entry.isDirectory, entry.byteSize);
}
