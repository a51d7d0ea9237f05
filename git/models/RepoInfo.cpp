/*
 * Reads repository snapshots from JSON and gives them equality, hashing and a health
 * classification. The anonymous helpers each return nullopt when a member is missing or has the
 * wrong type, and fromJson rejects the whole object if any one of them does. Equality and hashing
 * both go through TextUtil's canonical form, so values that compare equal also hash alike and can
 * share a QHash or QSet.
 */
#include "git/models/RepoInfo.h"

#include "common/TextUtil.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <limits>

namespace {

// Compares element by element in order, so lists of different length or order differ: ["a","b"] is
// not ["b","a"].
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

// Mixes in the length first to mark where one list ends. Without it, modified=[x] with staged=[]
// and modified=[] with staged=[x] would make the same calls and hash alike.
template <typename List, typename HashOne>
size_t hashList(const List &list, size_t seed, HashOne hashOne)
{
    seed = qHashMulti(seed, list.size());
    for (const auto &item : list)
        seed = hashOne(item, seed);
    return seed;
}

using nlohmann::ordered_json;

// The member `key` of `object` when it is a string.
std::optional<QString> textAt(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    // get_ref reads the stored string in place, and fromStdString decodes it as UTF-8.
    return QString::fromStdString(it->get_ref<const std::string &>());
}

// The member `key` of `object` when it is an integer within 64 signed bits.
std::optional<qint64> integerAt(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // nlohmann stores non-negative integers as unsigned, so this branch is checked first. A value
    // above the qint64 maximum is rejected rather than wrapped to a negative number.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    // Floats such as 5.0 are neither unsigned nor integer, so they fall through to nullopt.
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return std::nullopt;
}

// One non-string element rejects the whole list, not just that element; an empty array gives an
// empty list.
std::optional<QStringList> textsAt(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    QStringList texts;
    for (const ordered_json &item : *it) {
        if (!item.is_string())
            return std::nullopt;
        texts.append(QString::fromStdString(item.get_ref<const std::string &>()));
    }
    return texts;
}

// Each element must be an object with string "file" and "status" members; any other keys in it are
// ignored.
std::optional<QList<FileChange>> changesAt(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    QList<FileChange> changes;
    for (const ordered_json &item : *it) {
        if (!item.is_object())
            return std::nullopt;
        const auto file = textAt(item, "file");
        const auto status = textAt(item, "status");
        if (!file || !status)
            return std::nullopt;
        changes.append({*file, *status});
    }
    return changes;
}

} // namespace

bool operator==(const FileChange &a, const FileChange &b)
{
    return TextUtil::canonicallyEqual(a.file, b.file) && TextUtil::canonicallyEqual(a.status, b.status);
}

size_t qHash(const FileChange &change, size_t seed)
{
    // The status is hashed over the file's hash, so swapping the two texts gives a different hash.
    return hashText(change.status, hashText(change.file, seed));
}

bool RepoInfo::hasLocalChanges() const
{
    return !modified.isEmpty() || !staged.isEmpty() || !untracked.isEmpty();
}

qsizetype RepoInfo::changeCount() const
{
    // Unlike hasLocalChanges, this counts conflicts too. One file both modified and staged plus
    // two conflicts gives 1 + 1 + 0 + 2 = 4.
    return modified.size() + staged.size() + untracked.size() + conflicts.size();
}

RepoInfo::HealthColor RepoInfo::health() const
{
    // Being behind outranks local changes, and local changes outrank being ahead.
    if (hasConflicts())
        return HealthColor::conflict;
    // Checked in rank order, so a repository that is 2 behind with 3 modified files reports
    // behind, not dirty.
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
    // Reached only for a value outside the five enumerators, which gives an empty text.
    return {};
}

std::optional<RepoInfo::HealthColor> RepoInfo::healthColorFromRaw(const QString &raw)
{
    // Exact QString equality, so "Clean" or " clean" matches nothing.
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

std::optional<RepoInfo> RepoInfo::fromJson(const ordered_json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto path = textAt(json, "path");
    const auto name = textAt(json, "name");
    const auto watchedFolder = textAt(json, "watchedFolder");
    const auto branch = textAt(json, "branch");
    const auto ahead = integerAt(json, "ahead");
    const auto behind = integerAt(json, "behind");
    const auto modified = changesAt(json, "modified");
    const auto staged = changesAt(json, "staged");
    const auto untracked = textsAt(json, "untracked");
    const auto conflicts = textsAt(json, "conflicts");
    // Every one of the ten must be present and well typed; no field falls back to a default.
    if (!path || !name || !watchedFolder || !branch || !ahead || !behind || !modified || !staged || !untracked
        || !conflicts)
        return std::nullopt;
    // Positional aggregate initialisation, so this order must follow the struct's member order.
    // Reordering the struct would silently swap same-typed fields such as ahead and behind.
    return RepoInfo{*path, *name, *watchedFolder, *branch, *ahead, *behind, *modified, *staged, *untracked, *conflicts};
}

bool operator==(const RepoInfo &a, const RepoInfo &b)
{
    // The counts compare as plain integers, and modified and staged compare through FileChange's
    // operator==.
    return TextUtil::canonicallyEqual(a.path, b.path) && TextUtil::canonicallyEqual(a.name, b.name)
        && TextUtil::canonicallyEqual(a.watchedFolder, b.watchedFolder)
        && TextUtil::canonicallyEqual(a.branch, b.branch) && a.ahead == b.ahead
        && a.behind == b.behind && a.modified == b.modified && a.staged == b.staged
        && sameTexts(a.untracked, b.untracked) && sameTexts(a.conflicts, b.conflicts);
}

size_t qHash(const RepoInfo &info, size_t seed)
{
    // Hashes the same ten fields that operator== compares, each text in canonical form, so equal
    // values always hash alike.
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
