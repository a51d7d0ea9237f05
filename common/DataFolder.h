#pragma once

#include <QString>

// The program's own folder ("MirrowdaleNative" under the generic data location, which is
// $XDG_DATA_HOME or ~/.local/share); it holds the launch logs and the JSON documents.
namespace DataFolder {

// The folder's path, read from the environment each time (tests move HOME around).
QString path();
// The path, after creating the folder with its parents; creation failures are ignored.
QString ensure();
// A file inside the folder (the folder is created first).
QString filePath(const QString &fileName);

} // namespace DataFolder
