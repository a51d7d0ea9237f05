#pragma once

#include "git/GitError.h"
#include "git/models/CommitInfo.h"
#include "git/models/RepoInfo.h"
#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class ChangeRunner;
class QThreadPool;

// The one runner of `git`. Every git command line of the program is one `run` of this
// object: "-C", the repository, then the arguments, with no shell.
//
// The asynchronous operations never block the calling thread: they run on the engine's own
// thread pool (never Qt's global one, which is capped at the core count and would serialise a
// bulk batch) and return a QFuture; attach `.then(context, ...)` to get the result on the
// context's thread. Reads overlap freely, one child process each; runs that change a repository
// (pull, push, commit, undo, stage, unstage, discard) run one at a time per repository, in the
// order asked (RepositoryQueue). The *Blocking variants are for code that already runs on a
// worker thread (a folder scan reads its repositories one after another).
//
// A run's time limit counts from when it was asked for, waiting included: a read or a change still
// waiting (for a worker, for its turn in the repository) when its limit passes is answered with
// the time-out and never started. An answer never contradicts what then happens to the
// repository: a change that has started is either ended at its limit in a way that leaves nothing
// of it (a commit, an undo: see ChangeRunner) or answered with its real outcome when it really
// ends (a pull, a push, staging, a discard: never cut halfway).
class GitEngine {
public:
    using Clock = std::chrono::steady_clock;

    // Runs that can be abandoned together (a rescan's reads, fetches; the changes asked for
    // before a quit): cancel() keeps the set's runs that have not started from ever starting
    // (they fail at once; a change waiting for its turn is answered "not started"), and sends
    // SIGTERM to the process group of every read or fetch of the set still going (the worker
    // that waits for it reaps it). A change under way is never ended by it.
    class RunGroup;

    // Enough for the widest bulk batch (10) plus one scan per watched folder and the rows'
    // history readings, all at once; each thread waits on one child at a time.
    static constexpr int defaultWorkerCount = 64;

    // The instance the program uses: "/usr/bin/git", 30 seconds. Never destroyed, so nothing
    // waits for its workers when the program ends.
    static GitEngine &shared();

    // Tests make their own engine with a fake executable, a short time-out or few workers.
    explicit GitEngine(const QString &executable = QStringLiteral("/usr/bin/git"),
                       double timeoutSeconds = 30.0, int workerCount = defaultWorkerCount);
    ~GitEngine();
    GitEngine(const GitEngine &) = delete;
    GitEngine &operator=(const GitEngine &) = delete;

    const QString &executable() const { return m_executable; }
    double timeoutSeconds() const { return m_timeoutSeconds; }
    // The one pool of git worker threads: the asynchronous operations and the folder scans
    // (which call the blocking variants) run on it.
    QThreadPool *threadPool() const;

