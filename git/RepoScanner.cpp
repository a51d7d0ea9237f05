#include "git/RepoScanner.h"

#include "common/NativePath.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The skipped names as a listing gives them: bytes.
const QSet<QByteArray> &skippedNameBytes()
{
    static const QSet<QByteArray> names = [] {
        QSet<QByteArray> bytes;
        for (const QString &name : RepoScanner::skippedDirectoryNames())
            bytes.insert(name.toUtf8());
        return bytes;
    }();
    return names;
}

// `name`, relative to the folder open as `folderFd`, is a folder (links followed).
bool isFolderAt(int folderFd, const char *name)
{
    struct stat st {};
    return ::fstatat(folderFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

struct RepoScanner::Walk {
    EntryTypes entryTypes;
    QStringList &result;
};

const QSet<QString> &RepoScanner::skippedDirectoryNames()
{
    static const QSet<QString> names = {
        QStringLiteral("node_modules"), QStringLiteral(".git"),      QStringLiteral("vendor"),
        QStringLiteral("dist"),         QStringLiteral("build"),     QStringLiteral(".next"),
        QStringLiteral("__pycache__"),  QStringLiteral(".venv"),     QStringLiteral("venv"),
        QStringLiteral(".gradle"),      QStringLiteral("Pods"),      QStringLiteral(".dart_tool"),
        QStringLiteral(".pub-cache"),   QStringLiteral("DerivedData"),
    };
    return names;
}

bool RepoScanner::isGitRepoDirectory(const QString &path)
{
    // Names are the directory's bytes; NativePath keeps those that are not UTF-8 through the
    // QString, so the path built from them names the folder that was listed.
    struct stat st {};
    return ::stat(NativePath::encode(joined(path, QStringLiteral(".git"))).constData(), &st) == 0
        && S_ISDIR(st.st_mode);
}

QStringList RepoScanner::scanRepos(const QString &root, const QSet<QString> &excluded, EntryTypes entryTypes)
{
    QStringList result;
    Walk walk{entryTypes, result};
    const int fd = ::open(NativePath::encode(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        walkForRepos(walk, fd, root, 0);
    else if (isGitRepoDirectory(root))
        result.append(root); // a folder that cannot be listed may still be a repository
    // An exclusion read back from stations.json holds U+FFFD where the path had bytes that are
    // not UTF-8 (JSON text cannot carry them), so it also matches the path as it is shown.
    if (!excluded.isEmpty())
        result.removeIf([&excluded](const QString &path) {
            return excluded.contains(path) || excluded.contains(NativePath::display(path));
        });
    return result;
}

void RepoScanner::walkForRepos(Walk &walk, int fd, const QString &path, int depth)
{
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        if (isFolderAt(fd, ".git"))
            walk.result.append(path);
        ::close(fd);
        return;
    }
    const int folderFd = ::dirfd(folder);

    // One pass over the listing: the subfolders to walk, and whether a .git folder is among the
    // entries. Files, by far the most entries of a working tree, are passed over by their type.
    const QSet<QByteArray> &skipped = skippedNameBytes();
    std::vector<QByteArray> subfolders;
    bool hasGitFolder = false;
    bool listedWhole = false;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(folder);
        if (!entry) {
            listedWhole = errno == 0;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        const unsigned char type =
            walk.entryTypes == EntryTypes::fromListing ? entry->d_type : static_cast<unsigned char>(DT_UNKNOWN);
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        const bool isGit = std::strcmp(name, ".git") == 0;
        if (!isGit && skipped.contains(QByteArray::fromRawData(name, qsizetype(std::strlen(name)))))
            continue;
        if (type != DT_DIR && !isFolderAt(folderFd, name))
            continue;
        if (isGit)
            hasGitFolder = true;
        else
            subfolders.emplace_back(name);
    }
    // A listing cut short may not have reached the .git entry.
    if (hasGitFolder || (!listedWhole && isFolderAt(folderFd, ".git")))
        walk.result.append(path);

    // No visited set: a link back to an ancestor re-walks that tree until the depth bound.
    for (const QByteArray &name : subfolders) {
        const QString child = joined(path, NativePath::decode(name));
        const int childFd = depth < maxListedDepth
            ? ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : -1;
        if (childFd >= 0)
            walkForRepos(walk, childFd, child, depth + 1);
        else if (isFolderAt(folderFd, (name + "/.git").constData()))
            walk.result.append(child); // past the depth bound, or not listable: only tested
    }
    ::closedir(folder);
}
