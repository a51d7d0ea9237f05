#include "git/GitEngine.h"

#include "common/TextUtil.h"
#include "common/Utf8Locale.h"
#include "git/GitParsers.h"
#include "platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include <cmath>
#include <filesystem>
#include <system_error>


namespace {

// Enough for the widest bulk batch (10) plus one scan per watched folder and the rows'
// history readings, all at once; each thread waits on one child at a time.
constexpr int poolThreads = 64;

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

// The item <repo>/<file>, when it lies strictly inside the repository and outside its .git
// folder; links on the way are resolved, the last component is not (a link is removed as a
// link). Nothing otherwise.
std::optional<std::filesystem::path> itemInside(const QString &repoPath, const QString &file)
{
    if (file.isEmpty() || QDir::isAbsolutePath(file))
        return std::nullopt;
    const QString repo = QFileInfo(repoPath).canonicalFilePath();
    if (repo.isEmpty())
        return std::nullopt;
    const QString joined = QDir::cleanPath(repo + QLatin1Char('/') + file);
    const QFileInfo item(joined);
    const QString parent = QFileInfo(item.path()).canonicalFilePath();
    if (parent.isEmpty() || item.fileName().isEmpty())
        return std::nullopt;
    const QString target = parent + QLatin1Char('/') + item.fileName();
    const QString repoPrefix = repo.endsWith(QLatin1Char('/')) ? repo : repo + QLatin1Char('/');
    if (!target.startsWith(repoPrefix))
        return std::nullopt;
    const QString relative = target.mid(repoPrefix.size());
    if (relative.isEmpty() || relative == QLatin1String(".git") || relative.startsWith(QLatin1String(".git/")))
        return std::nullopt;
    return std::filesystem::path(QFile::encodeName(target).toStdString());
}

} // namespace

GitEngine &GitEngine::shared()
{
    // Never destroyed: a run still waiting at exit must not make the process wait for it.
    static GitEngine *engine = new GitEngine();
    return *engine;
}

GitEngine::GitEngine(const QString &executable, double timeoutSeconds)
    : m_executable(executable)
    , m_timeoutSeconds(timeoutSeconds)
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(poolThreads);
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

template <typename Function>
auto GitEngine::onPool(Function &&function) const
{
    return QtConcurrent::run(m_pool.get(), std::forward<Function>(function));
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
            {QByteArrayLiteral("LC_ALL"), Utf8Locale::name()}};
}

// --- blocking ---

GitOutcome GitEngine::runBlocking(const QString &repoPath, const QStringList &args) const
{
    ChildProcess::Options options;
    options.program = m_executable;
    options.arguments = QStringList{QStringLiteral("-C"), repoPath} + args;
    options.environmentOverrides = environmentOverrides();
    options.timeoutMs = static_cast<int>(std::lround(std::clamp(m_timeoutSeconds, 0.001, 2.0e6) * 1000.0));
    return toOutcome(ChildProcess::run(options));
}

RepoInfo GitEngine::statusBlocking(const QString &repoPath, const QString &watchedFolder) const
{
    RepoInfo info;
    info.path = repoPath;
    info.name = TextUtil::lastPathComponent(repoPath);
    info.watchedFolder = watchedFolder;
    info.branch = QStringLiteral("unknown");

    // Each step that fails leaves its fields at their start values; the others still run.
    if (const GitOutcome branch = runBlocking(repoPath, branchArgs()))
        info.branch = GitParsers::parseBranch(branch.result().standardOutput);
    if (const GitOutcome ahead = runBlocking(repoPath, aheadArgs()))
        info.ahead = GitParsers::parseCount(ahead.result().standardOutput);
    if (const GitOutcome behind = runBlocking(repoPath, behindArgs()))
        info.behind = GitParsers::parseCount(behind.result().standardOutput);
    if (const GitOutcome porcelain = runBlocking(repoPath, statusArgs())) {
        GitParsers::PorcelainStatus lists = GitParsers::parsePorcelainStatus(porcelain.result().standardOutput);
        info.modified = std::move(lists.modified);
        info.staged = std::move(lists.staged);
        info.untracked = std::move(lists.untracked);
        info.conflicts = std::move(lists.conflicts);
    }
    return info;
}

QList<CommitInfo> GitEngine::logBlocking(const QString &repoPath, int limit) const
{
    const GitOutcome outcome = runBlocking(repoPath, logArgs(limit));
    return outcome ? GitParsers::parseLog(outcome.result().standardOutput) : QList<CommitInfo>();
}

GitOutcome GitEngine::commitBlocking(const QString &repoPath, const QString &message) const
{
    const GitOutcome staged = runBlocking(repoPath, stagedNamesArgs());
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
    const GitOutcome tracked = runBlocking(
        repoPath, {QStringLiteral("--literal-pathspecs"), QStringLiteral("ls-files"),
                   QStringLiteral("--error-unmatch"), QStringLiteral("--"), file});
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

QFuture<GitOutcome> GitEngine::run(const QString &repoPath, const QStringList &args) const
{
    return onPool([this, repoPath, args] { return runBlocking(repoPath, args); });
}

QFuture<RepoInfo> GitEngine::status(const QString &repoPath, const QString &watchedFolder) const
{
    return onPool([this, repoPath, watchedFolder] { return statusBlocking(repoPath, watchedFolder); });
}

QFuture<GitOutcome> GitEngine::fetch(const QString &repoPath) const { return run(repoPath, fetchArgs()); }

QFuture<QList<CommitInfo>> GitEngine::log(const QString &repoPath, int limit) const
{
    return onPool([this, repoPath, limit] { return logBlocking(repoPath, limit); });
}

QFuture<GitOutcome> GitEngine::pull(const QString &repoPath) const { return run(repoPath, pullArgs()); }
QFuture<GitOutcome> GitEngine::push(const QString &repoPath) const { return run(repoPath, pushArgs()); }

QFuture<GitOutcome> GitEngine::commit(const QString &repoPath, const QString &message) const
{
    return onPool([this, repoPath, message] { return commitBlocking(repoPath, message); });
}

QFuture<GitOutcome> GitEngine::undoLastCommit(const QString &repoPath) const { return run(repoPath, undoLastCommitArgs()); }
QFuture<GitOutcome> GitEngine::stage(const QString &repoPath, const QString &file) const { return run(repoPath, stageArgs(file)); }
QFuture<GitOutcome> GitEngine::unstage(const QString &repoPath, const QString &file) const { return run(repoPath, unstageArgs(file)); }
QFuture<GitOutcome> GitEngine::stageAll(const QString &repoPath) const { return run(repoPath, stageAllArgs()); }
QFuture<GitOutcome> GitEngine::unstageAll(const QString &repoPath) const { return run(repoPath, unstageAllArgs()); }

QFuture<void> GitEngine::discard(const QString &repoPath, const QString &file) const
{
    return onPool([this, repoPath, file] { discardBlocking(repoPath, file); });
}
