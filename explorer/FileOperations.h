#pragma once

#include "platform/FilePath.h"

#include <QByteArray>
#include <QString>

// The file-system changes the explorer makes. Each returns an empty text on success and the
// reason otherwise, so a caller can report failures item by item. Paths and names are bytes:
// items whose names are not UTF-8 are copied and made like any other.
namespace FileOperations {

// Where an item called `name` lands in `folder` without replacing anything: the name itself
// when free, else "base (2).ext" ... "base (999).ext"; when all are taken, the name itself
// (copying there then fails, since copies never replace an existing item).
FilePath uniqueDestination(const QByteArray &name, const FilePath &folder);

// Copies the item at `source` (a folder with all its contents, symbolic links as links) to
// `destination`, which must not exist: a copy never merges into or replaces an existing item.
// A folder is never copied into itself or below itself. A copy that fails part-way is removed
// again, so nothing half-copied is left behind.
QString copyItem(const FilePath &source, const FilePath &destination);

// Creates the folder `name` (as typed) in `folder`. Missing intermediate folders (a name with
// "/") are not created.
QString createFolder(const FilePath &folder, const QString &name);

} // namespace FileOperations
