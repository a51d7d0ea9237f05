#include "platform/Trash.h"

#include <QFile>

#include <gio/gio.h>

namespace Trash {

QString moveToTrash(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("No such file or directory");
    const QByteArray local = QFile::encodeName(path);
    GFile *file = g_file_new_for_path(local.constData());
    GError *error = nullptr;
    const bool ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok)
        return {};
    QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("Unknown error");
    if (error)
        g_error_free(error);
    return message;
}

} // namespace Trash
