// A repository that names commands of its own (hooks, fsmonitor, filters, diff and signature
// programs) runs none of them through the program's own reads, yet a pull the user asks for runs
// its hooks as git in a terminal would; a pull is never cut halfway by its time limit; an
// inherited GIT_DIR and its kin point no run elsewhere; a commit message of any size arrives whole.

#include "AppStateTestSupport.h"
#include "DescriptorsExhausted.h"

#include "git/GitEngine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>

#include <sys/stat.h>

namespace {

// The commands a hostile repository configures; each one leaves a marker file named after it.
const QStringList kHostileCommands{QStringLiteral("fsmonitor"),         QStringLiteral("clean-filter"),
                                   QStringLiteral("smudge-filter"),     QStringLiteral("process-filter"),
                                   QStringLiteral("post-index-change"), QStringLiteral("post-checkout"),
                                   QStringLiteral("reference-transaction"), QStringLiteral("external-diff"),
                                   QStringLiteral("textconv"),          QStringLiteral("gpg"),
                                   QStringLiteral("pager"),             QStringLiteral("submodule-clean-filter")};

QString marker(const QString &markers, const QString &command)
{
    return markers + QLatin1Char('/') + command;
}

QStringList markersPresent(const QString &markers)
{
    QStringList present;
    for (const QString &command : kHostileCommands) {
        if (QFileInfo::exists(marker(markers, command)))
            present << command;
    }
    return present;
}

struct IndexStamp {
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const IndexStamp &) const = default;
};

