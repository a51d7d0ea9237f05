#include "git/models/RepoInfo.h"

#include "common/TextUtil.h"

#include <QHashFunctions>

namespace {

bool sameTexts(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!TextUtil::canonicallyEqual(a[i], b[i]))
            return false;
    }
    return true;
}

// Hashes the canonical form so that equal values (under canonical equivalence) hash alike.
size_t hashText(const QString &text, size_t seed)
{
    return qHash(TextUtil::canonical(text), seed);
}

template <typename List, typename HashOne>
size_t hashList(const List &list, size_t seed, HashOne hashOne)
{
    seed = qHashMulti(seed, list.size());
    for (const auto &item : list)
        seed = hashOne(item, seed);
    return seed;
}

} // namespace

bool operator==(const FileChange &a, const FileChange &b)
{
    return TextUtil::canonicallyEqual(a.file, b.file) && TextUtil::canonicallyEqual(a.status, b.status);
}

size_t qHash(const FileChange &change, size_t seed)
{
    return hashText(change.status, hashText(change.file, seed));
}

bool RepoInfo::hasLocalChanges() const
{
    return !modified.isEmpty() || !staged.isEmpty() || !untracked.isEmpty();
}

qsizetype RepoInfo::changeCount() const
{
    return modified.size() + staged.size() + untracked.size() + conflicts.size();
}

RepoInfo::HealthColor RepoInfo::health() const
{
    // Being behind outranks local changes, and local changes outrank being ahead.
    if (hasConflicts())
        return HealthColor::conflict;
    if (behind > 0)
        return HealthColor::behind;
    if (hasLocalChanges())
        return HealthColor::dirty;
    if (ahead > 0)
        return HealthColor::ahead;
    return HealthColor::clean;
}

QString RepoInfo::rawValue(HealthColor color)
{
    switch (color) {
    case HealthColor::clean:
        return QStringLiteral("clean");
    case HealthColor::dirty:
        return QStringLiteral("dirty");
    case HealthColor::ahead:
        return QStringLiteral("ahead");
    case HealthColor::behind:
        return QStringLiteral("behind");
    case HealthColor::conflict:
        return QStringLiteral("conflict");
    }
    return {};
}

std::optional<RepoInfo::HealthColor> RepoInfo::healthColorFromRaw(const QString &raw)
{
    for (HealthColor color : allHealthColors()) {
        if (rawValue(color) == raw)
            return color;
    }
    return std::nullopt;
}

QList<RepoInfo::HealthColor> RepoInfo::allHealthColors()
{
    return {HealthColor::clean, HealthColor::dirty, HealthColor::ahead, HealthColor::behind,
            HealthColor::conflict};
}

bool operator==(const RepoInfo &a, const RepoInfo &b)
{
    return TextUtil::canonicallyEqual(a.path, b.path) && TextUtil::canonicallyEqual(a.name, b.name)
        && TextUtil::canonicallyEqual(a.watchedFolder, b.watchedFolder)
        && TextUtil::canonicallyEqual(a.branch, b.branch) && a.ahead == b.ahead
        && a.behind == b.behind && a.modified == b.modified && a.staged == b.staged
        && sameTexts(a.untracked, b.untracked) && sameTexts(a.conflicts, b.conflicts);
}

size_t qHash(const RepoInfo &info, size_t seed)
{
    seed = hashText(info.path, seed);
    seed = hashText(info.name, seed);
    seed = hashText(info.watchedFolder, seed);
    seed = hashText(info.branch, seed);
    seed = qHashMulti(seed, info.ahead, info.behind);
    const auto change = [](const FileChange &c, size_t s) { return qHash(c, s); };
    const auto text = [](const QString &t, size_t s) { return hashText(t, s); };
    seed = hashList(info.modified, seed, change);
    seed = hashList(info.staged, seed, change);
    seed = hashList(info.untracked, seed, text);
    return hashList(info.conflicts, seed, text);
}
