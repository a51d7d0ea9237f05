#pragma once

#include "GitRepo.h"
#include "TempHome.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Real repositories in a temporary folder: a bare remote and clones of it in every state the
// dashboard tells apart.
namespace GitFixture {

inline QString git(const QString &dir, const QStringList &args)
{
    return GitRepo::git(dir, args);
}

inline void write(const QString &path, const QByteArray &content)
{
    ASSERT_TRUE(writeFileBytes(path, content)) << path.toStdString();
}

inline void commitFile(const QString &repo, const QString &file, const QByteArray &content, const QString &message)
{
    GitRepo::commitFile(repo, file, content, message);
}

// <root>/remote.git seeded with one commit; clones named after their state under <root>/work.
struct Repos {
    // The program's own commits in the clones need an identity; the variables go with the fixture.
    ScopedEnv identity;
    QString root;
    QString work;
    QString remote;
    QString seed;

    explicit Repos(const QString &rootPath) : root(rootPath), work(rootPath + "/work")
    {
        GitRepo::setIdentity(identity);
        QDir().mkpath(work);
        const GitRepo::Upstream upstream = GitRepo::makeUpstream(root, QStringLiteral("readme.txt"));
        remote = upstream.remote;
        seed = upstream.seed;
    }

    QString clone(const QString &name)
    {
        const QString path = work + QLatin1Char('/') + name;
        git(work, {"clone", "-q", remote, name});
        return path;
    }

    // Another commit on the remote, fetched so the clone knows it is behind.
    void pushFromSeed(const QString &message)
    {
        commitFile(seed, message + ".txt", message.toUtf8(), message);
        git(seed, {"push", "-q", "origin", "main"});
    }
};

} // namespace GitFixture
