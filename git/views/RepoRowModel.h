#pragma once

#include "git/models/CommitInfo.h"
#include "git/models/RepoInfo.h"

#include <QColor>
#include <QList>
#include <QString>

// What a repository row shows, worked out from the values alone so it can be checked
// without building widgets.
namespace RepoRowModel {

struct Pill {
    enum class Kind { pull, push, undo };
    Kind kind;
    QString text;
    QColor color;
    friend bool operator==(const Pill &, const Pill &) = default;
};

struct Header {
    bool chevronDown = false;  // expanded
    QColor color;              // the health colour
    qsizetype badge = 0;       // 0: no badge
    QString branchText;        // "Rama: main*"
    QList<Pill> pills;         // only while collapsed
};

Header headerModel(const RepoInfo &repo, bool expanded);

// The buttons of the expanded row: fetch always, then pull, push and undo when they apply.
struct Action {
    enum class Kind { fetch, pull, push, undo };
    Kind kind;
    QString text;
    QColor color;
    friend bool operator==(const Action &, const Action &) = default;
};
QList<Action> actions(const RepoInfo &repo);

// "⚠ 1 archivo con conflictos", "⚠ 3 archivos con conflictos".
QString conflictBannerText(qsizetype count);

struct ChangeEntry {
    QString file;
    QString status;
    friend bool operator==(const ChangeEntry &, const ChangeEntry &) = default;
};
// Staged entries with their own letter, then modified ones as "M", then untracked as "U".
// Conflicts are counted by the banner instead.
QList<ChangeEntry> changeListEntries(const RepoInfo &repo);

// ("src/app/main.c") → {"main.c", "src/app"}; a top-level file has an empty folder; an
// untracked folder ("src/gen/") is named by its last folder, {"gen", "src"}.
struct FileSplit {
    QString name;
    QString folder;
    friend bool operator==(const FileSplit &, const FileSplit &) = default;
};
FileSplit splitFilePath(const QString &file);

// The status letter's colour; nothing matched gives an invalid colour, meaning "secondary".
QColor statusLetterColor(const QString &status);

// The history is read again when any part of this key changes.
QString recentCommitsTaskKey(const RepoInfo &repo);

// Colours of a reference chip; `text` invalid means "secondary".
struct ChipStyle {
    QString text;
    QColor fill;
    QColor textColor;
    friend bool operator==(const ChipStyle &, const ChipStyle &) = default;
};
ChipStyle refChipStyle(const CommitInfo::Ref &ref);

struct GraphNode {
    enum class Shape { headRing, ring, dot };
    Shape shape;
    QColor color;
    friend bool operator==(const GraphNode &, const GraphNode &) = default;
};
GraphNode graphNode(const CommitInfo &commit);

// Enabled while the repository has anything to commit, whatever the draft holds.
bool commitButtonEnabled(const RepoInfo &repo);

// Mensaje (Ctrl+↩ para commit en "main")
QString commitPlaceholder(const QString &branch);

} // namespace RepoRowModel
