/*
 * Checks the pure functions behind the repository dashboard's rows, list and station tabs, with no
 * widget on screen. Each test builds plain RepoInfo or CommitInfo values, passes them to a model
 * function and compares the returned text, colours, shapes or states with what is expected. Most
 * tests are table-driven, and SCOPED_TRACE or a streamed message names the failing case. The
 * helper repo() gives one baseline repository that each test changes only in the fields under
 * test, so every difference in the output traces back to those fields.
 */
#include "ui/Palette.h"
#include "ui/SystemColors.h"
#include "git/views/RepoListModel.h"
#include "git/views/RepoRowModel.h"
#include "git/views/StationTabModel.h"
#include "ui/ViewStyle.h"

#include <gtest/gtest.h>

using namespace RepoRowModel;

namespace {

// Baseline repository: clean, on branch main at /src/api, with only the behind and ahead counts
// set by the caller; repo(2, 1) is two commits behind and one ahead.
RepoInfo repo(qint64 behind = 0, qint64 ahead = 0)
{
    RepoInfo r;
    r.path = QStringLiteral("/src/api");
    r.name = QStringLiteral("api");
    r.branch = QStringLiteral("main");
    r.behind = behind;
    r.ahead = ahead;
    return r;
}

// Keeps only the pill labels, in order, so a case compares as a plain string list; pill colours
// are checked separately after the table.
QStringList pillTexts(const Header &h)
{
    QStringList out;
    for (const Pill &p : h.pills)
        out << p.text;
    return out;
}

} // namespace

