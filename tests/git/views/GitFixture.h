#pragma once

#include "GitRepo.h"
#include "TempHome.h"

#include "git/AppState.h"

#include <QCoreApplication>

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

// Asks `app` for a rescan and waits for it to publish. The scan bar hidden at the end of the scan
// gives the list its height back in layout passes that may still be queued (a loaded machine), so
// those run too: the window as the user next sees it. Each nested layout, laid out, asks for the
// one around it in a new request.
inline bool rescan(AppState &app)
{
    bool published = false;
    auto c = QObject::connect(&app, &AppState::loadingChanged, [&] {
        if (!app.loading())
            published = true;
    });
    app.refresh();
    const bool ok = waitUntil([&] { return published; }, 30000);
    QObject::disconnect(c);
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return ok;
}

} // namespace GitFixture
