#include "platform/Trash.h"

#include <gio/gio.h>

#include <dlfcn.h>

namespace Trash {

namespace {

// GIO and what it pulls in (GObject, libmount, libselinux, ...) are opened with the first item
// trashed, not at every start of the program: only the header's types are used at build time.
struct Gio {
    decltype(&g_file_new_for_path) newForPath = nullptr;
    decltype(&g_file_trash) trash = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    QString failure;
};

const Gio &gio()
{
    static const Gio loaded = [] {
        Gio g;
        void *library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            g.failure = QStringLiteral("GIO is not available: ") + QString::fromLocal8Bit(::dlerror());
            return g;
        }
        g.newForPath = reinterpret_cast<decltype(g.newForPath)>(::dlsym(library, "g_file_new_for_path"));
        g.trash = reinterpret_cast<decltype(g.trash)>(::dlsym(library, "g_file_trash"));
        g.unref = reinterpret_cast<decltype(g.unref)>(::dlsym(library, "g_object_unref"));
        g.errorFree = reinterpret_cast<decltype(g.errorFree)>(::dlsym(library, "g_error_free"));
        if (!g.newForPath || !g.trash || !g.unref || !g.errorFree)
            g.failure = QStringLiteral("GIO is not available: a function is missing");
        return g;
    }();
    return loaded;
}

} // namespace

QString moveToTrash(const FilePath &path)
{
    if (path.isEmpty())
        return QStringLiteral("No such file or directory");
    const Gio &g = gio();
    if (!g.failure.isEmpty())
        return g.failure;
    GFile *file = g.newForPath(path.c_str());
    GError *error = nullptr;
    const bool ok = g.trash(file, nullptr, &error);
    g.unref(file);
    if (ok)
        return {};
    // GIO's messages name the file in UTF-8 (invalid bytes escaped), so they read as text.
    QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("Unknown error");
    if (error)
        g.errorFree(error);
    return message;
}

} // namespace Trash
