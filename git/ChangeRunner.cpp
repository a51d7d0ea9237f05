#include "git/ChangeRunner.h"

#include "common/NativePath.h"
#include "common/TextUtil.h"
#include "git/GitParsers.h"

#include <QDir>
#include <QPromise>

#include <algorithm>
#include <climits>
#include <mutex>

#include <unistd.h>

// One change's answer: given once, by the change itself once it has run, or, while it still waits
// for its turn, by its limit or its group. A change answered while it waited never starts.
struct ChangeRunner::Request {
    std::mutex mutex;
    bool started = false;
    bool answered = false;
    QPromise<GitOutcome> promise;

    // False when it was answered already: it must not start.
    bool start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (answered)
            return false;
        started = true;
        return true;
    }
    void answerIfWaiting(const GitOutcome &outcome)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!started)
            answerLocked(outcome);
    }
    void answer(const GitOutcome &outcome)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answerLocked(outcome);
    }

private:
    void answerLocked(const GitOutcome &outcome)
    {
        if (answered)
            return;
        answered = true;
        promise.addResult(outcome);
        promise.finish();
    }
};

ChangeRunner::ChangeRunner(const GitEngine &engine, RepositoryQueue::Starter starter, Schedule schedule)
    : m_engine(engine), m_schedule(std::move(schedule)), m_queue(RepositoryQueue::create(std::move(starter)))
{
}

ChangeRunner::~ChangeRunner()
{
    close();
}

void ChangeRunner::close()
{
    m_queue->close();
}

GitOutcome ChangeRunner::notStarted()
{
    return GitError::launchFailed(QStringLiteral("Not started: Corvenmoor is quitting"));
}

QFuture<GitOutcome> ChangeRunner::change(const QString &repoPath, Steps steps,
                                         const std::shared_ptr<GitEngine::RunGroup> &group)
{
    const auto request = std::make_shared<Request>();
    request->promise.start();
    QFuture<GitOutcome> future = request->promise.future();
    const Clock::time_point deadline = Clock::now() + m_engine.limit();
    const std::weak_ptr<Request> weak = request;
    m_schedule(deadline, [weak] {
        if (const std::shared_ptr<Request> pending = weak.lock())
            pending->answerIfWaiting(GitError::timeout());
    });
    const auto drop = [weak] {
        if (const std::shared_ptr<Request> pending = weak.lock())
            pending->answerIfWaiting(notStarted());
    };
    const quint64 waiting = group ? group->addWaiting(drop) : 0;
    // One repository, one key, however the path was spelt ("repo/", "repo/.").
    const QByteArray key = NativePath::encode(QDir::cleanPath(repoPath));
    m_queue->add(
        key,
        [request, steps = std::move(steps), deadline, group, waiting](const std::shared_ptr<RepositoryQueue::Turn> &) {
            if (group)
                group->removeWaiting(waiting);
            if (!request->start())
                return; // its caller was answered while it waited: it never runs
            request->answer(steps(deadline));
        },
        drop);
    return future;
}

ChildProcess::Outcome ChangeRunner::step(const QString &repoPath, const QStringList &args, AtLimit atLimit,
                                         Clock::time_point deadline, int standardInputFd) const
{
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (atLimit == AtLimit::End && left <= 0) {
        ChildProcess::Outcome outcome;
        outcome.status = ChildProcess::Outcome::Status::TimedOut;
        return outcome;
    }
    ChildProcess::Options options = m_engine.childOptions(repoPath, args);
    options.standardInputFd = standardInputFd;
    options.detached = true;
    options.atLimit = atLimit;
    options.timeoutMs = static_cast<int>(std::clamp<long long>(left, 1, INT_MAX));
    options.silentRunMs = static_cast<int>(std::min<long long>(m_engine.silentRunLimit().count(), INT_MAX));
    return ChildProcess::run(options);
}