    // --- asynchronous operations ---
    // A run the user asked for, with the repository's own configuration and hooks, as git in a
    // terminal. A fetch is ended at its limit, or with its group, like a read. Anything else may
    // change the repository: it waits for its turn in the repository and does not depend on this
    // process (no pipe, no temporary folder, its own session; it outlives a quit, a crash or
    // SIGKILL). An undo ("reset --soft HEAD~1") is ended at its limit; any other change goes on
    // to its end and is answered then, only a run wholly silent for silentRunLimit() past its
    // limit having what it waits on ended (a remote that never answers).
    QFuture<GitOutcome> run(const QString &repoPath, const QStringList &args,
                            const std::shared_ptr<RunGroup> &group = {}) const;
    // Never fails: a failed step leaves its fields at "unknown" / 0 / empty.
    QFuture<RepoInfo> status(const QString &repoPath, const QString &watchedFolder) const;
    QFuture<GitOutcome> fetch(const QString &repoPath) const;
    // Never fails: any failure gives an empty list.
    QFuture<QList<CommitInfo>> log(const QString &repoPath, int limit) const;
    QFuture<GitOutcome> pull(const QString &repoPath) const;
    QFuture<GitOutcome> push(const QString &repoPath) const;
    // Commits what is staged; when nothing is staged, stages everything first. The message goes
    // to git through a sealed memory file, whatever its size; when that cannot be made nothing is
    // staged. Ended at its limit: see ChangeRunner::commit.
    QFuture<GitOutcome> commit(const QString &repoPath, const QString &message,
                               const std::shared_ptr<RunGroup> &group = {}) const;
    QFuture<GitOutcome> undoLastCommit(const QString &repoPath) const;
    QFuture<GitOutcome> stage(const QString &repoPath, const QString &file) const;
    QFuture<GitOutcome> unstage(const QString &repoPath, const QString &file) const;
    QFuture<GitOutcome> stageAll(const QString &repoPath) const;
    QFuture<GitOutcome> unstageAll(const QString &repoPath) const;
    // Never fails. Restores the file from HEAD; a file git does not track is deleted from
    // disk instead, and only when it lies inside the repository.
    QFuture<void> discard(const QString &repoPath, const QString &file) const;

    // Removes <repo>/<file> (a folder with its contents, a link as a link) at once. Returns the
    // error text, or nothing on success. Refuses the repository itself, its .git and anything
    // that resolves outside it.
    std::optional<QString> deleteFile(const QString &repoPath, const QString &file) const;

    // --- the same, blocking (worker threads only) ---
    RepoInfo statusBlocking(const QString &repoPath, const QString &watchedFolder,
                            const std::shared_ptr<RunGroup> &group = {}) const;

    // How long a change that outlived its limit may stay wholly silent before what it waits on is
    // ended: 5 minutes. Tests shorten it.
    void setSilentRunLimit(std::chrono::milliseconds limit) { m_silentRunLimit = limit; }
    std::chrono::milliseconds silentRunLimit() const { return m_silentRunLimit; }

    // --- the command lines ("-C" and the repository are put in front by run) ---
    static QStringList branchArgs();
    static QStringList aheadArgs();
    static QStringList behindArgs();
    // The working tree with the branch header; branchArgs, aheadArgs and behindArgs read the same
    // when the header cannot be had.
    static QStringList statusArgs();
    // The index with each entry's mode: submodules are the entries of mode 160000. Asked only
    // for an index the status read cannot read itself (see IndexGitlinks).
    static QStringList indexEntriesArgs();
    static QStringList logArgs(int limit);
    static QStringList fetchArgs();
    static QStringList pullArgs();
    static QStringList pushArgs();
    static QStringList undoLastCommitArgs();
    static QStringList stagedNamesArgs();
    static QStringList stageAllArgs();
    // The message comes on standard input.
    static QStringList commitArgs();
    // Lists the filter drivers the repository's configuration names (-z, with each entry's scope).
    static QStringList filterConfigArgs();
    static QStringList stageArgs(const QString &file);
    static QStringList unstageArgs(const QString &file);
    static QStringList unstageAllArgs();
    static QStringList restoreArgs(const QString &file);

    // Set over the inherited environment of every run:
    // - GIT_TERMINAL_PROMPT=0 and GIT_ASKPASS empty: git never asks for credentials, neither on
    //   a terminal nor through an askpass program (an empty GIT_ASKPASS also hides core.askPass
    //   and SSH_ASKPASS from git); SSH_ASKPASS_REQUIRE=never does the same for ssh. A
    //   credential helper still answers, it asks nobody.
    // - LC_ALL=en_US.UTF-8 (C.UTF-8 where that is not installed): English, UTF-8 output.
    // - GIT_LITERAL_PATHSPECS=1: a file name is that one file, never a pattern ("*.txt").
    static QList<QPair<QByteArray, QByteArray>> environmentOverrides();
    // Removed from it: LANGUAGE would override LC_ALL for git's messages and relative dates;
    // the variables that point git at another repository, work tree, index or object store
    // (an exported GIT_DIR, or a launch from a git hook), and the configuration a git that
    // started this program passed on to its children: the repository is the one "-C" names,
    // configured by its own files and the user's.
    static QList<QByteArray> environmentRemovals();