TEST(RepoRowHeader, FollowsHealthChangesAndCounts)
{
    // One row of the table: the input repository, whether the row is expanded, and the header
    // fields it must produce.
    struct Case {
        const char *name;
        RepoInfo repo;
        bool expanded;
        QColor color;
        qsizetype badge;
        QString branch;
        QStringList pills;
    };
    RepoInfo conflicts = repo();
    conflicts.conflicts = {QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    RepoInfo untracked = repo();
    untracked.untracked = {QStringLiteral("new.txt")};
    RepoInfo twice = repo();
    // The same file is listed as both modified and staged, and the case expects a badge of 2, so
    // it counts once in each list.
    twice.modified = {{QStringLiteral("x.c"), QStringLiteral("M")}};
    twice.staged = {{QStringLiteral("x.c"), QStringLiteral("M")}};
    RepoInfo both = repo(2, 1);

    // Colour follows the worst state: conflicts give red, any local change amber, behind gives
    // violet even when also ahead, and ahead alone gives teal. The asterisk on the branch appears
    // for untracked or modified files, but not for conflicts alone.
    const Case cases[] = {
        {"clean", repo(), false, Palette::gray(), 0, "Rama: main", {}},
        {"conflicts only", conflicts, false, Palette::red(), 2, "Rama: main", {}},
        {"untracked only", untracked, false, Palette::amber(), 1, "Rama: main*", {}},
        {"modified and staged count twice", twice, false, Palette::amber(), 2, "Rama: main*", {}},
        {"behind 3", repo(3, 0), false, Palette::violet(), 0, "Rama: main", {"↓ Bajar (3)"}},
        {"ahead 2", repo(0, 2), false, Palette::teal(), 0, "Rama: main", {"↑ Subir (2)", "↶ Undo"}},
        {"both", both, false, Palette::violet(), 0, "Rama: main", {"↓ Bajar (2)", "↑ Subir (1)", "↶ Undo"}},
        {"expanded shows no pills", both, true, Palette::violet(), 0, "Rama: main", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Header h = headerModel(c.repo, c.expanded);
        EXPECT_EQ(h.chevronDown, c.expanded);
        EXPECT_EQ(h.color, c.color);
        EXPECT_EQ(h.badge, c.badge);
        EXPECT_EQ(h.branchText, c.branch);
        EXPECT_EQ(pillTexts(h), c.pills);
    }
    // For a repo both behind and ahead, the pills come in the order pull, push, undo, coloured
    // violet, teal and blue.
    const Header h = headerModel(both, false);
    ASSERT_EQ(h.pills.size(), 3);
    EXPECT_EQ(h.pills[0].color, Palette::violet());
    EXPECT_EQ(h.pills[1].color, Palette::teal());
    EXPECT_EQ(h.pills[2].color, Palette::blue());
}

TEST(RepoRowDetails, ActionsDependOnAheadAndBehind)
{
    // Collects the detail action labels; Fetch comes first in all three cases, and pull or push
    // plus undo follow the counts.
    auto texts = [](const RepoInfo &r) {
        QStringList out;
        for (const Action &a : actions(r))
            out << a.text;
        return out;
    };
    EXPECT_EQ(texts(repo()), QStringList{"↻ Fetch"});
    EXPECT_EQ(texts(repo(3, 0)), (QStringList{"↻ Fetch", "↓ Bajar (3)"}));
    EXPECT_EQ(texts(repo(0, 1)), (QStringList{"↻ Fetch", "↑ Subir (1)", "↶ Undo commit"}));
}

TEST(RepoRowDetails, ConflictBannerAgreesInNumber)
{
    // The singular "archivo" is used only for one file; 2 and 3 take the plural.
    EXPECT_EQ(conflictBannerText(1), QStringLiteral("⚠ 1 archivo con conflictos"));
    EXPECT_EQ(conflictBannerText(2), QStringLiteral("⚠ 2 archivos con conflictos"));
    EXPECT_EQ(conflictBannerText(3), QStringLiteral("⚠ 3 archivos con conflictos"));
}

TEST(RepoRowDetails, ChangeEntriesKeepStagedLetterAndExcludeConflicts)
{
    // One file in each list. The staged letter A is kept, a modified D is shown as M, the
    // untracked file becomes U, and the conflicted file is left out.
    RepoInfo r = repo();
    r.staged = {{QStringLiteral("a.txt"), QStringLiteral("A")}};
    r.modified = {{QStringLiteral("b.txt"), QStringLiteral("D")}};
    r.untracked = {QStringLiteral("c.txt")};
    r.conflicts = {QStringLiteral("d.txt")};
    const QList<ChangeEntry> expected{{"a.txt", "A"}, {"b.txt", "M"}, {"c.txt", "U"}};
    EXPECT_EQ(changeListEntries(r), expected);

    // A, M, U, D and C get colours; other letters, and two-letter codes such as MM, give an
    // invalid colour.
    EXPECT_EQ(statusLetterColor("A"), Palette::teal());
    EXPECT_EQ(statusLetterColor("M"), Palette::amber());
    EXPECT_EQ(statusLetterColor("U"), Palette::teal());
    EXPECT_EQ(statusLetterColor("D"), Palette::red());
    EXPECT_EQ(statusLetterColor("C"), Palette::red());
    EXPECT_FALSE(statusLetterColor("R").isValid());
    EXPECT_FALSE(statusLetterColor("MM").isValid());
}

TEST(RepoRowDetails, FileSplitsIntoNameAndFolder)
{
    const struct {
        const char *file;
        FileSplit split;
    } cases[] = {
        {"src/app/main.c", {"main.c", "src/app"}},
        {"a.txt", {"a.txt", ""}},
        // Untracked folders as git lists them.
        {"newdir/", {"newdir", ""}},
        {"src/gen/", {"gen", "src"}},
        // Quoted by git (a non-ASCII name): the quotes wrap the whole path, not its last part.
        {"\"\\303\\261ueva/\"", {"\\303\\261ueva", ""}},
        {"\"src/\\303\\261.txt\"", {"\\303\\261.txt", "src"}},
    };
    // A trailing slash is dropped before the split, and a path with a single part gets an empty
    // folder.
    for (const auto &c : cases)
        EXPECT_EQ(splitFilePath(QString::fromUtf8(c.file)), c.split) << c.file;
}

TEST(RepoRowDetails, HistoryKeyChangesWithBranchAndCounts)
{
    // The key is path|branch|ahead|behind, here ending in main|2|0. Adding an untracked file
    // leaves the key unchanged, so a change to files alone keeps the same key.
    RepoInfo r = repo(0, 2);
    r.path = QStringLiteral("/Users/dev/src/api");
    EXPECT_EQ(recentCommitsTaskKey(r), QStringLiteral("/Users/dev/src/api|main|2|0"));
    RepoInfo onlyFiles = r;
    onlyFiles.untracked = {QStringLiteral("x")};
    EXPECT_EQ(recentCommitsTaskKey(onlyFiles), recentCommitsTaskKey(r));
}

TEST(RepoRowDetails, ReferenceChipsAndGraphNodes)
{
    using K = CommitInfo::RefKind;
    // HEAD chips use system purple with a 0.22 opacity fill. Local branches use teal and remote
    // branches blue, both at 0.18, with the text in the full colour. Tags get a label prefix and
    // no text colour of their own.
    EXPECT_EQ(refChipStyle({"HEAD", K::head}),
              (ChipStyle{"HEAD", ViewStyle::withOpacity(ViewStyle::systemPurple(), 0.22), ViewStyle::systemPurple()}));
    EXPECT_EQ(refChipStyle({"main", K::branchLocal}),
              (ChipStyle{"main", ViewStyle::withOpacity(Palette::teal(), 0.18), Palette::teal()}));
    EXPECT_EQ(refChipStyle({"origin/main", K::branchRemote}),
              (ChipStyle{"origin/main", ViewStyle::withOpacity(Palette::blue(), 0.18), Palette::blue()}));
    const ChipStyle tag = refChipStyle({"beta", K::tag});
    EXPECT_EQ(tag.text, QStringLiteral("🏷 beta"));
    EXPECT_FALSE(tag.textColor.isValid()); // secondary

    // Builds a commit with only its ref text and merge flag set.
    auto commit = [](const char *refs, bool merge) {
        CommitInfo c;
        c.hash = "h";
        c.refs = QString::fromUtf8(refs);
        c.isMerge = merge;
        return c;
    };
    using S = GraphNode::Shape;
    // A commit whose refs include HEAD gets a teal head ring, merge or not. With no refs, merges
    // are blue rings and other commits blue dots. Other refs keep the shape but turn orange.
    EXPECT_EQ(graphNode(commit("HEAD -> main, origin/main", true)), (GraphNode{S::headRing, Palette::teal()}));
    EXPECT_EQ(graphNode(commit("HEAD -> main", false)), (GraphNode{S::headRing, Palette::teal()}));
    EXPECT_EQ(graphNode(commit("", true)), (GraphNode{S::ring, Palette::blue()}));
    EXPECT_EQ(graphNode(commit("", false)), (GraphNode{S::dot, Palette::blue()}));
    EXPECT_EQ(graphNode(commit("feature", false)), (GraphNode{S::dot, SystemColors::orange()}));
    EXPECT_EQ(graphNode(commit("feature", true)), (GraphNode{S::ring, SystemColors::orange()}));
}

TEST(RepoRowDetails, CommitButtonIgnoresTheDraft)
{
    // Untracked-only and conflict-only repos both enable the button, while a repo that is only
    // ahead does not; no draft message is passed in.
    RepoInfo untrackedOnly = repo();
    untrackedOnly.untracked = {QStringLiteral("x")};
    RepoInfo conflictOnly = repo();
    conflictOnly.conflicts = {QStringLiteral("x")};
    EXPECT_TRUE(commitButtonEnabled(untrackedOnly));
    EXPECT_TRUE(commitButtonEnabled(conflictOnly));
    EXPECT_FALSE(commitButtonEnabled(repo(0, 3)));
    EXPECT_EQ(commitPlaceholder("main"), QStringLiteral("Mensaje (Ctrl+↩ para commit en \"main\")"));
}

TEST(RepoListModelTest, ContentStateOrder)
{
    using C = RepoListModel::Content;
    // The flags are: folders are watched, the list is empty, a scan is running, and these folders
    // have been scanned.
    struct Case { bool folders, empty, loading, scanned; C expected; };
    // No folders gives noFolders. A non-empty list shows while loading or not. An empty list is
    // scanning while loading and becomes none only after a scan.
    const Case cases[] = {
        {false, false, true, false, C::noFolders},
        {false, true, false, true, C::noFolders},
        {true, false, true, false, C::list},
        {true, false, false, true, C::list},
        {true, true, true, true, C::scanning},
        {true, true, false, true, C::none},
        // Nothing found is said only after a scan of these folders: before one, it is to come.
        {true, true, false, false, C::scanning},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RepoListModel::contentState(c.folders, c.empty, c.loading, c.scanned), c.expected)
            << c.folders << c.empty << c.loading << c.scanned;
}

TEST(RepoListModelTest, BulkCountsAndToggle)
{
    // The text is done over total, with the failed count appended only when it is nonzero.
    EXPECT_EQ(RepoListModel::bulkCountsText(3, 8, 0), QStringLiteral("3/8"));
    EXPECT_EQ(RepoListModel::bulkCountsText(3, 8, 1), QStringLiteral("3/8 · 1 failed"));
    EXPECT_EQ(RepoListModel::bulkCountsText(7, 7, 2), QStringLiteral("7/7 · 2 failed"));

    using RepoListModel::toggledSelection;
    // Toggling the selected path clears it, and any other path replaces it.
    EXPECT_EQ(toggledSelection(std::nullopt, "/a"), std::optional<QString>("/a"));
    EXPECT_EQ(toggledSelection(QString("/a"), "/a"), std::nullopt);
    EXPECT_EQ(toggledSelection(QString("/a"), "/b"), std::optional<QString>("/b"));
}

TEST(StationTabModelTest, ConcurrencyMenuAndDeleteGuard)
{
    using StationTabModel::ConcurrencyItem;
    // Three fixed choices, 2, 5 and 10, with 5 marked default; the item equal to the current value
    // is the checked one.
    EXPECT_EQ(StationTabModel::concurrencyItems(10),
              (QList<ConcurrencyItem>{{2, "2 repos", false}, {5, "5 repos (default)", false}, {10, "10 repos", true}}));
    EXPECT_EQ(StationTabModel::concurrencyItems(5)[1], (ConcurrencyItem{5, "5 repos (default)", true}));
    EXPECT_TRUE(StationTabModel::concurrencyItems(2)[0].checked);
    // Delete is refused for a count of 1 and offered for 2.
    EXPECT_FALSE(StationTabModel::offersDelete(1));
    EXPECT_TRUE(StationTabModel::offersDelete(2));
    // Surrounding whitespace is trimmed, and an all-blank name gives nullopt.
    EXPECT_EQ(StationTabModel::confirmedName(" \tWork\n"), std::optional<QString>("Work"));
    EXPECT_EQ(StationTabModel::confirmedName("   "), std::nullopt);
}
