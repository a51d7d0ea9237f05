// The program's own status read says what `git status` says in a terminal, also where the
// user's own filter drivers and submodules come in, while it runs nothing a repository names.

#include "AppStateTestSupport.h"

#include "git/GitEngine.h"
#include "git/GitParsers.h"

#include <QDateTime>

#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace {

// The working-tree lists of `git status` in a terminal, for comparison.
GitParsers::PorcelainStatus gitStatus(const QString &repo)
{
    return GitParsers::parsePorcelainStatus(GitRepo::git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}));
}

void expectReadsAsGitStatus(const RepoInfo &read, const QString &repo)
{
    const GitParsers::PorcelainStatus expected = gitStatus(repo);
    EXPECT_EQ(read.modified, expected.modified);
    EXPECT_EQ(read.staged, expected.staged);
    EXPECT_EQ(read.untracked, expected.untracked);
    EXPECT_EQ(read.conflicts, expected.conflicts);
}

// A file whose time no longer matches the index while its content does, as after a `touch`:
// only the clean filter can tell that nothing changed.
void touchLater(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
}

} // namespace

class StatusRead : public RepoFixture {
protected:
    void SetUp() override { GitRepo::setIdentity(m_env); }

    ScopedEnv m_env;
};

// The user's own driver (clean and smudge, no process, in ~/.gitconfig) is used as git uses it,
// also when the repository's configuration names the same driver's clean: only the key the
// repository sets is put back to the user's value, and no empty `process` silences the rest.
TEST_F(StatusRead, TheUsersOwnFilterIsUsedWhereTheRepositoryAlsoNamesIt)
{
    writeFile(m_home.home() + QStringLiteral("/.gitconfig"),
              "[filter \"up\"]\n\tclean = sed s/^smudged/clean/\n\tsmudge = sed s/^clean/smudged/\n");
    const QString repo = makeRepo(QStringLiteral("repo"));
    writeFile(repo + QStringLiteral("/.gitattributes"), "f.txt filter=up\n");
    git(repo, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
    GitRepo::commitFile(repo, QStringLiteral("f.txt"), "smudged\n", QStringLiteral("filtered"));
    git(repo, {QStringLiteral("config"), QStringLiteral("filter.up.clean"), QStringLiteral("sed s/^smudged/clean/")});
    ASSERT_EQ(git(repo, {QStringLiteral("show"), QStringLiteral("HEAD:f.txt")}), "clean\n") << "the driver ran";
    touchLater(repo + QStringLiteral("/f.txt"));

    const RepoInfo read = GitEngine().status(repo, m_work.path()).result();
    expectReadsAsGitStatus(read, repo);
    EXPECT_TRUE(read.modified.isEmpty());

    // A `process` only the repository names is not run. git takes a set `process`, even an
    // empty one, over the user's clean, so the file is read unfiltered and shows as changed; the
    // user's "required" must not then make git refuse to read it.
    const QString marker = m_work.filePath(QStringLiteral("process-ran"));
    git(repo, {QStringLiteral("config"), QStringLiteral("filter.up.process"),
               writeShellScript(m_work.filePath(QStringLiteral("process")), "touch '" + QFile::encodeName(marker) + "'\n")});
    git(repo, {QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("filter.up.required"), QStringLiteral("true")});
    const RepoInfo unfiltered = GitEngine().status(repo, m_work.path()).result();
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(unfiltered.modified, (QList<FileChange>{{QStringLiteral("f.txt"), QStringLiteral("M")}}));
}

// Edits inside a submodule show the submodule as modified, as `git status` shows it: a changed
// file, an untracked one, a new commit there; an untouched submodule shows nothing.
TEST_F(StatusRead, ASubmoduleWithEditsInsideReadsAsGitStatusReadsIt)
{
    const QString source = makeRepo(QStringLiteral("lib-source"));
    GitRepo::commitFile(source, QStringLiteral("inside.txt"), "inside\n", QStringLiteral("inside"));
    const QString repo = makeRepo(QStringLiteral("repo"));
    git(repo, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
               QStringLiteral("add"), QStringLiteral("-q"), source, QStringLiteral("lib")});
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("lib")});
    const QString lib = repo + QStringLiteral("/lib");
    const QString libHead = QString::fromUtf8(git(lib, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")})).trimmed();

    struct Case {
        const char *name;
        std::function<void()> change;
        bool libModified;
    };
    const QList<Case> cases{
        {"untouched", [] {}, false},
        {"a file edited inside", [&] { writeFile(lib + QStringLiteral("/inside.txt"), "edited\n"); }, true},
        {"only an untracked file inside", [&] { writeFile(lib + QStringLiteral("/new.txt"), "new\n"); }, true},
        {"a new commit inside",
         [&] { GitRepo::commitFile(lib, QStringLiteral("inside.txt"), "committed\n", QStringLiteral("moved")); }, true},
    };
    const GitEngine engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        git(lib, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), libHead});
        git(lib, {QStringLiteral("clean"), QStringLiteral("-qfd")});
        c.change();
        const RepoInfo read = engine.status(repo, m_work.path()).result();
        expectReadsAsGitStatus(read, repo);
        EXPECT_EQ(read.modified.contains(FileChange{QStringLiteral("lib"), QStringLiteral("M")}), c.libModified);
    }
}

