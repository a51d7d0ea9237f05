#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// Finds the git repositories below one watched folder. Stateless and safe on any thread; it only
// looks at the file system.
class RepoScanner {
public:
    // Folders are listed down to this depth (the root is depth 0), so repositories are found down
    // to one level deeper.
    static constexpr int maxListedDepth = 8;

    // How an entry of a listing is known to be a folder. A working tree holds far more files than
    // folders, so the type the listing itself gives each entry is used, and an entry is looked up
    // only when the file system leaves its type unknown or it is a link (links to folders are
    // followed). `lookUpEach` looks up every entry, as on a file system that never gives types.
    enum class EntryTypes { fromListing, lookUpEach };

    // The root itself first when it is a repository, then a depth-first walk in listing order
    // (a repository before those nested in it), without the exact members of `excluded` (a
    // path with bytes that are not UTF-8 also matches its shown form, as stored on disk). A
    // missing or unreadable root gives an empty list. Paths are the root as given joined with
    // the names on the way down.
    static QStringList scanRepos(const QString &root, const QSet<QString> &excluded = {},
                                 EntryTypes entryTypes = EntryTypes::fromListing);

    // `<path>/.git` exists and is a folder (links followed); a .git file does not count.
    static bool isGitRepoDirectory(const QString &path);

    // Dependency and build folders that are never entered nor reported.
    static const QSet<QString> &skippedDirectoryNames();

private:
    struct Walk;
    // Lists the folder open as `fd` (taken over) at `path`, appends it when it holds a .git
    // folder, then walks its subfolders.
    static void walkForRepos(Walk &walk, int fd, const QString &path, int depth);
};