std::optional<QByteArray> ChangeRunner::head(const QString &repoPath, GitOutcome *failure) const
{
    const ChildProcess::Outcome read =
        step(repoPath, {QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"), QStringLiteral("HEAD")},
             AtLimit::End, Clock::now() + m_engine.limit());
    if (read.status == ChildProcess::Outcome::Status::Exited && read.exitCode == 1)
        return QByteArray(); // no commit yet
    if (read.succeeded())
        return read.standardOutput.trimmed();
    if (failure)
        *failure = GitEngine::toOutcome(read);
    return std::nullopt;
}

GitOutcome ChangeRunner::endedAtLimit(const QString &repoPath, const QByteArray &before,
                                      const ChildProcess::Outcome &ended) const
{
    // The signal may have come after git wrote the new HEAD (in a post-commit hook, say): then the
    // change is made, and saying otherwise would have the user make it twice.
    const std::optional<QByteArray> after = head(repoPath);
    if (after && *after != before)
        return GitResult{TextUtil::fromUtf8Lossy(ended.standardOutput), TextUtil::fromUtf8Lossy(ended.standardError)};
    return GitError::timeout();
}

QFuture<GitOutcome> ChangeRunner::run(const QString &repoPath, const QStringList &args,
                                      const std::shared_ptr<GitEngine::RunGroup> &group)
{
    return change(
        repoPath,
        [this, repoPath, args](Clock::time_point deadline) {
            return GitEngine::toOutcome(step(repoPath, args, AtLimit::Finish, deadline));
        },
        group);
}

QFuture<GitOutcome> ChangeRunner::undo(const QString &repoPath, const std::shared_ptr<GitEngine::RunGroup> &group)
{
    return change(
        repoPath,
        [this, repoPath](Clock::time_point deadline) -> GitOutcome {
            GitOutcome failure;
            const std::optional<QByteArray> before = head(repoPath, &failure);
            if (!before)
                return failure;
            const ChildProcess::Outcome undone = step(repoPath, GitEngine::undoLastCommitArgs(), AtLimit::End, deadline);
            if (undone.status != ChildProcess::Outcome::Status::TimedOut)
                return GitEngine::toOutcome(undone);
            return endedAtLimit(repoPath, *before, undone);
        },
        group);
}

QFuture<GitOutcome> ChangeRunner::commit(const QString &repoPath, const QString &message,
                                         const std::shared_ptr<GitEngine::RunGroup> &group)
{
    return change(
        repoPath,
        [this, repoPath, message](Clock::time_point deadline) { return commitSteps(repoPath, message, deadline); },
        group);
}

GitOutcome ChangeRunner::commitSteps(const QString &repoPath, const QString &message, Clock::time_point deadline) const
{
    // The message is ready before anything is staged: a commit that cannot start stages nothing.
    QString error;
    const int messageFd = ChildProcess::memoryFile(message.toUtf8(), true, &error);
    if (messageFd < 0)
        return GitError::launchFailed(error);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{messageFd};

    const GitOutcome staged = GitEngine::toOutcome(step(repoPath, GitEngine::stagedNamesArgs(), AtLimit::End, deadline));
    if (!staged)
        return staged;
    GitOutcome failure;
    const std::optional<QByteArray> before = head(repoPath, &failure);
    if (!before)
        return failure;
    // With something staged, only that is committed; otherwise everything is. A staging ended at
    // the limit leaves the index as it was: git writes it to a lock file, renamed over the index
    // only once complete, and removes the lock file when it is signalled.
    const bool stagesEverything = !GitParsers::hasStagedNames(staged.result().standardOutput);
    // New files the user marked with `git add -N`, which the listing above leaves out: unstaging
    // at the limit would drop those marks, so they are noted first and made again then.
    QByteArray intentToAdd;
    if (stagesEverything) {
        const ChildProcess::Outcome marked =
            step(repoPath,
                 {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--ita-visible-in-index"),
                  QStringLiteral("--name-only"), QStringLiteral("--diff-filter=A"), QStringLiteral("-z")},
                 AtLimit::End, deadline);
        if (!marked.succeeded())
            return GitEngine::toOutcome(marked);
        intentToAdd = marked.standardOutput;
        const GitOutcome added = GitEngine::toOutcome(step(repoPath, GitEngine::stageAllArgs(), AtLimit::End, deadline));
        if (!added)
            return added;
    }
    const ChildProcess::Outcome committed = step(repoPath, GitEngine::commitArgs(), AtLimit::End, deadline, messageFd);
    if (committed.status != ChildProcess::Outcome::Status::TimedOut)
        return GitEngine::toOutcome(committed);
    const GitOutcome answer = endedAtLimit(repoPath, *before, committed);
    if (!answer && stagesEverything) {
        // Nothing was committed: what this commit staged is unstaged again, so that a later
        // commit takes the working tree as it is then, not as it was now.
        step(repoPath, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--"), QStringLiteral(".")},
             AtLimit::End, Clock::now() + m_engine.limit());
        const int pathsFd = intentToAdd.isEmpty() ? -1 : ChildProcess::memoryFile(intentToAdd, true, nullptr);
        if (pathsFd >= 0) {
            step(repoPath,
                 {QStringLiteral("--literal-pathspecs"), QStringLiteral("add"), QStringLiteral("-N"),
                  QStringLiteral("--pathspec-from-file=-"), QStringLiteral("--pathspec-file-nul")},
                 AtLimit::End, Clock::now() + m_engine.limit(), pathsFd);
            ::close(pathsFd);
        }
    }
    return answer;
}

QFuture<GitOutcome> ChangeRunner::discard(const QString &repoPath, const QString &file,
                                          const std::shared_ptr<GitEngine::RunGroup> &group)
{
    return change(
        repoPath,
        [this, repoPath, file](Clock::time_point) {
            discardSteps(repoPath, file);
            return GitOutcome(GitResult{});
        },
        group);
}

void ChangeRunner::discardSteps(const QString &repoPath, const QString &file) const
{
    // Each step goes on to its end: a checkout cut halfway would leave the file half written.
    const auto gitStep = [&](const QStringList &args) {
        return GitEngine::toOutcome(step(repoPath, args, AtLimit::Finish, Clock::now() + m_engine.limit()));
    };
    gitStep(GitEngine::unstageArgs(file));
    const GitOutcome restored = gitStep(GitEngine::restoreArgs(file));
    if (restored || restored.error().kind() != GitError::Kind::nonZeroExit)
        return; // restored, or git could not tell us anything (launch): touch nothing
    // The checkout can also fail for a tracked file (a held index.lock); deleting it then would
    // lose its edits. Only a path git does not track at all is removed.
    const GitOutcome tracked =
        gitStep({QStringLiteral("ls-files"), QStringLiteral("--error-unmatch"), QStringLiteral("--"), file});
    if (tracked || tracked.error().kind() != GitError::Kind::nonZeroExit)
        return;
    m_engine.deleteFile(repoPath, file);
}