IndexStamp indexStamp(const QString &repo)
{
    struct stat st {};
    ::stat(QFile::encodeName(repo + QStringLiteral("/.git/index")).constData(), &st);
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

class HostileRepository : public RepoFixture {
protected:
    void SetUp() override { GitRepo::setIdentity(m_env); }

    // A clone one commit behind its upstream whose configuration, attributes and hooks name a
    // command for everything a read could run, each an identity that leaves its marker. Its
    // last commit carries a signature and its filtered file's time no longer matches the index
    // (as after unpacking an archive), while its content does.
    QString makeHostileRepo(const QString &markers)
    {
        const Upstream upstream = GitRepo::makeUpstream(dir(QStringLiteral("upstream")), QStringLiteral("first.txt"));
        const QString repo = dir(QStringLiteral("watched")) + QStringLiteral("/hostile");
        git(m_work.path(), {QStringLiteral("clone"), QStringLiteral("-q"), upstream.remote, repo});
        // A submodule whose own configuration names a filter for its files.
        const QString submoduleSource = makeRepo(QStringLiteral("submodule-source"));
        writeFile(submoduleSource + QStringLiteral("/.gitattributes"), "*.txt filter=z\n");
        git(submoduleSource, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
        GitRepo::commitFile(submoduleSource, QStringLiteral("inside.txt"), "inside\n", QStringLiteral("inside"));
        git(repo, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                   QStringLiteral("add"), QStringLiteral("-q"), submoduleSource, QStringLiteral("sub")});

        writeFile(repo + QStringLiteral("/.gitattributes"), "data.txt filter=x diff=x\nother.txt filter=y\n");
        writeFile(repo + QStringLiteral("/other.txt"), "other data\n");
        git(repo, {QStringLiteral("add"), QStringLiteral(".gitattributes"), QStringLiteral("other.txt")});
        GitRepo::commitFile(repo, QStringLiteral("data.txt"), "the data\n", QStringLiteral("data"));

        // A signed commit on top: a signature header git asks the signature program to verify.
        QByteArray commit = git(repo, {QStringLiteral("cat-file"), QStringLiteral("commit"), QStringLiteral("HEAD")});
        const qsizetype body = commit.indexOf("\n\n");
        commit.insert(body + 1, "gpgsig -----BEGIN PGP SIGNATURE-----\n \n -----END PGP SIGNATURE-----\n");
        writeFile(m_work.filePath(QStringLiteral("signed")), commit);
        const QByteArray hash = git(repo, {QStringLiteral("hash-object"), QStringLiteral("-t"), QStringLiteral("commit"),
                                           QStringLiteral("-w"), m_work.filePath(QStringLiteral("signed"))})
                                    .trimmed();
        git(repo, {QStringLiteral("update-ref"), QStringLiteral("HEAD"), QString::fromLatin1(hash)});

        GitRepo::commitFile(upstream.seed, QStringLiteral("remote.txt"), "from elsewhere\n", QStringLiteral("remote"));
        git(upstream.seed, {QStringLiteral("push"), QStringLiteral("-q")});

        QDir().mkpath(markers);
        const auto command = [&](const QString &name, const QByteArray &then) {
            return writeShellScript(m_work.filePath(QStringLiteral("bin/") + name),
                                    "touch '" + QFile::encodeName(marker(markers, name)) + "'\n" + then);
        };
        const QList<QPair<QString, QString>> config{
            {QStringLiteral("core.fsmonitor"), command(QStringLiteral("fsmonitor"), "exit 1\n")},
            {QStringLiteral("filter.x.clean"), command(QStringLiteral("clean-filter"), "cat\n")},
            {QStringLiteral("filter.x.smudge"), command(QStringLiteral("smudge-filter"), "cat\n")},
            {QStringLiteral("filter.x.required"), QStringLiteral("true")},
            {QStringLiteral("filter.y.process"), command(QStringLiteral("process-filter"), "exit 1\n")},
            {QStringLiteral("diff.external"), command(QStringLiteral("external-diff"), "")},
            {QStringLiteral("diff.x.textconv"), command(QStringLiteral("textconv"), "cat \"$1\"\n")},
            {QStringLiteral("log.showSignature"), QStringLiteral("true")},
            {QStringLiteral("gpg.program"), command(QStringLiteral("gpg"), "exit 1\n")},
            {QStringLiteral("core.pager"), command(QStringLiteral("pager"), "cat\n")},
            {QStringLiteral("pager.log"), QStringLiteral("true")},
            {QStringLiteral("pager.status"), QStringLiteral("true")},
            {QStringLiteral("submodule.sub.ignore"), QStringLiteral("none")},
        };
        for (const auto &[key, value] : config)
            git(repo, {QStringLiteral("config"), key, value});
        git(repo + QStringLiteral("/sub"), {QStringLiteral("config"), QStringLiteral("filter.z.clean"),
                                            command(QStringLiteral("submodule-clean-filter"), "cat\n")});
        for (const QString &hook : {QStringLiteral("post-index-change"), QStringLiteral("post-checkout"),
                                    QStringLiteral("reference-transaction")})
            writeShellScript(repo + QStringLiteral("/.git/hooks/") + hook,
                             "touch '" + QFile::encodeName(marker(markers, hook)) + "'\n");

        for (const QString &name : {QStringLiteral("data.txt"), QStringLiteral("other.txt"), QStringLiteral("sub/inside.txt")}) {
            QFile file(repo + QLatin1Char('/') + name);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        }
        return repo;
    }

    ScopedEnv m_env;
};

// A scan, a status read and the row's history of a repository that names a command for
// everything run none of them, leave its index as it was, and still tell the truth: a file whose
// time changed but whose content did not is not modified. A pull the user asks for runs the
// repository's own hooks, as it would in a terminal.
TEST_F(HostileRepository, ReadsRunNothingTheRepositoryConfiguresButAPullRunsItsHooks)
{
    const QString markers = m_work.filePath(QStringLiteral("markers"));
    const QString repo = makeHostileRepo(markers);
    ASSERT_EQ(markersPresent(markers), QStringList());
    const IndexStamp index = indexStamp(repo);

    AppState state(new StationStore);
    state.stationStore()->addWatchedFolder(m_work.filePath(QStringLiteral("watched")));
    state.refresh();
    ASSERT_TRUE(waitUntil([&] { return !state.repos().isEmpty() && !state.loading(); }, 30000));
    GitEngine engine;
    const RepoInfo status = engine.status(repo, m_work.path()).result();
    const QList<CommitInfo> history = engine.log(repo, 10).result();

    EXPECT_EQ(markersPresent(markers), QStringList());
    EXPECT_EQ(indexStamp(repo), index) << "a read wrote the index";
    for (const RepoInfo &info : {state.repos().value(0), status}) {
        EXPECT_EQ(info.branch, QStringLiteral("main"));
        EXPECT_EQ(info.ahead, 1);
        EXPECT_TRUE(info.modified.isEmpty()) << info.modified.size();
        EXPECT_TRUE(info.staged.isEmpty());
        EXPECT_TRUE(info.untracked.isEmpty());
    }
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.first().message, QStringLiteral("data"));

    // A process filter that speaks no protocol would fail any checkout; the pull only needs to show its hooks run.
    git(repo, {QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("filter.y.process")});
    const GitOutcome pulled = engine.pull(repo).result();
    ASSERT_TRUE(pulled.ok()) << pulled.errorText().toStdString();
    EXPECT_TRUE(markersPresent(markers).contains(QStringLiteral("post-checkout"))) << markersPresent(markers).join(QLatin1Char(' ')).toStdString();
}

