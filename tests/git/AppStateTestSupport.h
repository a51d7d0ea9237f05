#pragma once

#include "git/AppState.h"
#include "git/StationStore.h"

#include "GitRepo.h"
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
        return GitRepo::git(repo, args).toUtf8();
    }

    QString makeRepo(const QString &relative) { return GitRepo::init(dir(relative)); }

    // A bare remote "remote.git" and the repository "seed", whose first commit is pushed to it
    // and whose main branch tracks it.
    using Upstream = GitRepo::Upstream;
    Upstream makeUpstream() { return GitRepo::makeUpstream(m_work.path()); }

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
