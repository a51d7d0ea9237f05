#include "explorer/FileOperations.h"

#include "explorer/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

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

bool exists(const QString &path)
{
    struct stat st {};
    // A dangling symbolic link is an item too: it must not be replaced.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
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

void removeTree(const QString &path)
{
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::lstat(encoded.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(encoded.constData());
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
int copyTree(const QString &from, const QString &to, bool &created, QList<FolderMode> &folderModes)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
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
        const QString name = QFile::decodeName(item->d_name);
        bool inner = false;
        if ((error = copyTree(joined(from, name), joined(to, name), inner, folderModes)) != 0)
            break;
    }
    ::closedir(dir);
    return error;
}

} // namespace

QString uniqueDestination(const QString &name, const QString &folder)
{
    const QString first = joined(folder, name);
    if (!exists(first))
        return first;
    const FileName::Parts parts = FileName::split(name);
    for (int i = 2; i <= 999; ++i) {
        QString candidate = parts.base + QStringLiteral(" (%1)").arg(i);
        if (!parts.extension.isEmpty())
            candidate += QLatin1Char('.') + parts.extension;
        const QString path = joined(folder, candidate);
        if (!exists(path))
            return path;
    }
    return first;
}

QString copyItem(const QUrl &source, const QString &destination)
{
    if (!source.isLocalFile())
        return QStringLiteral("No es un archivo local: %1").arg(source.toString());
    const QString from = QDir::cleanPath(source.toLocalFile());
    const QString to = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0)
        return errnoText(errno);
    if (exists(to))
        return errnoText(EEXIST);
    if (S_ISDIR(st.st_mode)) {
        // Compare real locations, so a link or a ".." in either path does not hide the overlap.
        const QString realFrom = QFileInfo(from).canonicalFilePath();
        const QString realParent = QFileInfo(QFileInfo(to).path()).canonicalFilePath();
        const QString realTo = joined(realParent, QFileInfo(to).fileName());
        if (!realFrom.isEmpty() && !realParent.isEmpty()
            && (realTo == realFrom || realTo.startsWith(joined(realFrom, QString()))))
            return QStringLiteral("No se puede copiar una carpeta dentro de sí misma");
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

QString createFolder(const QString &folder, const QString &name)
{
    const QByteArray path = QFile::encodeName(joined(folder, name));
    if (::mkdir(path.constData(), 0777) != 0)
        return errnoText(errno);
    return {};
}

} // namespace FileOperations