    // The program's own reads (status, history) run nothing a repository configures and write
    // nothing: no hooks, no fsmonitor, no signature program, no pager, no optional locks, and
    // no filter command the repository's own configuration names. `filterConfig` is the output
    // of filterConfigArgs in that repository and in each of its initialised submodules (git
    // passes these settings on when it looks into a submodule). Set over environmentOverrides.
    static QList<QPair<QByteArray, QByteArray>> readEnvironment(const QByteArray &filterConfig);

private:
    friend class ChangeRunner;
    class Deadlines;
    enum class Mode {
        Abandonable,    // user-asked, ended with its group (fetch)
        BackgroundRead, // the program's own reads: hardened, ended with their group
    };
    struct Child {
        Mode mode = Mode::BackgroundRead;
        std::shared_ptr<RunGroup> group;
        QList<QPair<QByteArray, QByteArray>> environment; // over environmentOverrides
        QByteArray *rawOutput = nullptr; // optional: standard output's exact bytes, undecoded
    };

    // A read never starts past its deadline.
    GitOutcome runChild(const QString &repoPath, const QStringList &args, const Child &child,
                        Clock::time_point deadline) const;
    // "-C", the repository and the arguments, with the environment every run gets.
    ChildProcess::Options childOptions(const QString &repoPath, const QStringList &args) const;
    static GitOutcome toOutcome(const ChildProcess::Outcome &outcome);
    GitOutcome readBlocking(const QString &repoPath, const QStringList &args, const QByteArray &filterConfig,
                            const std::shared_ptr<RunGroup> &group, Clock::time_point requestedAt,
                            QByteArray *rawOutput = nullptr) const;
    // The filter settings of the repository and of its initialised submodules, below it to any
    // depth; nothing when one of them cannot be read.
    std::optional<QByteArray> filterConfigBlocking(const QString &repoPath, const std::shared_ptr<RunGroup> &group,
                                                   int depth = 0) const;
    // Runs `work` on a worker; answers `onTimeout` instead when no worker took it before the
    // limit, counted from now. `work` gets the time of the request.
    template <typename T>
    QFuture<T> queued(std::function<T(Clock::time_point requestedAt)> work, T onTimeout) const;
    // Ended at its limit, or with its group when it has one.
    QFuture<GitOutcome> abandonable(const QString &repoPath, const QStringList &args,
                                    const std::shared_ptr<RunGroup> &group) const;
    std::chrono::milliseconds limit() const;

    QString m_executable;
    double m_timeoutSeconds;
    std::chrono::milliseconds m_silentRunLimit{300000};
    std::unique_ptr<QThreadPool> m_pool;
    std::unique_ptr<Deadlines> m_deadlines;
    std::unique_ptr<ChangeRunner> m_changes;
};

class GitEngine::RunGroup {
public:
    void cancel();
    bool cancelled() const;

private:
    friend class GitEngine;
    friend class ChangeRunner;
    // Joins a run to the group; a run that joins a cancelled group is ended before it starts.
    void add(const std::shared_ptr<ChildProcess::Terminator> &terminator);
    void remove(const std::shared_ptr<ChildProcess::Terminator> &terminator);
    // A change waiting for its turn: `drop` is called (once, on the cancelling thread) if the
    // group is cancelled before it starts; at once when it already is.
    quint64 addWaiting(std::function<void()> drop);
    void removeWaiting(quint64 id);

    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::set<std::shared_ptr<ChildProcess::Terminator>> m_running;
    std::map<quint64, std::function<void()>> m_waiting;
    quint64 m_nextWaiting = 1;
};
