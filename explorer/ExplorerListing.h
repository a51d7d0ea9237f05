#pragma once

#include "explorer/FileEntry.h"

#include "platform/FilePath.h"

#include <QList>
#include <QString>

#include <functional>

struct stat;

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
// nowhere is a file of size 0. Names keep their bytes, valid UTF-8 or not.
Result list(const FilePath &folder);

// The two halves of `list`, for a reader that must not wait on one item's details: the names,
// unsorted, each a folder or a file by what the folder's read says and without details yet;
// then one entry's details, read through `stat` (the system's `stat` when null).
Result readNames(const FilePath &folder);
using StatCall = std::function<int(const char *path, struct stat *st)>;
void readDetails(FileEntry &entry, const StatCall &stat = {});

// Stable sort, folders first, then names compared case-insensitively in the current locale.
void sortEntries(QList<FileEntry> &entries);

// The parent of `path`, or empty when there is none to go to (the root, or an empty path).
FilePath parentPath(const FilePath &path);
bool isAtRoot(const FilePath &path);
// "~" for the home folder itself, "~/..." below it, any other path unchanged; decoded for
// display.
QString displayPath(const FilePath &path, const FilePath &home);
// The symbol name for a file entry, chosen by its lower-cased extension.
QString iconName(const FileEntry &entry);
// The byte count as the desktop shows file sizes (decimal units).
QString sizeText(qint64 bytes);

} // namespace ExplorerListing
