/*
 * Turns a comma-separated ref decoration into typed refs, renders kinds as text and hashes
 * commits. parseRefs trims each piece and classifies it. "HEAD -> x" gives a head plus a branch, a
 * bare "HEAD" a head, and "tag: " a tag. Anything else is a branch whose kind depends on a slash.
 * isLocalOnly judges a commit from its parsed refs.
 */
#include "git/models/CommitInfo.h"

#include "common/TextUtil.h"

#include <QHashFunctions>

namespace {

CommitInfo::RefKind branchKind(const QString &name)
{
    // Any slash counts as remote: "origin/main" gives branchRemote, "main" branchLocal.
    return name.contains(QLatin1Char('/')) ? CommitInfo::RefKind::branchRemote
                                           : CommitInfo::RefKind::branchLocal;
}

} // namespace

QString CommitInfo::Ref::id() const
{
    // For example, a local branch main gives "branchLocal:main".
    return kindName(kind) + QLatin1Char(':') + label;
}

QString CommitInfo::kindName(RefKind kind)
{
    switch (kind) {
    case RefKind::head:
        return QStringLiteral("head");
    case RefKind::branchLocal:
        return QStringLiteral("branchLocal");
    case RefKind::branchRemote:
        return QStringLiteral("branchRemote");
    case RefKind::tag:
        return QStringLiteral("tag");
    }
    // Reached only for a value outside the four enumerators; the empty name makes id ":label".
    return {};
}

QList<CommitInfo::Ref> CommitInfo::parseRefs(const QString &decoration)
{
    static const QString headArrow = QStringLiteral("HEAD -> ");
    static const QString head = QStringLiteral("HEAD");
    static const QString tagPrefix = QStringLiteral("tag: ");

    QList<Ref> result;
    // SkipEmptyParts drops ",," gaps; pieces holding only spaces or tabs are dropped after
    // trimming.
    const QStringList pieces = decoration.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &raw : pieces) {
        const QString piece = TextUtil::trimSpacesAndTabs(raw); // a line break stays part of the name
        if (piece.isEmpty())
            continue;
        if (piece.startsWith(headArrow)) {
            const QString branch = piece.mid(headArrow.size());
            result.append({head, RefKind::head});
            // For example, "HEAD -> main, origin/main, tag: t" gives head HEAD, branchLocal main,
            // branchRemote origin/main and tag t.
            result.append({branch, branchKind(branch)});
        } else if (piece == head) {
            result.append({head, RefKind::head});
        } else if (piece.startsWith(tagPrefix)) {
            result.append({piece.mid(tagPrefix.size()), RefKind::tag});
        } else {
            result.append({piece, branchKind(piece)});
        }
    }
    return result;
}

bool CommitInfo::isLocalOnly() const
{
    bool local = false;
    // Any remote branch gives false at once. Tags alone leave it false. A head or local branch
    // with no remote gives true.
    for (const Ref &ref : parsedRefs()) {
        if (ref.kind == RefKind::branchRemote)
            return false;
        if (ref.kind == RefKind::head || ref.kind == RefKind::branchLocal)
            local = true;
    }
    return local;
}

size_t qHash(const CommitInfo::Ref &ref, size_t seed)
{
    return qHashMulti(seed, ref.label, static_cast<int>(ref.kind));
}

size_t qHash(const CommitInfo &commit, size_t seed)
{
    return qHashMulti(seed, commit.hash, commit.hashShort, commit.message, commit.author,
                      commit.dateRelative, commit.refs, commit.isMerge);
}