// A submodule owned by another user (a `sudo git submodule update` once): git's own discovery
// refuses it, but `git status` looks into it all the same, under its configuration. The read
// shows the repository's changes as `git status` does, and still runs none of the submodule's
// drivers.
TEST_F(StatusRead, ASubmoduleOwnedByAnotherUserHidesNothingAndRunsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to give the submodule to another user";
    const QString source = makeRepo(QStringLiteral("lib-source"));
    writeFile(source + QStringLiteral("/.gitattributes"), "*.txt filter=lib\n");
    git(source, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
    GitRepo::commitFile(source, QStringLiteral("inside.txt"), "inside\n", QStringLiteral("inside"));
    const QString repo = makeRepo(QStringLiteral("repo"));
    git(repo, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
               QStringLiteral("add"), QStringLiteral("-q"), source, QStringLiteral("lib")});
    GitRepo::commitFile(repo, QStringLiteral("top.txt"), "top\n", QStringLiteral("top"));
    const QString lib = repo + QStringLiteral("/lib");
    const QString marker = m_work.filePath(QStringLiteral("driver-ran"));
    git(lib, {QStringLiteral("config"), QStringLiteral("filter.lib.clean"),
              writeShellScript(m_work.filePath(QStringLiteral("clean")), "touch '" + QFile::encodeName(marker) + "'\ncat\n")});
    writeFile(repo + QStringLiteral("/top.txt"), "edited\n");
    touchLater(lib + QStringLiteral("/inside.txt"));
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const QString &folder : {lib, repo + QStringLiteral("/.git/modules/lib")}) {
        for (const auto &item : std::filesystem::recursive_directory_iterator(folder.toStdString()))
            ASSERT_EQ(::lchown(item.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    const RepoInfo read = GitEngine().status(repo, m_work.path()).result();
    EXPECT_TRUE(read.modified.contains(FileChange{QStringLiteral("top.txt"), QStringLiteral("M")}))
        << "the repository's own edit was hidden";
    EXPECT_FALSE(QFile::exists(marker)) << "the submodule's driver ran";
}

// A driver that leaves a mark when it runs, set in a submodule's own configuration for the
// "*.txt" files its history marks, and a tracked file there that only the driver can tell is
// unchanged: a status that looks into the submodule under that configuration runs it.
class SubmoduleRead : public StatusRead {
protected:
    // A repository to add as a submodule, whose files pass through the driver `driver`.
    QString makeSource(const QString &name, const QString &driver)
    {
        const QString source = makeRepo(name);
        writeFile(source + QStringLiteral("/.gitattributes"), "*.txt filter=" + driver.toUtf8() + "\n");
        git(source, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
        GitRepo::commitFile(source, QStringLiteral("kept.txt"), "kept\n", QStringLiteral("kept"));
        return source;
    }

    static void addSubmodule(const QString &repo, const QString &source, const QString &path)
    {
        git(repo, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                   QStringLiteral("add"), QStringLiteral("-q"), source, path});
        git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), path});
    }

    void armDriver(const QString &submodule, const QString &driver)
    {
        git(submodule, {QStringLiteral("config"), QStringLiteral("filter.") + driver + QStringLiteral(".clean"),
                        writeShellScript(m_work.filePath(QStringLiteral("clean")),
                                         "touch '" + QFile::encodeName(marker()) + "'\ncat\n")});
        touchLater(submodule + QStringLiteral("/kept.txt"));
    }

    QString marker() const { return m_work.filePath(QStringLiteral("driver-ran")); }
};

