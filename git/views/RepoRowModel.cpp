/*
 * Turns a RepoInfo or CommitInfo into the plain values a repository row draws: header pills,
 * action buttons, change-list entries, split file paths, colours and texts. Each function reads
 * only its arguments and the Palette, ViewStyle and SystemColors colours and builds no widgets.
 * Its structs compare with ==, so results can be checked value by value.
 */
#include "git/views/RepoRowModel.h"

#include "ui/Palette.h"
#include "ui/SystemColors.h"
#include "ui/ViewStyle.h"

namespace RepoRowModel {

Header headerModel(const RepoInfo &repo, bool expanded)
{
    Header h;
    h.chevronDown = expanded;
    h.color = Palette::healthColor(repo.health());
    h.badge = repo.changeCount();
    h.branchText = QStringLiteral("Rama: ") + repo.branch
        + (repo.hasLocalChanges() ? QStringLiteral("*") : QString());
    // Pills show only while collapsed; once expanded, the same operations appear as the buttons
    // from actions(). The undo pill goes with the push pill, so both need ahead > 0.
    if (!expanded) {
        if (repo.behind > 0)
            h.pills.append({Pill::Kind::pull, QStringLiteral("↓ Bajar (%1)").arg(repo.behind), Palette::violet()});
        if (repo.ahead > 0) {
            h.pills.append({Pill::Kind::push, QStringLiteral("↑ Subir (%1)").arg(repo.ahead), Palette::teal()});
            h.pills.append({Pill::Kind::undo, QStringLiteral("↶ Undo"), Palette::blue()});
        }
    }
    return h;
}

QList<Action> actions(const RepoInfo &repo)
{
    // Fetch is always first. For example, behind 2 and ahead 1 give Fetch, "↓ Bajar (2)", "↑ Subir
    // (1)" and "↶ Undo commit", in that order.
    QList<Action> list{{Action::Kind::fetch, QStringLiteral("↻ Fetch"), Palette::blue()}};
    if (repo.behind > 0)
        list.append({Action::Kind::pull, QStringLiteral("↓ Bajar (%1)").arg(repo.behind), Palette::violet()});
    if (repo.ahead > 0) {
        list.append({Action::Kind::push, QStringLiteral("↑ Subir (%1)").arg(repo.ahead), Palette::teal()});
        list.append({Action::Kind::undo, QStringLiteral("↶ Undo commit"), Palette::blue()});
    }
    return list;
}

QString conflictBannerText(qsizetype count)
{
    return QStringLiteral("⚠ %1 archivo%2 con conflictos")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

QList<ChangeEntry> changeListEntries(const RepoInfo &repo)
{
    QList<ChangeEntry> entries;
    // Conflicts are left out of both the reserve and the list.
    entries.reserve(repo.staged.size() + repo.modified.size() + repo.untracked.size());
    for (const FileChange &c : repo.staged)
        entries.append({c.file, c.status});
    // Modified files lose their own status and are always shown as "M".
    for (const FileChange &c : repo.modified)
        entries.append({c.file, QStringLiteral("M")});
    for (const QString &path : repo.untracked)
        entries.append({path, QStringLiteral("U")});
    return entries;
}

FileSplit splitFilePath(const QString &file)
{
    // Git quotes a path that holds a non-ASCII or special character ("\"src/\\303\\261.txt\"",
    // "\"\\303\\261ueva/\""): the quotes wrap the whole path, so the parts are taken inside them
    // (a path git did not quote never holds a double quote).
    QStringView path = file;
    // The size check keeps a lone `"` from being taken as a quoted path, since mid(1, -1) would
    // then be asked for.
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = path.mid(1, path.size() - 2);
    // Git lists an untracked folder as "dir/": its name is the folder's own, not the empty
    // text after the final separator.
    const qsizetype end = path.size() > 1 && path.endsWith(u'/') ? path.size() - 1 : path.size();
    const qsizetype slash = path.left(end).lastIndexOf(u'/');
    // No slash: "main.c" gives {"main.c", ""}, and "dir/" gives {"dir", ""}.
    if (slash < 0)
        return {path.left(end).toString(), QString()};
    return {path.mid(slash + 1, end - slash - 1).toString(), path.left(slash).toString()};
}

QColor statusLetterColor(const QString &status)
{
    if (status == QLatin1String("M"))
        return Palette::amber();
    if (status == QLatin1String("A") || status == QLatin1String("U"))
        return Palette::teal();
    if (status == QLatin1String("D") || status == QLatin1String("C"))
        return Palette::red();
    // Any other letter falls through to a default QColor, which is invalid.
    return {};
}

QString recentCommitsTaskKey(const RepoInfo &repo)
{
    // The fields are joined with '|'. A change in any of them, such as ahead going from 1 to 2,
    // gives a new key.
    return repo.path + QLatin1Char('|') + repo.branch + QLatin1Char('|')
        + QString::number(repo.ahead) + QLatin1Char('|') + QString::number(repo.behind);
}

ChipStyle refChipStyle(const CommitInfo::Ref &ref)
{
    using K = CommitInfo::RefKind;
    switch (ref.kind) {
    case K::head:
        return {QStringLiteral("HEAD"), ViewStyle::withOpacity(ViewStyle::systemPurple(), 0.22),
                ViewStyle::systemPurple()};
    case K::branchLocal:
        return {ref.label, ViewStyle::withOpacity(Palette::teal(), 0.18), Palette::teal()};
    case K::branchRemote:
        return {ref.label, ViewStyle::withOpacity(Palette::blue(), 0.18), Palette::blue()};
    case K::tag:
        // The tag's text colour is left invalid, so it is drawn as secondary.
        return {QStringLiteral("🏷 ") + ref.label, ViewStyle::withOpacity(ViewStyle::systemGray(), 0.22),
                QColor()};
    }
    // Reached only for a kind outside the switch's cases: the bare label with both colours
    // invalid.
    return {ref.label, QColor(), QColor()};
}

GraphNode graphNode(const CommitInfo &commit)
{
    const QList<CommitInfo::Ref> refs = commit.parsedRefs();
    // A HEAD ref outranks merge and local-only state and always gives a teal head ring.
    for (const CommitInfo::Ref &r : refs) {
        if (r.kind == CommitInfo::RefKind::head)
            return {GraphNode::Shape::headRing, Palette::teal()};
    }
    const QColor color = commit.isLocalOnly() ? SystemColors::orange() : Palette::blue();
    return {commit.isMerge ? GraphNode::Shape::ring : GraphNode::Shape::dot, color};
}

bool commitButtonEnabled(const RepoInfo &repo)
{
    // Conflicts enable the button even though changeListEntries does not list them.
    return !repo.modified.isEmpty() || !repo.staged.isEmpty() || !repo.untracked.isEmpty()
        || !repo.conflicts.isEmpty();
}

QString commitPlaceholder(const QString &branch)
{
    return QStringLiteral("Mensaje (Ctrl+↩ para commit en \"") + branch + QStringLiteral("\")");
}

} // namespace RepoRowModel
