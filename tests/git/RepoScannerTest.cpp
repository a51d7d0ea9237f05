/*
 * Tests for RepoScanner::scanRepos, which walks a folder tree and returns the folders holding a
 * ".git" folder. The root comes first when it is a repository, and a parent comes before any
 * repository nested under it. The cases pin a depth bound of nine levels below the root, a fixed
 * list of skipped names matched case-sensitively, and the rule that a ".git" file does not count.
 * They also pin link following that ends at the depth bound, exclusions matched as exact texts,
 * and that looking up each entry's type gives the same list, in the same order, as the types a
 * directory listing reports. Every test builds its tree in a fresh QTemporaryDir owned by the
 * fixture.
 */
#include "git/RepoScanner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A folder with an empty ".git" folder is all the scanner looks for.
void makeRepo(const QString &path)
{
    // ASSERT_TRUE inside a void helper returns only from the helper, so a failed mkpath ends this
    // setup step while the calling test carries on.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/.git")));
}

// scanRepos orders results by walk order, not by name; sorting both sides lets a test compare
// contents alone.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

class RepoScannerTest : public ::testing::Test {
protected:
    // Joins with '/' on every platform, the form in which the tests expect scanRepos to report
    // paths.
    QString at(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RepoScannerTest, RootFirstThenEachRepositoryBeforeThoseInsideIt)
{
    makeRepo(m_dir.path());
    makeRepo(at(QStringLiteral("a")));
    makeRepo(at(QStringLiteral("a/inner")));
    makeRepo(at(QStringLiteral("plain/b")));
    // The hidden folder must be found too: names starting with a dot are walked like any other.
    QDir().mkpath(at(QStringLiteral(".hidden/c/.git")));

    const QStringList found = RepoScanner::scanRepos(m_dir.path());
    // Five results: the root, a, a/inner, plain/b and .hidden/c; finding a repository does not
    // stop the walk into its subfolders.
    ASSERT_EQ(found.size(), 5);
    EXPECT_EQ(found.first(), m_dir.path());
    // Only the parent-before-child order is pinned; siblings may come in any order, hence the
    // sorted comparison next.
    EXPECT_LT(found.indexOf(at(QStringLiteral("a"))), found.indexOf(at(QStringLiteral("a/inner"))));
    EXPECT_EQ(sorted(found), sorted({m_dir.path(), at(QStringLiteral("a")), at(QStringLiteral("a/inner")),
                                     at(QStringLiteral("plain/b")), at(QStringLiteral(".hidden/c"))}));

    // A trailing separator on the root is not doubled; the root itself is reported as given.
    const QStringList viaSlash = RepoScanner::scanRepos(m_dir.path() + QLatin1Char('/'));
    EXPECT_EQ(viaSlash.first(), m_dir.path() + QLatin1Char('/'));
    // Paths below a root given with a trailing slash still carry a single separator, as at()
    // builds them.
    EXPECT_TRUE(viaSlash.contains(at(QStringLiteral("a/inner"))));
}

TEST_F(RepoScannerTest, DepthBoundFindsLevelNineNotTen)
{
    QString nine = m_dir.path();
    // Builds d1 to d9 under the root, so this repository sits nine levels down and its d10 child
    // ten levels down.
    for (int level = 1; level <= 9; ++level)
        nine += QStringLiteral("/d%1").arg(level);
    makeRepo(nine);
    makeRepo(nine + QStringLiteral("/d10"));
    // Exactly one result: the level-ten repository is past the bound, and the root itself holds no
    // ".git" here.
    EXPECT_EQ(RepoScanner::scanRepos(m_dir.path()), QStringList{nine});
}

TEST_F(RepoScannerTest, SkippedFoldersAreNeitherEnteredNorReported)
{
    // For each skipped name, a repository with that name under top/ and another inside it; neither
    // may appear in the result.
    for (const QString &name : RepoScanner::skippedDirectoryNames()) {
        makeRepo(at(QStringLiteral("top/") + name));
        makeRepo(at(QStringLiteral("top/") + name + QStringLiteral("/x")));
    }
    // Pins the list at 14 names; changing the list means changing this count.
    EXPECT_EQ(RepoScanner::skippedDirectoryNames().size(), 14);
    makeRepo(at(QStringLiteral("top/Build"))); // names match case-sensitively
    // "top" holds ".git/.git", so it is a repository itself; nothing inside ".git" is.
    EXPECT_EQ(RepoScanner::scanRepos(at(QStringLiteral("top"))),
              (QStringList{at(QStringLiteral("top")), at(QStringLiteral("top/Build"))}));
}

TEST_F(RepoScannerTest, GitFileIsNoRepositoryButItsFoldersAreWalked)
{
    QDir().mkpath(at(QStringLiteral("worktree/sub")));
    // Here ".git" is a plain file holding a gitdir line, not a folder, so worktree is no
    // repository, yet its subfolders are still searched.
    QFile gitFile(at(QStringLiteral("worktree/.git")));
    ASSERT_TRUE(gitFile.open(QIODevice::WriteOnly));
    gitFile.write("gitdir: /elsewhere\n");
    gitFile.close();
    makeRepo(at(QStringLiteral("worktree/sub/repo")));

    EXPECT_FALSE(RepoScanner::isGitRepoDirectory(at(QStringLiteral("worktree"))));
    // Only sub/repo appears: the walk passes through worktree and sub without reporting either.
    EXPECT_EQ(RepoScanner::scanRepos(m_dir.path()), QStringList{at(QStringLiteral("worktree/sub/repo"))});
}

TEST_F(RepoScannerTest, LinksAreFollowedAndLoopsEnd)
{
    QTemporaryDir elsewhere;
    makeRepo(elsewhere.path() + QStringLiteral("/target"));
    QDir().mkpath(at(QStringLiteral("top")));
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/target"), at(QStringLiteral("top/linked"))));
    // The link leads outside the scanned root, and the repository is reported under the link's
    // path, not the target's.
    EXPECT_EQ(RepoScanner::scanRepos(at(QStringLiteral("top"))), QStringList{at(QStringLiteral("top/linked"))});

    // A link back to an ancestor re-walks the tree until the depth bound, then stops.
    makeRepo(at(QStringLiteral("loop/repo")));
    // loop/back points at loop itself, so loop/back/repo, loop/back/back/repo and so on are each
    // new paths to the same repository.
    ASSERT_TRUE(QFile::link(at(QStringLiteral("loop")), at(QStringLiteral("loop/back"))));
    const QStringList found = RepoScanner::scanRepos(at(QStringLiteral("loop")));
    EXPECT_TRUE(found.contains(at(QStringLiteral("loop/repo"))));
    EXPECT_TRUE(found.contains(at(QStringLiteral("loop/back/back/repo"))));
    EXPECT_EQ(found.size(), 9) << "found again under back/, back/back/, ... down to level 9";
}

TEST_F(RepoScannerTest, MissingOrFileRootAndExclusions)
{
    // A missing root gives an empty list rather than an error.
    EXPECT_TRUE(RepoScanner::scanRepos(at(QStringLiteral("missing"))).isEmpty());
    QFile file(at(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A root that is a plain file gives an empty list as well.
    EXPECT_TRUE(RepoScanner::scanRepos(at(QStringLiteral("file"))).isEmpty());

    makeRepo(at(QStringLiteral("r1")));
    makeRepo(at(QStringLiteral("r2")));
    // The exclusion drops r1 itself, leaving only r2.
    EXPECT_EQ(RepoScanner::scanRepos(m_dir.path(), {at(QStringLiteral("r1"))}), QStringList{at(QStringLiteral("r2"))});
    // Exclusions are exact texts: a trailing separator does not match.
    EXPECT_EQ(RepoScanner::scanRepos(m_dir.path(), {at(QStringLiteral("r1/"))}).size(), 2);
}

// Where the file system gives no entry types, every entry is looked up: the same repositories
// come out, in the same order, as from the types a listing gives.
TEST_F(RepoScannerTest, EntriesWithoutATypeAreLookedUp)
{
    makeRepo(m_dir.path());
    makeRepo(at(QStringLiteral("a")));
    makeRepo(at(QStringLiteral("a/src/inner")));
    // node_modules must be among the skipped names, since hidden is absent from the expected list.
    makeRepo(at(QStringLiteral("node_modules/hidden")));
    // b's ".git" folder has content, and b is found just like the repositories with an empty
    // ".git".
    QDir().mkpath(at(QStringLiteral("b/.git/objects")));
    QTemporaryDir elsewhere;
    makeRepo(elsewhere.path() + QStringLiteral("/target"));
    QDir().mkpath(elsewhere.path() + QStringLiteral("/gitdir"));
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/target"), at(QStringLiteral("linked"))));
    QDir().mkpath(at(QStringLiteral("viaLink")));
    // viaLink's ".git" is a link to a folder, and viaLink counts as a repository, so the ".git"
    // check follows links.
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/gitdir"), at(QStringLiteral("viaLink/.git"))));
    QFile file(at(QStringLiteral("a/src/file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // fileLink leads to a file, so it is neither walked nor reported.
    ASSERT_TRUE(QFile::link(at(QStringLiteral("a/src/file.txt")), at(QStringLiteral("fileLink"))));
    QString nine = at(QStringLiteral("deep"));
    // Starts at d2 because "deep" is already level one, so this repository is again nine levels
    // down and its d10 child ten.
    for (int level = 2; level <= 9; ++level)
        nine += QStringLiteral("/d%1").arg(level);
    makeRepo(nine);
    makeRepo(nine + QStringLiteral("/d10"));

    const QStringList expected{m_dir.path(),         at(QStringLiteral("a")),       at(QStringLiteral("a/src/inner")),
                               at(QStringLiteral("b")), at(QStringLiteral("linked")), at(QStringLiteral("viaLink")),
                               nine};
    const QStringList fromTypes = RepoScanner::scanRepos(m_dir.path());
    EXPECT_EQ(sorted(fromTypes), sorted(expected));
    // lookUpEach must return not just the same set but the same order as the listing types give.
    EXPECT_EQ(RepoScanner::scanRepos(m_dir.path(), {}, RepoScanner::EntryTypes::lookUpEach), fromTypes);
}
