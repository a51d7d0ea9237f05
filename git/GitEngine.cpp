#include "git/GitEngine.h"

#include "common/NativePath.h"
#include "common/TextUtil.h"
#include "common/Utf8Locale.h"
#include "git/GitParsers.h"
#include "platform/ChildProcess.h"

#include <QPromise>
#include <QThreadPool>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include <climits>
#include <stdlib.h>


namespace {

GitOutcome toOutcome(const ChildProcess::Outcome &outcome)
{
    using Status = ChildProcess::Outcome::Status;
    switch (outcome.status) {
    case Status::LaunchFailed:
        return GitError::launchFailed(outcome.launchError);
    case Status::TimedOut:
        return GitError::timeout();
    case Status::Exited:
    case Status::Signalled:
        break;
    }
    // Invalid UTF-8 (a Latin-1 file name, an old commit subject) keeps the rest of the text.
    const QString standardOutput = TextUtil::fromUtf8Lossy(outcome.standardOutput);
    const QString standardError = TextUtil::fromUtf8Lossy(outcome.standardError);
    if (outcome.status == Status::Exited && outcome.exitCode == 0)
        return GitResult{standardOutput, standardError};
    return GitError::nonZeroExit(outcome.exitCode, standardError, standardOutput);
}

// The canonical form of an existing path, by its bytes (links resolved); nothing when it
// cannot be resolved.
std::optional<QByteArray> realPath(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QByteArray result(resolved);
    ::free(resolved);
    return result;
}

// The item <repo>/<file>, when it lies strictly inside the repository and outside its .git
// folder; links on the way are resolved, the last component is not (a link is removed as a
// link). Nothing otherwise. Works on the paths' bytes, so any file name is reached as it is.
std::optional<std::filesystem::path> itemInside(const QString &repoPath, const QString &file)
{
    if (file.isEmpty() || file.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const std::optional<QByteArray> repo = realPath(NativePath::encode(repoPath));
    if (!repo)
        return std::nullopt;
    std::filesystem::path joined =
        (std::filesystem::path(repo->toStdString()) / NativePath::encode(file).toStdString()).lexically_normal();
    if (!joined.has_filename())
        joined = joined.parent_path(); // "folder/" names the folder
    const std::filesystem::path name = joined.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const std::optional<QByteArray> parent = realPath(QByteArray::fromStdString(joined.parent_path().native()));
    if (!parent)
        return std::nullopt;
    const QByteArray target = *parent + '/' + QByteArray::fromStdString(name.native());
    const QByteArray repoPrefix = repo->endsWith('/') ? *repo : *repo + '/';
    if (!target.startsWith(repoPrefix))
        return std::nullopt;
    const QByteArray relative = target.mid(repoPrefix.size());
    if (relative.isEmpty() || relative == ".git" || relative.startsWith(".git/"))
        return std::nullopt;
    return std::filesystem::path(target.toStdString());
}

// A status before any of its steps: what each failed step leaves in place.
RepoInfo unreadStatus(const QString &repoPath, const QString &watchedFolder)
{
    RepoInfo info;
    info.path = repoPath;
    // The path keeps a folder name's exact bytes; the name is text to read.
    info.name = NativePath::display(TextUtil::lastPathComponent(repoPath));
    info.watchedFolder = watchedFolder;
    info.branch = QStringLiteral("unknown");
    return info;
}

} // namespace

// Answers queued requests whose limit passed before a worker took them: one thread that sleeps
// until the earliest limit.
class GitEngine::Deadlines {
public:
    Deadlines() : m_thread([this] { loop(); }) {}
    ~Deadlines()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void add(Clock::time_point when, std::function<void()> expire)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_due.emplace(when, std::move(expire));
        }
        m_wake.notify_one();
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_due.begin();
            if (Clock::now() < first->first) {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            std::function<void()> expire = std::move(first->second);
            m_due.erase(first);
            lock.unlock();
            expire();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, std::function<void()>> m_due;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts using the members above at once
};

GitEngine &GitEngine::shared()
{
    // Never destroyed: a run still waiting at exit must not make the process wait for it.
    static GitEngine *engine = new GitEngine();
    return *engine;
}

GitEngine::GitEngine(const QString &executable, double timeoutSeconds, int workerCount)
    : m_executable(executable)
    , m_timeoutSeconds(timeoutSeconds)
    , m_pool(std::make_unique<QThreadPool>())
    , m_deadlines(std::make_unique<Deadlines>())
{
    m_pool->setMaxThreadCount(std::max(1, workerCount));
    m_pool->setObjectName(QStringLiteral("GitEngine"));
}

GitEngine::~GitEngine()
{
    m_pool->waitForDone();
}

QThreadPool *GitEngine::threadPool() const
{
    return m_pool.get();
}

std::chrono::milliseconds GitEngine::limit() const
{
    return std::chrono::milliseconds(std::lround(std::clamp(m_timeoutSeconds, 0.001, 2.0e6) * 1000.0));
}

template <typename T>
QFuture<T> GitEngine::queued(std::function<T(Clock::time_point requestedAt)> work, T onTimeout) const
{
    // Whichever comes first answers: the worker that ran the request, or its limit while it
    // was still waiting for a worker (it is then never started).
    struct Request {
        std::mutex mutex;
        bool started = false;
        bool answered = false;
        QPromise<T> promise;
    };
    const auto request = std::make_shared<Request>();
    request->promise.start();
    QFuture<T> future = request->promise.future();
    const Clock::time_point requestedAt = Clock::now();

    m_deadlines->add(requestedAt + limit(), [weak = std::weak_ptr<Request>(request), onTimeout] {
        const std::shared_ptr<Request> pending = weak.lock();
        if (!pending)
            return;
        std::lock_guard<std::mutex> lock(pending->mutex);
        if (pending->started || pending->answered)
            return; // a started run keeps its own limit, the same moment
        pending->answered = true;
        pending->promise.addResult(onTimeout);
        pending->promise.finish();
    });
    m_pool->start([request, work = std::move(work), requestedAt] {
        {
            std::lock_guard<std::mutex> lock(request->mutex);
            if (request->answered)
                return;
            request->started = true;
        }
        T value = work(requestedAt);
        std::lock_guard<std::mutex> lock(request->mutex);
        request->answered = true;
        request->promise.addResult(std::move(value));
        request->promise.finish();
    });
    return future;
}

// --- run groups ---

void GitEngine::RunGroup::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    for (const auto &terminator : m_running)
        terminator->terminate();
}

