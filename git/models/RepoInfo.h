#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One changed file of a repository: its path exactly as `git status --porcelain` prints it
// (quotes and escapes kept, a rename as "old -> new") and git's one-letter status code.
struct FileChange {
    QString file;
    QString status;

    // Texts compare as Unicode text: canonically equivalent forms are equal.
    friend bool operator==(const FileChange &a, const FileChange &b);
};

size_t qHash(const FileChange &change, size_t seed = 0);

// One repository as it stood at its last reading. Plain value; `path` is the identity.
struct RepoInfo {
    enum class HealthColor { clean, dirty, ahead, behind, conflict };

    QString path;
    QString name;
    QString watchedFolder;
    QString branch;
    qint64 ahead = 0;
    qint64 behind = 0;
    QList<FileChange> modified;
    QList<FileChange> staged;
    QStringList untracked;
    QStringList conflicts;

    const QString &id() const { return path; }

    bool hasConflicts() const { return !conflicts.isEmpty(); }
    // Conflicts are not local changes: they are reported on their own.
    bool hasLocalChanges() const;
    // A file both modified and staged counts twice.
    qsizetype changeCount() const;
    HealthColor health() const;

    // "clean", "dirty", "ahead", "behind", "conflict".
    static QString rawValue(HealthColor color);
    // Exactly the five raw texts, case-sensitive; anything else gives no colour.
    static std::optional<HealthColor> healthColorFromRaw(const QString &raw);
    // Every case, in declaration order.
    static QList<HealthColor> allHealthColors();

    // Reads the wire form (the companion's encoder writes it): an object with all ten keys, each
    // of its own type (strings; integers for the counts; arrays of {"file","status"} objects or
    // of strings). A missing key, a null or a value of another type rejects the whole object.
    static std::optional<RepoInfo> fromJson(const nlohmann::ordered_json &json);

    // All ten fields, lists element by element; texts compare as Unicode text.
    friend bool operator==(const RepoInfo &a, const RepoInfo &b);
};

size_t qHash(const RepoInfo &info, size_t seed = 0);
