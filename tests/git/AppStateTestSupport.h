#pragma once

#include "git/AppState.h"
#include "git/StationStore.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Real repositories in a temporary folder, with a temporary home so the stations document
// and git's global configuration are the test's own.
class RepoFixture : public ::testing::Test {
protected:
    QString dir(const QString &relative)
    {
        const QString path = m_work.path() + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }

    static QByteArray git(const QString &repo, const QStringList &args)
    {
        QProcess process;
        process.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), repo} + args);
        process.waitForFinished(30000);
        EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    QString makeRepo(const QString &relative)
    {
        const QString path = dir(relative);
        git(path, {"init", "-q", "-b", "main"});
        git(path, {"config", "user.name", "Tester"});
        git(path, {"config", "user.email", "tester@example.invalid"});
        git(path, {"commit", "-q", "--allow-empty", "-m", "init"});
        return path;
    }

    // A bare remote "remote.git" and the repository "seed", whose first commit is pushed to it
    // and whose main branch tracks it.
    struct Upstream {
        QString remote;
        QString seed;
    };
    Upstream makeUpstream()
    {
        const QString remote = dir("remote.git");
        git(remote, {"init", "-q", "--bare", "-b", "main"});
        const QString seed = makeRepo("seed");
        git(seed, {"remote", "add", "origin", remote});
        git(seed, {"push", "-q", "-u", "origin", "main"});
        return {remote, seed};
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    TempHome m_home;
    QTemporaryDir m_work;
};

// Counts rescans as the state reports them (each one sets `loading`).
struct RescanCounter {
    explicit RescanCounter(AppState &state)
    {
        QObject::connect(&state, &AppState::loadingChanged, &state, [this, &state] {
            loadingValues.push_back(state.loading());
            if (state.loading())
                ++started;
            else
                ++finished;
        });
    }
    int started = 0;
    int finished = 0;
    std::vector<bool> loadingValues;
};

inline QStringList namesOf(const QList<RepoInfo> &repos)
{
    QStringList names;
    for (const RepoInfo &info : repos)
        names << info.name;
    return names;
}