bool GitEngine::RunGroup::cancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

void GitEngine::RunGroup::add(const std::shared_ptr<ChildProcess::Terminator> &terminator)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled)
        terminator->terminate(); // before the launch: the program is never started
    else
        m_running.insert(terminator);
}

void GitEngine::RunGroup::remove(const std::shared_ptr<ChildProcess::Terminator> &terminator)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running.erase(terminator);
}

// --- command lines ---

QStringList GitEngine::branchArgs() { return {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}; }
QStringList GitEngine::aheadArgs() { return {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("@{upstream}..HEAD")}; }
QStringList GitEngine::behindArgs() { return {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD..@{upstream}")}; }
QStringList GitEngine::statusArgs() { return {QStringLiteral("status"), QStringLiteral("--porcelain")}; }
QStringList GitEngine::logArgs(int limit)
{
    return {QStringLiteral("log"), QStringLiteral("--format=%H<<SEP>>%h<<SEP>>%s<<SEP>>%an<<SEP>>%ar<<SEP>>%D<<SEP>>%P"),
            QStringLiteral("-") + QString::number(limit), QStringLiteral("--all")};
}
QStringList GitEngine::fetchArgs() { return {QStringLiteral("fetch")}; }
QStringList GitEngine::pullArgs() { return {QStringLiteral("pull"), QStringLiteral("--rebase"), QStringLiteral("--autostash")}; }
QStringList GitEngine::pushArgs() { return {QStringLiteral("push")}; }
QStringList GitEngine::undoLastCommitArgs() { return {QStringLiteral("reset"), QStringLiteral("--soft"), QStringLiteral("HEAD~1")}; }
QStringList GitEngine::stagedNamesArgs() { return {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}; }
QStringList GitEngine::stageAllArgs() { return {QStringLiteral("add"), QStringLiteral("-A")}; }
QStringList GitEngine::commitArgs(const QString &message) { return {QStringLiteral("commit"), QStringLiteral("-m"), message}; }
QStringList GitEngine::stageArgs(const QString &file) { return {QStringLiteral("add"), QStringLiteral("--"), file}; }
QStringList GitEngine::unstageArgs(const QString &file) { return {QStringLiteral("reset"), QStringLiteral("HEAD"), QStringLiteral("--"), file}; }
QStringList GitEngine::unstageAllArgs() { return {QStringLiteral("reset"), QStringLiteral("HEAD")}; }
QStringList GitEngine::restoreArgs(const QString &file) { return {QStringLiteral("checkout"), QStringLiteral("HEAD"), QStringLiteral("--"), file}; }

QList<QPair<QByteArray, QByteArray>> GitEngine::environmentOverrides()
{
    return {{QByteArrayLiteral("GIT_TERMINAL_PROMPT"), QByteArrayLiteral("0")},
            {QByteArrayLiteral("GIT_ASKPASS"), QByteArray("")},
            {QByteArrayLiteral("SSH_ASKPASS_REQUIRE"), QByteArrayLiteral("never")},
            {QByteArrayLiteral("LC_ALL"), Utf8Locale::name()},
            {QByteArrayLiteral("GIT_LITERAL_PATHSPECS"), QByteArrayLiteral("1")}};
}

QList<QByteArray> GitEngine::environmentRemovals()
{
    return {QByteArrayLiteral("LANGUAGE")};
}

// --- blocking ---

GitOutcome GitEngine::runBlocking(const QString &repoPath, const QStringList &args,
                                  const std::shared_ptr<RunGroup> &group,
                                  std::optional<Clock::time_point> requestedAt) const
{
    const Clock::time_point deadline = requestedAt.value_or(Clock::now()) + limit();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return GitError::timeout(); // waited for a worker past its limit: never started

    ChildProcess::Options options;
    options.program = m_executable;
    options.arguments = QStringList{QStringLiteral("-C"), repoPath} + args;
    options.environmentOverrides = environmentOverrides();
    options.environmentRemovals = environmentRemovals();
    options.timeoutMs = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    if (group) {
        options.terminator = std::make_shared<ChildProcess::Terminator>();
        group->add(options.terminator);
    }
    const ChildProcess::Outcome outcome = ChildProcess::run(options);
    if (group) {
        group->remove(options.terminator);
        if (options.terminator->terminateRequested())
            return GitError::launchFailed(QStringLiteral("Git run abandoned"));
    }
    return toOutcome(outcome);
}

RepoInfo GitEngine::statusBlocking(const QString &repoPath, const QString &watchedFolder,
                                   const std::shared_ptr<RunGroup> &group) const
{
    RepoInfo info = unreadStatus(repoPath, watchedFolder);

    // Each step that fails leaves its fields at their start values; the others still run.
    if (const GitOutcome branch = runBlocking(repoPath, branchArgs(), group))
        info.branch = GitParsers::parseBranch(branch.result().standardOutput);
    if (const GitOutcome ahead = runBlocking(repoPath, aheadArgs(), group))
        info.ahead = GitParsers::parseCount(ahead.result().standardOutput);
    if (const GitOutcome behind = runBlocking(repoPath, behindArgs(), group))
        info.behind = GitParsers::parseCount(behind.result().standardOutput);
    if (const GitOutcome porcelain = runBlocking(repoPath, statusArgs(), group)) {
        GitParsers::PorcelainStatus lists = GitParsers::parsePorcelainStatus(porcelain.result().standardOutput);
        info.modified = std::move(lists.modified);
        info.staged = std::move(lists.staged);
        info.untracked = std::move(lists.untracked);
        info.conflicts = std::move(lists.conflicts);
    }
    return info;
}

GitOutcome GitEngine::commitSteps(const QString &repoPath, const QString &message, Clock::time_point requestedAt) const
{
    const GitOutcome staged = runBlocking(repoPath, stagedNamesArgs(), {}, requestedAt);
    if (!staged)
        return staged;
    // With something staged, only that is committed; otherwise everything is.
    if (!GitParsers::hasStagedNames(staged.result().standardOutput)) {
        const GitOutcome added = runBlocking(repoPath, stageAllArgs());
        if (!added)
            return added;
    }
    return runBlocking(repoPath, commitArgs(message));
}

void GitEngine::discardBlocking(const QString &repoPath, const QString &file) const
{
    runBlocking(repoPath, unstageArgs(file));
    const GitOutcome restored = runBlocking(repoPath, restoreArgs(file));
    if (restored || restored.error().kind() != GitError::Kind::nonZeroExit)
        return; // restored, or git could not tell us anything (time-out, launch): touch nothing
    // The checkout can also fail for a tracked file (a held index.lock); deleting it then would
    // lose its edits. Only a path git does not track at all is removed.
    const GitOutcome tracked =
        runBlocking(repoPath, {QStringLiteral("ls-files"), QStringLiteral("--error-unmatch"), QStringLiteral("--"), file});
    if (tracked || tracked.error().kind() != GitError::Kind::nonZeroExit)
        return;
    if (const auto item = itemInside(repoPath, file)) {
        std::error_code error;
        std::filesystem::remove_all(*item, error);
    }
}

std::optional<QString> GitEngine::deleteFile(const QString &repoPath, const QString &file) const
{
    const auto item = itemInside(repoPath, file);
    if (!item)
        return QStringLiteral("Refusing to delete \"%1\": it is not inside the repository").arg(file);
    std::error_code error;
    const auto status = std::filesystem::symlink_status(*item, error);
    if (error || !std::filesystem::exists(status))
        return QString::fromLocal8Bit(std::make_error_code(std::errc::no_such_file_or_directory).message().c_str());
    std::filesystem::remove_all(*item, error);
    if (error)
        return QString::fromLocal8Bit(error.message().c_str());
    return std::nullopt;
}

// --- asynchronous ---

QFuture<GitOutcome> GitEngine::run(const QString &repoPath, const QStringList &args,
                                   const std::shared_ptr<RunGroup> &group) const
{
    return queued<GitOutcome>(
        [this, repoPath, args, group](Clock::time_point requestedAt) {
            return runBlocking(repoPath, args, group, requestedAt);
        },
        GitError::timeout());
}

QFuture<RepoInfo> GitEngine::status(const QString &repoPath, const QString &watchedFolder) const
{
    // Every step of a status that never started failed: the start values.
    return queued<RepoInfo>(
        [this, repoPath, watchedFolder](Clock::time_point) { return statusBlocking(repoPath, watchedFolder); },
        unreadStatus(repoPath, watchedFolder));
}

QFuture<GitOutcome> GitEngine::fetch(const QString &repoPath) const { return run(repoPath, fetchArgs()); }

QFuture<QList<CommitInfo>> GitEngine::log(const QString &repoPath, int limit) const
{
    return run(repoPath, logArgs(limit)).then([](const GitOutcome &outcome) {
        return outcome ? GitParsers::parseLog(outcome.result().standardOutput) : QList<CommitInfo>();
    });
}

QFuture<GitOutcome> GitEngine::pull(const QString &repoPath) const { return run(repoPath, pullArgs()); }
QFuture<GitOutcome> GitEngine::push(const QString &repoPath) const { return run(repoPath, pushArgs()); }

QFuture<GitOutcome> GitEngine::commit(const QString &repoPath, const QString &message) const
{
    return queued<GitOutcome>(
        [this, repoPath, message](Clock::time_point requestedAt) {
            return commitSteps(repoPath, message, requestedAt);
        },
        GitError::timeout());
}

QFuture<GitOutcome> GitEngine::undoLastCommit(const QString &repoPath) const { return run(repoPath, undoLastCommitArgs()); }
QFuture<GitOutcome> GitEngine::stage(const QString &repoPath, const QString &file) const { return run(repoPath, stageArgs(file)); }
QFuture<GitOutcome> GitEngine::unstage(const QString &repoPath, const QString &file) const { return run(repoPath, unstageArgs(file)); }
QFuture<GitOutcome> GitEngine::stageAll(const QString &repoPath) const { return run(repoPath, stageAllArgs()); }
QFuture<GitOutcome> GitEngine::unstageAll(const QString &repoPath) const { return run(repoPath, unstageAllArgs()); }

QFuture<void> GitEngine::discard(const QString &repoPath, const QString &file) const
{
    // A discard that never started touched nothing, which is what a failed one does too.
    return queued<bool>(
               [this, repoPath, file](Clock::time_point) {
                   discardBlocking(repoPath, file);
                   return true;
               },
               false)
        .then([](bool) {});
}
