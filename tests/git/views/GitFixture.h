#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Real repositories in a temporary folder: a bare remote and clones of it in every state the
// dashboard tells apart.
namespace GitFixture {

inline void setIdentity()
{
    qputenv("GIT_AUTHOR_NAME", "Tester");
    qputenv("GIT_AUTHOR_EMAIL", "tester@example.com");
    qputenv("GIT_COMMITTER_NAME", "Tester");
    qputenv("GIT_COMMITTER_EMAIL", "tester@example.com");
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
}

inline QString git(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("git"), args);
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << "git " << args.join(' ').toStdString() << " in " << dir.toStdString() << ": "
                               << p.readAllStandardError().toStdString();
    return out;
}

inline void write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

inline void commitFile(const QString &repo, const QString &file, const QByteArray &content, const QString &message)
{
    write(repo + QLatin1Char('/') + file, content);
    git(repo, {"add", file});
    git(repo, {"commit", "-q", "-m", message});
}

// <root>/remote.git seeded with one commit; clones named after their state under <root>/work.
struct Repos {
    QString root;
    QString work;
    QString remote;
    QString seed;

    explicit Repos(const QString &rootPath) : root(rootPath), work(rootPath + "/work"), remote(rootPath + "/remote.git"),
                                              seed(rootPath + "/seed")
    {
        setIdentity();
        QDir().mkpath(work);
        git(root, {"init", "-q", "--bare", "-b", "main", remote});
        git(root, {"init", "-q", "-b", "main", seed});
        commitFile(seed, "readme.txt", "one\n", "first");
        git(seed, {"remote", "add", "origin", remote});
        git(seed, {"push", "-q", "-u", "origin", "main"});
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
