#include "explorer/FileOperations.h"

#include "explorer/FileName.h"

#include <QFile>
#include <QList>

#include <cstdlib>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileOperations {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool exists(const FilePath &path)
{
    struct stat st {};
    // A dangling symbolic link is an item too: it must not be replaced.
    return ::lstat(path.c_str(), &st) == 0;
}

// Retries a call interrupted by a signal.
template <typename F>
auto retrying(F call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

int copyFile(const QByteArray &from, const QByteArray &to, const struct stat &st, bool &created)
{
    const int in = retrying([&] { return ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
    if (in < 0)
        return errno;
    // O_EXCL: an item that appeared meanwhile is never written into.
    const int out = retrying([&] {
        return ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    });
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    created = true;
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = retrying([&] { return ::read(in, buffer, sizeof buffer); });
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = retrying([&] { return ::write(out, buffer + done, size_t(got - done)); });
            if (put < 0) {
                error = errno;
                break;
            }
            done += put;
        }
        if (error)
            break;
    }
    if (!error) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        ::fchmod(out, st.st_mode & 07777);
    }
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    return error;
}

// Removes what a failed copy made, links as links, names as bytes.
void removeTree(const FilePath &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
    if (DIR *dir = ::opendir(path.c_str())) {
        QList<QByteArray> names;
        while (const dirent *item = ::readdir(dir)) {
            if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
                names.append(QByteArray(item->d_name));
        }
        ::closedir(dir);
        for (const QByteArray &name : names)
            removeTree(path.child(name));
    }
    ::rmdir(path.c_str());
}

// A copied folder and the mode it takes once the whole copy has succeeded. Until then every
// copied folder keeps the owner's write bit, so a copy that fails later can still be removed
// (a read-only folder copied early would otherwise keep its contents from being deleted).
struct FolderMode {
    QByteArray path;
    mode_t mode;
};

// Copies `from` to `to` (which does not exist). Returns 0 or an errno value; `created` tells
// whether `to` was made by this copy (and so may be removed again).
int copyTree(const FilePath &from, const FilePath &to, bool &created, QList<FolderMode> &folderModes)
{
    const QByteArray &source = from.bytes();
    const QByteArray &target = to.bytes();
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode)) {
        QByteArray link(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(source.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return errno;
        link.truncate(length);
        if (::symlink(link.constData(), target.constData()) != 0)
            return errno;
        created = true;
        return 0;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(source, target, st, created);
    if (!S_ISDIR(st.st_mode))
        return ENOTSUP; // a pipe or a device: reading it could block forever
    if (::mkdir(target.constData(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return errno;
    created = true;
    folderModes.append({target, mode_t(st.st_mode & 07777)});
    DIR *dir = ::opendir(source.constData());
    if (!dir)
        return errno;
    int error = 0;
    while (const dirent *item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        const QByteArray name(item->d_name);
        bool inner = false;
        if ((error = copyTree(from.child(name), to.child(name), inner, folderModes)) != 0)
            break;
    }
    ::closedir(dir);
    return error;
}

// The location with every link resolved; empty when it does not exist.
FilePath realPath(const FilePath &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    FilePath real{QByteArray(resolved)};
    ::free(resolved);
    return real;
}

} // namespace

FilePath uniqueDestination(const QByteArray &name, const FilePath &folder)
{
    const FilePath first = folder.child(name);
    if (!exists(first))
        return first;
    const FileName::Parts parts = FileName::split(name);
    for (int i = 2; i <= 999; ++i) {
        QByteArray candidate = parts.base + " (" + QByteArray::number(i) + ')';
        if (!parts.extension.isEmpty())
            candidate += '.' + parts.extension;
        const FilePath path = folder.child(candidate);
        if (!exists(path))
            return path;
    }
    return first;
}

QString copyItem(const FilePath &source, const FilePath &destination)
{
    const FilePath from = source.cleaned();
    const FilePath to = destination.cleaned();
    if (from.isEmpty() || to.isEmpty())
        return errnoText(ENOENT);
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return errnoText(errno);
    if (exists(to))
        return errnoText(EEXIST);
    if (S_ISDIR(st.st_mode)) {
        // Compare real locations, so a link or a ".." in either path does not hide the overlap.
        const FilePath realFrom = realPath(from);
        const FilePath realParent = realPath(to.parent());
        if (!realFrom.isEmpty() && !realParent.isEmpty()) {
            const FilePath realTo = realParent.child(to.fileName());
            if (realTo == realFrom || realFrom.contains(realTo))
                return QStringLiteral("No se puede copiar una carpeta dentro de sí misma");
        }
    }
    bool created = false;
    QList<FolderMode> folderModes;
    if (const int error = copyTree(from, to, created, folderModes); error != 0) {
        if (created)
            removeTree(to);
        return errnoText(error);
    }
    for (const FolderMode &folder : folderModes)
        ::chmod(folder.path.constData(), folder.mode);
    return {};
}

QString createFolder(const FilePath &folder, const QString &name)
{
    const FilePath path = folder.child(QFile::encodeName(name));
    if (::mkdir(path.c_str(), 0777) != 0)
        return errnoText(errno);
    return {};
}

} // namespace FileOperations
