#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class ScopedEnv;

// Real git repositories for tests. Every command runs with a fixed identity given on its own
// command line and without the system's configuration, so no test depends on the machine's
// git setup or changes the process environment to get one.
namespace GitRepo {

// Runs `git <args>` in `folder`; the test fails when git does. Returns what git printed.
QString git(const QString &folder, const QStringList &args);
// A new repository on branch "main" at `path` (created with its parents) whose own
// configuration holds the identity, with an empty first commit unless `withCommit` is false.
QString init(const QString &path, bool withCommit = true);
// Writes `file` (relative to the repository), stages it and commits it.
void commitFile(const QString &repo, const QString &file, const QByteArray &content, const QString &message);

// A bare remote and a repository whose first commit is pushed to it and whose "main" tracks it.
struct Upstream {
    QString remote;
    QString seed;
};
// <root>/remote.git and <root>/seed; the seed's first commit adds `firstFile` when one is named.
Upstream makeUpstream(const QString &root, const QString &firstFile = QString());

// Gives git runs the program itself starts (the engine under test) the same fixed identity and
// no system configuration, through `env`, which puts the environment back when it goes.
void setIdentity(ScopedEnv &env);

} // namespace GitRepo
