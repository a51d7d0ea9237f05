#pragma once

#include "git/models/CommitInfo.h"
#include "git/models/RepoInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Pure readers of git's output, one per command whose output the engine interprets.
namespace GitParsers {

// The four change lists of `git status --porcelain`, in line order.
struct PorcelainStatus {
    QList<FileChange> modified;
    QList<FileChange> staged;
    QStringList untracked;
    QStringList conflicts;

    friend bool operator==(const PorcelainStatus &, const PorcelainStatus &) = default;
};

// Per line: X, Y, a space, then the path exactly as printed (quotes kept, "old -> new" kept).
// The output is not trimmed as a whole: a leading space is the X column.
PorcelainStatus parsePorcelainStatus(const QString &output);

// The first line of `status --porcelain --branch`: "## ", the branch, "..." and its upstream when
// it has one, then " [ahead N, behind M]" (either part alone) or " [gone]". What the separate
// branch and count readings would give: "HEAD" when detached, no branch before the first commit
// (that reading fails), 0 for a count git does not show.
struct BranchHeader {
    std::optional<QString> branch;
    qint64 ahead = 0;
    qint64 behind = 0;

    friend bool operator==(const BranchHeader &, const BranchHeader &) = default;
};
// Nothing when the line is not such a header.
std::optional<BranchHeader> parseBranchHeader(const QString &line);

// `status --porcelain --branch`: the header, when the output starts with one, and the four lists
// of the lines after it.
struct BranchStatus {
    std::optional<BranchHeader> header;
    PorcelainStatus lists;
};
BranchStatus parseBranchStatus(const QString &output);

// `rev-parse --abbrev-ref HEAD`: the output trimmed of white space and line ends.
QString parseBranch(const QString &output);

// `rev-list --count`: an optional sign and decimal digits within 64 bits after trimming;
// anything else is 0.
qint64 parseCount(const QString &output);

// `log` with the engine's format: seven fields joined by "<<SEP>>" per line; shorter lines are
// skipped, extra fields ignored, git's order kept.
QList<CommitInfo> parseLog(const QString &output);

// `diff --cached --name-only`: anything staged at all?
bool hasStagedNames(const QString &output);

} // namespace GitParsers
