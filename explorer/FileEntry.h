#pragma once

#include "platform/FilePath.h"

#include <QHashFunctions>
#include <QString>
#include <QUrl>

// One listed item of the shown folder. The path is the entry's identity; the list identifies
// rows by it alone, while equality covers all three fields. The path keeps the name's bytes
// as the folder listed them, so every operation reaches the item whatever its name.
struct FileEntry {
    FilePath path;
    bool isDirectory = false;
    qint64 byteSize = 0; // 0 when the size cannot be read; not shown for folders
    // False while the item's details have not come (a mount that stopped answering): it is a
    // folder or a file by what the folder's read said, and has no size to show.
    bool detailsKnown = true;

    QByteArray name() const { return path.fileName(); }
    // The name as shown: invalid UTF-8 appears as replacement characters.
    QString displayName() const { return path.displayName(); }
    QUrl url() const { return path.toUrl(); }

    friend bool operator==(const FileEntry &a, const FileEntry &b)
    {
        return a.path == b.path && a.isDirectory == b.isDirectory && a.byteSize == b.byteSize
            && a.detailsKnown == b.detailsKnown;
    }
    friend bool operator!=(const FileEntry &a, const FileEntry &b) { return !(a == b); }
};

inline size_t qHash(const FileEntry &entry, size_t seed = 0)
{
    return qHashMulti(seed, entry.path, entry.isDirectory, entry.byteSize);
}
