#pragma once

#include "common/FileIdentity.h"

#include <QByteArray>
#include <QList>

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <sys/types.h>

// The submodules git looks into when it reads a working tree: the gitlink entries (mode 160000)
// of a repository's index, as paths relative to the repository (bytes, each once, index order).
//
// Asking git to print the whole index costs as much as a large repository's status itself, so
// the index file is read here instead, and only when it changed: git never rewrites an index in
// place (it renames a new file over it), so a file with the same device, inode, size and times
// holds the same entries. What this reader does not know in full (a split index, a version or
// hash it cannot parse, an index it cannot locate) is asked of git instead, through `askGit`.
class IndexGitlinks {
public:
    using AskGit = std::function<std::optional<QList<QByteArray>>()>;

    // The gitlinks of the index that `<worktree>/.git` leads to; `askGit` (`ls-files --stage -z`
    // there, read with fromStagedListing) when that index is not one to read here. Nothing when
    // git could not tell either. Safe on any thread.
    std::optional<QList<QByteArray>> gitlinks(const QByteArray &worktree, const AskGit &askGit);

    // The gitlinks of an index file's bytes; nothing when they are not an index this reader
    // knows in full, so that a submodule is never missed by a half-read.
    static std::optional<QList<QByteArray>> parseIndex(const QByteArray &data);
    // The gitlinks of `ls-files --stage -z` output.
    static QList<QByteArray> fromStagedListing(const QByteArray &output);

    // The index file of the repository whose work tree is `worktree`, when its `.git` (a folder,
    // or a file naming one) is a git folder; nothing otherwise.
    static std::optional<QByteArray> indexFileOf(const QByteArray &worktree);

private:
    using Identity = FileIdentity;
    struct Known {
        Identity identity;
        QList<QByteArray> gitlinks;
    };

    std::mutex m_mutex;
    std::map<QByteArray, Known> m_known; // by index file path
};
