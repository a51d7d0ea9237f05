#pragma once

#include "platform/FilePath.h"

#include <QDBusConnection>
#include <QString>

#include <functional>

// Shows a file selected in the user's file manager through the freedesktop
// org.freedesktop.FileManager1.ShowItems call; when no file manager answers on the session
// bus, the containing folder is opened instead. Asynchronous: a file manager that has to be
// started by D-Bus activation does not block the caller.
namespace FileReveal {

// Gets the folder as its path when that is UTF-8 text, else as its file URL (which names the
// folder's bytes exactly); both are what a desktop opener takes.
using FolderOpener = std::function<void(const QString &folder)>;

// Opens a folder with the desktop's default handler (xdg-open), detached, so a handler that
// stays open never holds us up. False when xdg-open could not be started (not installed):
// then nothing happens.
bool openFolderWithDesktop(const QString &folder);

void reveal(const FilePath &path);
// The same on a given bus with a given fallback (tests).
void reveal(const FilePath &path, const QDBusConnection &bus, const FolderOpener &openFolder);

} // namespace FileReveal
