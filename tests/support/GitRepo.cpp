#include "GitRepo.h"

#include "ScopedEnv.h"
#include "TempHome.h"

#include <QDir>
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

} // namespace GitRepo
