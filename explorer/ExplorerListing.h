#pragma once

#include "explorer/FileEntry.h"

#include <QList>
#include <QString>

// Reading one folder and the texts the explorer derives from paths and entries.
namespace ExplorerListing {

struct Result {
    QList<FileEntry> entries; // sorted, folders first
    QString error;            // the reason the folder could not be read; empty on success
    bool ok() const { return error.isEmpty(); }
};

// The folder's immediate items without hidden ones (names starting with "."), folders first,
// then by name in the current locale, case-insensitively; equal names keep the order the
// folder returned them in. A symbolic link counts as what it points to; a link that points
// nowhere is a file of size 0.
Result list(const QString &folderPath);

// Stable sort, folders first, then names compared case-insensitively in the current locale.
void sortEntries(QList<FileEntry> &entries);

// The parent of `path`, or empty when there is none to go to (the root, or an empty path).
QString parentPath(const QString &path);
bool isAtRoot(const QString &path);
// "~" for the home folder itself, "~/..." below it, any other path unchanged.
QString displayPath(const QString &path, const QString &home);
// The symbol name for a file entry, chosen by its lower-cased extension.
QString iconName(const FileEntry &entry);
// The byte count as the desktop shows file sizes (decimal units).
QString sizeText(qint64 bytes);

} // namespace ExplorerListing
