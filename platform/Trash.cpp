#include "platform/Trash.h"

#include <gio/gio.h>

namespace Trash {

QString moveToTrash(const FilePath &path)
{
    if (path.isEmpty())
        return QStringLiteral("No such file or directory");
    GFile *file = g_file_new_for_path(path.c_str());
    GError *error = nullptr;
    const bool ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok)
        return {};
    // GIO's messages name the file in UTF-8 (invalid bytes escaped), so they read as text.
    QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("Unknown error");
    if (error)
        g_error_free(error);
    return message;
}

} // namespace Trash
