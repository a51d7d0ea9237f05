#pragma once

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

    // The root itself first when it is a repository, then a depth-first walk in listing order
    // (a repository before those nested in it), without the exact members of `excluded` (a
    // path with bytes that are not UTF-8 also matches its shown form, as stored on disk). A
    // missing or unreadable root gives an empty list. Paths are the root as given joined with
    // the names on the way down.
    static QStringList scanRepos(const QString &root, const QSet<QString> &excluded = {});

    // `<path>/.git` exists and is a folder (links followed); a .git file does not count.
    static bool isGitRepoDirectory(const QString &path);

    // Dependency and build folders that are never entered nor reported.
    static const QSet<QString> &skippedDirectoryNames();

private:
    static void walkForRepos(const QString &folder, int depth, QStringList &result);
};
