/*
 * Builds real git repositories for tests through git(), which gives each run the fixed identity
 * and no system configuration and turns any failure into a test failure. makeHeldPull adds a hook
 * that blocks a pull; heldPullSession, sessionEnded and expectPulledWhole then read /proc and ask
 * git what that pull left.
 */
#include "GitRepo.h"

#include "ScopedEnv.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace GitRepo {

QString git(const QString &folder, const QStringList &args)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Tester"),
                                                     QStringLiteral("-c"), QStringLiteral("user.email=tester@example.com")}
                                             + args);
    const bool finished = process.waitForFinished(60000);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // Stderr goes only into the failure message; stdout is returned either way, for callers that
    // compare it.
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "git " << args.join(QLatin1Char(' ')).toStdString() << " in " << folder.toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return output;
}

QString init(const QString &path, bool withCommit)
{
    QDir().mkpath(path);
    git(path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    // The program's own git runs in this repository get the identity from here.
    git(path, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Tester")});
    git(path, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("tester@example.com")});
    if (withCommit)
        git(path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                   QStringLiteral("init")});
    return path;
}

void commitFile(const QString &repo, const QString &file, const QByteArray &content, const QString &message)
{
    EXPECT_TRUE(writeFileBytes(repo + QLatin1Char('/') + file, content)) << file.toStdString();
    git(repo, {QStringLiteral("add"), QStringLiteral("--"), file});
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

Upstream makeUpstream(const QString &root, const QString &firstFile)
{
    Upstream upstream{root + QStringLiteral("/remote.git"), root + QStringLiteral("/seed")};
    QDir().mkpath(upstream.remote);
    git(upstream.remote, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
                          QStringLiteral("main")});
    // The empty commit is made only when no firstFile is named, so the seed has exactly one commit
    // to push either way.
    init(upstream.seed, firstFile.isEmpty());
    if (!firstFile.isEmpty())
        commitFile(upstream.seed, firstFile, "first\n", QStringLiteral("first"));
    git(upstream.seed, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), upstream.remote});
    git(upstream.seed, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
                        QStringLiteral("main")});
    return upstream;
}

void setIdentity(ScopedEnv &env)
{
    env.set("GIT_AUTHOR_NAME", "Tester")
        .set("GIT_AUTHOR_EMAIL", "tester@example.com")
        .set("GIT_COMMITTER_NAME", "Tester")
        .set("GIT_COMMITTER_EMAIL", "tester@example.com")
        .set("GIT_CONFIG_NOSYSTEM", "1");
}

QString makeHeldPull(const QString &root, const QString &name, const QString &ready, const QString &release)
{
    const Upstream upstream = makeUpstream(root + QStringLiteral("/remotes/") + name, QStringLiteral("shared.txt"));
    const QString repo = root + QStringLiteral("/repos/") + name;
    QDir().mkpath(root + QStringLiteral("/repos"));
    // The clone is taken before the seed commits remote.txt, which leaves it one commit behind
    // once that is pushed.
    git(root, {QStringLiteral("clone"), QStringLiteral("-q"), upstream.remote, repo});
    git(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Tester")});
    git(repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("tester@example.com")});
    QByteArray local;
    for (int i = 0; i < kHeldPullAhead; ++i) {
        local += "local " + QByteArray::number(i) + '\n';
        commitFile(repo, QStringLiteral("local.txt"), local, QStringLiteral("local %1").arg(i));
    }
    commitFile(upstream.seed, QStringLiteral("remote.txt"), "from elsewhere\n", QStringLiteral("remote"));
    git(upstream.seed, {QStringLiteral("push"), QStringLiteral("-q")});
    // shared.txt came with the first commit, so this shows as an uncommitted change for the pull's
    // autostash.
    EXPECT_TRUE(writeFileBytes(repo + QStringLiteral("/shared.txt"), kHeldPullEdit));
    QDir().mkpath(ready);
    const QByteArray mark = QFile::encodeName(ready + QLatin1Char('/') + name);
    // The hook writes field 6 of its shell's /proc stat, the session id, under a temporary name
    // and renames it, so a reader never sees half a number; then it polls for release.
    writeShellScript(repo + QStringLiteral("/.git/hooks/post-checkout"),
                     "cut -d' ' -f6 /proc/$$/stat > '" + mark + ".tmp' && mv '" + mark + ".tmp' '" + mark + "'\n"
                     "while [ ! -e '" + QFile::encodeName(release) + "' ]; do sleep 0.02; done\n");
    return repo;
}

qint64 heldPullSession(const QString &ready, const QString &name)
{
    // A missing or still empty file reads as an empty array, which toLongLong turns into 0.
    return readFileBytes(ready + QLatin1Char('/') + name).trimmed().toLongLong();
}

namespace {

bool sessionRuns(qint64 session)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = readFileBytes(QStringLiteral("/proc/%1/stat").arg(entry));
        // The command name in parentheses may hold spaces, so fields are counted from the last
        // ')'; mid(close + 2) skips it and the space after.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the command: state, parent, group, session.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // In "S 100 120 120 ..." fields[0] is the state and fields[3] the session, 120 here; a
        // process in state Z is passed over.
        if (fields.size() > 3 && fields[0] != "Z" && fields[3].toLongLong() == session)
            return true;
    }
    return false;
}

} // namespace

bool sessionEnded(qint64 session, int timeoutMs)
{
    // A session of 0, which heldPullSession gives before the hook has written, counts as not ended
    // without any wait.
    return session > 0 && waitUntil([session] { return !sessionRuns(session); }, timeoutMs);
}

void expectPulledWhole(const QString &repo)
{
    SCOPED_TRACE(repo.toStdString());
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/.git/rebase-merge")));
    EXPECT_EQ(git(repo, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}),
              QStringLiteral("main\n"));
    // Counts are printed as upstream-only, tab, HEAD-only; "0\t30" means the upstream commit is
    // included and all 30 local ones sit on top.
    EXPECT_EQ(git(repo, {QStringLiteral("rev-list"), QStringLiteral("--left-right"), QStringLiteral("--count"),
                         QStringLiteral("origin/main...HEAD")}),
              QStringLiteral("0\t%1\n").arg(kHeldPullAhead));
    // The edit back in the file and an empty stash list mean the autostash was applied and
    // dropped.
    EXPECT_EQ(readFileBytes(repo + QStringLiteral("/shared.txt")), QByteArray(kHeldPullEdit));
    EXPECT_EQ(git(repo, {QStringLiteral("stash"), QStringLiteral("list")}), QString());
}

} // namespace GitRepo