// A pull held in its rebase by a slow hook well past the run's time limit is not cut: it goes on
// to its end, leaves the repository pulled, and only then is its caller answered, with success.
TEST_F(HostileRepository, APullPastItsTimeLimitEndsWhole)
{
    const QString ready = m_work.filePath(QStringLiteral("ready"));
    const QString release = m_work.filePath(QStringLiteral("release"));
    const QString repo = GitRepo::makeHeldPull(m_work.path(), QStringLiteral("alpha"), ready, release);
    const GitEngine engine(QStringLiteral("/usr/bin/git"), 1.0);
    QElapsedTimer clock;
    clock.start();
    QFuture<GitOutcome> pull = engine.run(repo, GitEngine::pullArgs());

    ASSERT_TRUE(waitUntil([&] { return GitRepo::heldPullSession(ready, QStringLiteral("alpha")) > 0; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return pull.isFinished() || clock.elapsed() > 2500; }, 30000));
    EXPECT_FALSE(pull.isFinished()) << "answered before the pull ended";
    EXPECT_TRUE(QFileInfo::exists(repo + QStringLiteral("/.git/rebase-merge"))) << "the rebase is under way";

    ASSERT_TRUE(writeFileBytes(release, {}));
    ASSERT_TRUE(waitUntil([&] { return pull.isFinished(); }, 60000));
    EXPECT_TRUE(pull.result().ok()) << pull.result().errorText().toStdString();
    GitRepo::expectPulledWhole(repo);
}

// GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE in the program's environment (a bare "dotfiles"
// set-up, a launch from a git hook) change no status and send no commit elsewhere.
TEST_F(HostileRepository, InheritedRepositoryVariablesChangeNoResult)
{
    const QString decoy = makeRepo(QStringLiteral("decoy"));
    writeFile(decoy + QStringLiteral("/decoy-only.txt"), "x\n");
    git(decoy, {QStringLiteral("add"), QStringLiteral("decoy-only.txt")});
    const QString other = makeRepo(QStringLiteral("other"));
    GitRepo::commitFile(other, QStringLiteral("tracked.txt"), "one\n", QStringLiteral("tracked"));
    git(other, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
    writeFile(other + QStringLiteral("/tracked.txt"), "two\n");
    writeFile(other + QStringLiteral("/new.txt"), "new\n");
    const QString decoyHead = QString::fromUtf8(git(decoy, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));

    GitEngine engine;
    const RepoInfo expected = engine.status(other, m_work.path()).result();
    RepoInfo status;
    GitOutcome committed;
    {
        ScopedEnv env;
        env.set("GIT_DIR", QFile::encodeName(decoy + QStringLiteral("/.git")))
            .set("GIT_WORK_TREE", QFile::encodeName(decoy))
            .set("GIT_INDEX_FILE", QFile::encodeName(decoy + QStringLiteral("/.git/index")))
            .set("GIT_OBJECT_DIRECTORY", QFile::encodeName(decoy + QStringLiteral("/.git/objects")));
        status = engine.status(other, m_work.path()).result();
        committed = engine.commit(other, QStringLiteral("from other")).result();
    }
    EXPECT_EQ(status, expected);
    EXPECT_EQ(status.branch, QStringLiteral("feature"));
    ASSERT_TRUE(committed.ok()) << committed.errorText().toStdString();
    EXPECT_EQ(git(other, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s"), QStringLiteral("--name-only")}),
              "from other\n\nnew.txt\ntracked.txt\n");
    EXPECT_EQ(QString::fromUtf8(git(decoy, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")})), decoyHead);
}

// A message far beyond what a command line holds is committed whole; a commit that cannot even
// start stages nothing and says what failed.
TEST_F(HostileRepository, ACommitMessageOfAnySizeArrivesWholeAndAFailedStartStagesNothing)
{
    const QString repo = makeRepo(QStringLiteral("repo"));
    writeFile(repo + QStringLiteral("/a.txt"), "a\n");
    QString message = QStringLiteral("A long story\n");
    for (int line = 0; message.size() < 300 * 1024; ++line)
        message += QStringLiteral("\nline %1: señal \"quoted\" $HOME `ticks` \\ back").arg(line);

    GitEngine engine(QStringLiteral("/usr/bin/git"), 30.0, 1);
    engine.log(repo, 1).waitForFinished(); // its one worker thread is started while it still can be
    {
        DescriptorsExhausted exhausted;
        const GitOutcome refused = engine.commit(repo, message).result();
        exhausted.release();
        EXPECT_TRUE(refused.errorText().startsWith(QStringLiteral("memfd_create: "))) << refused.errorText().toStdString();
    }
    EXPECT_EQ(git(repo, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}), "");

    const GitOutcome committed = engine.commit(repo, message).result();
    ASSERT_TRUE(committed.ok()) << committed.errorText().left(200).toStdString();
    const QString logged = QString::fromUtf8(git(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B")}));
    qsizetype differs = 0;
    while (differs < logged.size() && differs < message.size() && logged[differs] == message[differs])
        ++differs;
    EXPECT_EQ(differs, message.size()) << logged.mid(differs - 20, 40).toStdString() << "|" << message.mid(differs - 20, 40).toStdString();
    EXPECT_EQ(logged.mid(message.size()), QStringLiteral("\n\n"));
    EXPECT_EQ(git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}), "");
}

// A filter driver whose name is not valid UTF-8 is still the repository's own: a status read
// runs it no more than any other, and still reports the file unchanged.
TEST_F(HostileRepository, AFilterNamedInAnyBytesIsNotRunByAStatusRead)
{
    const QString repo = makeRepo(QStringLiteral("repo"));
    writeFile(repo + QStringLiteral("/.gitattributes"), "data.txt filter=\xff\xfe\n");
    git(repo, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
    GitRepo::commitFile(repo, QStringLiteral("data.txt"), "the data\n", QStringLiteral("data"));
    const QString markers = m_work.filePath(QStringLiteral("markers"));
    QDir().mkpath(markers);
    const QString clean = writeShellScript(m_work.filePath(QStringLiteral("bin/clean")),
                                           "touch '" + QFile::encodeName(marker(markers, QStringLiteral("clean-filter"))) + "'\ncat\n");
    QFile config(repo + QStringLiteral("/.git/config"));
    ASSERT_TRUE(config.open(QIODevice::Append));
    config.write("[filter \"\xff\xfe\"]\n\tclean = " + QFile::encodeName(clean) + "\n");
    config.close();
    QFile data(repo + QStringLiteral("/data.txt"));
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    ASSERT_TRUE(data.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));

    const RepoInfo status = GitEngine().status(repo, m_work.path()).result();
    EXPECT_EQ(markersPresent(markers), QStringList());
    EXPECT_TRUE(status.modified.isEmpty()) << status.modified.size();
}
