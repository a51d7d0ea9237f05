#pragma once

#include "git/GitEngine.h"
#include "git/GitError.h"
#include "git/RepositoryQueue.h"
#include "platform/ChildProcess.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The runs of a GitEngine that change a repository (pull, push, commit, undo, stage, unstage,
// discard): one at a time per repository, in the order asked (RepositoryQueue), each child
// detached from this process (see ChildProcess::Options::detached), and each caller answered with
// what is true of the repository:
// - A change still waiting for its turn when its limit passes, or when its group is cancelled
//   (a quit), is answered ("Git operation timed out", "not started") and never starts.
// - A commit or an undo that is still running at its limit has its process group ended (SIGTERM,
//   then SIGKILL): git removes its lock files, so the index and refs stay as they were. Whether
//   HEAD moved before the signal decides the answer: it moved, the change happened and is
//   answered as done; it did not, the answer is the time-out and, for a commit, what it staged
//   itself is unstaged again.
// - Every other change goes on to its own end and is answered then (a pull is never cut in the
//   middle of its rebase); only a run wholly silent past its limit has what it waits on ended.
class ChangeRunner {
public:
    using Clock = std::chrono::steady_clock;
    using AtLimit = ChildProcess::Options::AtLimit;
    // Calls the function at the given time, on a thread of its own.
    using Schedule = std::function<void(Clock::time_point when, std::function<void()> expire)>;

    ChangeRunner(const GitEngine &engine, RepositoryQueue::Starter starter, Schedule schedule);
    ~ChangeRunner();
    ChangeRunner(const ChangeRunner &) = delete;
    ChangeRunner &operator=(const ChangeRunner &) = delete;

    // A change that goes on to its end.
    QFuture<GitOutcome> run(const QString &repoPath, const QStringList &args,
                            const std::shared_ptr<GitEngine::RunGroup> &group);
    QFuture<GitOutcome> commit(const QString &repoPath, const QString &message,
                               const std::shared_ptr<GitEngine::RunGroup> &group);
    QFuture<GitOutcome> undo(const QString &repoPath, const std::shared_ptr<GitEngine::RunGroup> &group);
    // Never fails (its answer is always a success): restores the file from HEAD; a file git does
    // not track is deleted instead, only when it lies inside the repository.
    QFuture<GitOutcome> discard(const QString &repoPath, const QString &file,
                                const std::shared_ptr<GitEngine::RunGroup> &group);
    // Starts nothing more: the changes still waiting are answered "not started".
    void close();

    // The answer of a change dropped before it started.
    static GitOutcome notStarted();

private:
    struct Request;
    // Runs when the change's turn comes, if its caller has not been answered by then; gets the
    // change's deadline.
    using Steps = std::function<GitOutcome(Clock::time_point deadline)>;

    QFuture<GitOutcome> change(const QString &repoPath, Steps steps, const std::shared_ptr<GitEngine::RunGroup> &group);
    // One git child of a change. With AtLimit::End, a step whose deadline has already passed is
    // not started (TimedOut).
    ChildProcess::Outcome step(const QString &repoPath, const QStringList &args, AtLimit atLimit,
                               Clock::time_point deadline, int standardInputFd = -1) const;
    // The commit HEAD names, "" on a branch without commits; nothing when it cannot be read, with
    // why in `failure`.
    std::optional<QByteArray> head(const QString &repoPath, GitOutcome *failure = nullptr) const;
    // The answer of a step ended at its limit: done when HEAD moved away from `before`.
    GitOutcome endedAtLimit(const QString &repoPath, const QByteArray &before,
                            const ChildProcess::Outcome &ended) const;
    GitOutcome commitSteps(const QString &repoPath, const QString &message, Clock::time_point deadline) const;
    void discardSteps(const QString &repoPath, const QString &file) const;

    const GitEngine &m_engine;
    Schedule m_schedule;
    std::shared_ptr<RepositoryQueue> m_queue;
};
