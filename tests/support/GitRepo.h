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

// A pull that a test can hold in the middle of its rebase. `clone` is <root>/repos/<name>, 30
// commits ahead of its upstream and 1 behind, with `edit` in shared.txt not committed. Its
// post-checkout hook, which a pull's rebase runs once HEAD is detached at the upstream and the
// edit is put away in the autostash, writes the id of the pull's session to <ready>/<name> and
// then waits until the file `release` exists.
inline constexpr int kHeldPullAhead = 30;
inline constexpr const char *kHeldPullEdit = "shared line\nan edit nobody committed\n";
QString makeHeldPull(const QString &root, const QString &name, const QString &ready, const QString &release);
// The session id the held pull's hook wrote, or 0 when it has not written it (yet).
qint64 heldPullSession(const QString &ready, const QString &name);
// True once no process of the session is running any more (zombies do not count); false when
// one still runs after `timeoutMs`. Runs the event loop while it waits.
bool sessionEnded(qint64 session, int timeoutMs = 60000);
// Checks that `repo` was left whole by a pull: on "main", its own commits on top of the
// upstream, no rebase under way, the edit back in the working tree and no stash left over.
void expectPulledWhole(const QString &repo);

} // namespace GitRepo
