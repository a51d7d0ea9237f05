#pragma once

#include "git/GitError.h"
#include "git/models/CommitInfo.h"
#include "git/models/RepoInfo.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QThreadPool;

// The one runner of `git`. Every git command line of the program is one `run` of this
// object: "-C", the repository, then the arguments, with no shell.
//
// The asynchronous operations never block the calling thread: they run on the engine's own
// thread pool (never Qt's global one, which is capped at the core count and would serialise a
// bulk batch) and return a QFuture; attach `.then(context, ...)` to get the result on the
// context's thread. Runs overlap freely, one child process each. The *Blocking variants are
// for code that already runs on a worker thread (a folder scan reads its repositories one
// after another).
class GitEngine {
public:
    // The instance the program uses: "/usr/bin/git", 30 seconds.
    static GitEngine &shared();

    // Tests make their own engine with a fake executable or a short time-out.
    explicit GitEngine(const QString &executable = QStringLiteral("/usr/bin/git"),
                       double timeoutSeconds = 30.0);
    ~GitEngine();
    GitEngine(const GitEngine &) = delete;
    GitEngine &operator=(const GitEngine &) = delete;

    const QString &executable() const { return m_executable; }
    double timeoutSeconds() const { return m_timeoutSeconds; }
    // The pool the asynchronous operations run on (wide enough for the widest bulk batch
    // plus a scan of every watched folder at once).
    QThreadPool *threadPool() const;

    // --- asynchronous operations ---
    QFuture<GitOutcome> run(const QString &repoPath, const QStringList &args) const;
    // Never fails: a failed step leaves its fields at "unknown" / 0 / empty.
    QFuture<RepoInfo> status(const QString &repoPath, const QString &watchedFolder) const;
    QFuture<GitOutcome> fetch(const QString &repoPath) const;
    // Never fails: any failure gives an empty list.
    QFuture<QList<CommitInfo>> log(const QString &repoPath, int limit) const;
    QFuture<GitOutcome> pull(const QString &repoPath) const;
    QFuture<GitOutcome> push(const QString &repoPath) const;
    // Commits what is staged; when nothing is staged, stages everything first.
    QFuture<GitOutcome> commit(const QString &repoPath, const QString &message) const;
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
    GitOutcome runBlocking(const QString &repoPath, const QStringList &args) const;
    RepoInfo statusBlocking(const QString &repoPath, const QString &watchedFolder) const;
    QList<CommitInfo> logBlocking(const QString &repoPath, int limit) const;
    GitOutcome commitBlocking(const QString &repoPath, const QString &message) const;
    void discardBlocking(const QString &repoPath, const QString &file) const;

    // --- the command lines ("-C" and the repository are put in front by run) ---
    static QStringList branchArgs();
    static QStringList aheadArgs();
    static QStringList behindArgs();
    static QStringList statusArgs();
    static QStringList logArgs(int limit);
    static QStringList fetchArgs();
    static QStringList pullArgs();
    static QStringList pushArgs();
    static QStringList undoLastCommitArgs();
    static QStringList stagedNamesArgs();
    static QStringList stageAllArgs();
    static QStringList commitArgs(const QString &message);
    static QStringList stageArgs(const QString &file);
    static QStringList unstageArgs(const QString &file);
    static QStringList unstageAllArgs();
    static QStringList restoreArgs(const QString &file);

    // Set over the inherited environment of every run: GIT_TERMINAL_PROMPT=0 (git never
    // prompts) and LC_ALL=en_US.UTF-8, or C.UTF-8 where en_US.UTF-8 is not installed.
    static QList<QPair<QByteArray, QByteArray>> environmentOverrides();

private:
    template <typename Function>
    auto onPool(Function &&function) const;

    QString m_executable;
    double m_timeoutSeconds;
    std::unique_ptr<QThreadPool> m_pool;
};
