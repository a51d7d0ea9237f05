#pragma once

#include "platform/FilePath.h"

#include <QString>

// Moves items to the user's Trash through GIO, which follows the freedesktop trash layout
// (the home trash, or a volume's own .Trash-<uid> where the item lies on another volume).
// An item that cannot be trashed is left where it is: GIO never falls back to deleting it.
namespace Trash {

// Empty on success, otherwise the reason the item was not moved. The path's bytes go to GIO
// unchanged, so names that are not UTF-8 are trashed like any other.
QString moveToTrash(const FilePath &path);

} // namespace Trash