// The submodules are known from the index as it is at each read, not as it was at the first.
TEST_F(SubmoduleRead, ASubmoduleAddedAfterAFirstReadIsReadWithItsDriversKeptFromRunning)
{
    const QString source = makeSource(QStringLiteral("lib-source"), QStringLiteral("lib"));
    const QString repo = makeRepo(QStringLiteral("repo"));
    const GitEngine engine;
    EXPECT_EQ(engine.status(repo, m_work.path()).result().changeCount(), 0);

    addSubmodule(repo, source, QStringLiteral("lib"));
    const QString lib = repo + QStringLiteral("/lib");
    armDriver(lib, QStringLiteral("lib"));
    writeFile(lib + QStringLiteral("/notes.md"), "new\n");

    const RepoInfo read = engine.status(repo, m_work.path()).result();
    EXPECT_FALSE(QFile::exists(marker())) << "the new submodule's driver ran";
    EXPECT_EQ(read.modified, (QList<FileChange>{{QStringLiteral("lib"), QStringLiteral("M")}}));
    expectReadsAsGitStatus(read, repo);
}

// A submodule of a submodule is read as git reads it: changes deep inside show its parent
// submodule as modified, and its own drivers stay unrun.
TEST_F(SubmoduleRead, ChangesInANestedSubmoduleShowItsParentModifiedAndRunNothing)
{
    const QString nestedSource = makeSource(QStringLiteral("nested-source"), QStringLiteral("deep"));
    const QString libSource = makeRepo(QStringLiteral("lib-source"));
    addSubmodule(libSource, nestedSource, QStringLiteral("nested"));
    const QString repo = makeRepo(QStringLiteral("repo"));
    addSubmodule(repo, libSource, QStringLiteral("lib"));
    git(repo, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
               QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("--init"), QStringLiteral("--recursive")});
    const QString nested = repo + QStringLiteral("/lib/nested");
    armDriver(nested, QStringLiteral("deep"));

    const GitEngine engine;
    const RepoInfo untouched = engine.status(repo, m_work.path()).result();
    EXPECT_FALSE(QFile::exists(marker())) << "the nested submodule's driver ran";
    EXPECT_EQ(untouched.changeCount(), 0);

    writeFile(nested + QStringLiteral("/notes.md"), "new\n");
    const RepoInfo edited = engine.status(repo, m_work.path()).result();
    EXPECT_FALSE(QFile::exists(marker())) << "the nested submodule's driver ran";
    EXPECT_EQ(edited.modified, (QList<FileChange>{{QStringLiteral("lib"), QStringLiteral("M")}}));
    expectReadsAsGitStatus(edited, repo);
}

// The branch and the counts come with the working tree in one run; they are what the branch
// and counting commands say on their own, whatever state the repository is in.
TEST_F(StatusRead, BranchAndCountsAreWhatTheirOwnCommandsSay)
{
    const Upstream upstream = makeUpstream();
    const QString clone = m_work.filePath(QStringLiteral("clone"));
    git(m_work.path(), {QStringLiteral("clone"), QStringLiteral("-q"), upstream.remote, clone});
    GitRepo::commitFile(upstream.seed, QStringLiteral("theirs.txt"), "theirs\n", QStringLiteral("theirs"));
    git(upstream.seed, {QStringLiteral("push"), QStringLiteral("-q")});
    GitRepo::commitFile(clone, QStringLiteral("mine.txt"), "mine\n", QStringLiteral("mine"));
    git(clone, {QStringLiteral("fetch"), QStringLiteral("-q")});
    writeFile(clone + QStringLiteral("/mine.txt"), "edited\n");

    const auto own = [](const QString &repo, const QStringList &args) -> QString {
        QProcess process;
        process.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), repo} + args);
        process.waitForFinished(30000);
        return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
    };
    struct Case {
        const char *name;
        std::function<void()> setUp;
        QString expectedBranch;
        qint64 ahead;
        qint64 behind;
    };
    const QList<Case> cases{
        {"ahead 1 and behind 1", [] {}, QStringLiteral("main"), 1, 1},
        {"upstream gone", [&] { git(clone, {QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/remotes/origin/main")}); },
         QStringLiteral("main"), 0, 0},
        {"no upstream", [&] { git(clone, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("local")}); },
         QStringLiteral("local"), 0, 0},
        {"detached", [&] { git(clone, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")}); },
         QStringLiteral("HEAD"), 0, 0},
        {"no commit yet", [&] { git(clone, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--orphan"), QStringLiteral("fresh")}); },
         QStringLiteral("unknown"), 0, 0},
    };
    const GitEngine engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const RepoInfo read = engine.status(clone, m_work.path()).result();
        EXPECT_EQ(read.branch, c.expectedBranch);
        EXPECT_EQ(read.ahead, c.ahead);
        EXPECT_EQ(read.behind, c.behind);
        EXPECT_EQ(read.ahead, own(clone, GitEngine::aheadArgs()).toLongLong());
        EXPECT_EQ(read.behind, own(clone, GitEngine::behindArgs()).toLongLong());
        expectReadsAsGitStatus(read, clone);
    }
}
