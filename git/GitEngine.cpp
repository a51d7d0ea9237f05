#include "git/GitEngine.h"

#include "common/NativePath.h"
#include "common/TextUtil.h"
#include "common/Utf8Locale.h"
#include "git/ChangeRunner.h"
#include "git/GitParsers.h"
#include "git/IndexGitlinks.h"
#include "platform/ChildProcess.h"

#include <QDir>
#include <QPromise>
#include <QThreadPool>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <climits>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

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
    m_changes = std::make_unique<ChangeRunner>(
        *this, [pool = m_pool.get()](std::function<void()> job) { pool->start(std::move(job)); },
        [deadlines = m_deadlines.get()](Clock::time_point when, std::function<void()> expire) {
            deadlines->add(when, std::move(expire));
        });
}

GitEngine::~GitEngine()
{
    m_changes->close();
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

GitOutcome GitEngine::toOutcome(const ChildProcess::Outcome &outcome)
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

// --- run groups ---

void GitEngine::RunGroup::cancel()
{
    std::map<quint64, std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
        for (const auto &terminator : m_running)
            terminator->terminate();
        waiting.swap(m_waiting);
    }
    for (const auto &[id, drop] : waiting)
        drop();
}

quint64 GitEngine::RunGroup::addWaiting(std::function<void()> drop)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_cancelled) {
            const quint64 id = m_nextWaiting++;
            m_waiting.emplace(id, std::move(drop));
            return id;
        }
    }
    drop();
    return 0;
}

void GitEngine::RunGroup::removeWaiting(quint64 id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.erase(id);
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
QStringList GitEngine::statusArgs()
{
    // The branch and its distance from the upstream come in the same run, counted in full as
    // `rev-list --count` counts them.
    return {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--branch"),
            QStringLiteral("--ahead-behind")};
}
QStringList GitEngine::indexEntriesArgs() { return {QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z")}; }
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
QStringList GitEngine::commitArgs() { return {QStringLiteral("commit"), QStringLiteral("-F"), QStringLiteral("-")}; }
QStringList GitEngine::filterConfigArgs()
{
    return {QStringLiteral("config"), QStringLiteral("-z"), QStringLiteral("--show-scope"), QStringLiteral("--get-regexp"),
            QStringLiteral("^filter\\.")};
}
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
    // The repository-specific variables git itself clears before it runs a command in another
    // repository (`git rev-parse --local-env-vars`), plus the namespace and quarantine ones.
    // GIT_CEILING_DIRECTORIES and GIT_DISCOVERY_ACROSS_FILESYSTEM stay: they only bound the
    // search above the folder "-C" names, which is a repository's own top folder.
    return {QByteArrayLiteral("LANGUAGE"),
            QByteArrayLiteral("GIT_DIR"),
            QByteArrayLiteral("GIT_WORK_TREE"),
            QByteArrayLiteral("GIT_IMPLICIT_WORK_TREE"),
            QByteArrayLiteral("GIT_INDEX_FILE"),
            QByteArrayLiteral("GIT_OBJECT_DIRECTORY"),
            QByteArrayLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
            QByteArrayLiteral("GIT_COMMON_DIR"),
            QByteArrayLiteral("GIT_NAMESPACE"),
            QByteArrayLiteral("GIT_QUARANTINE_PATH"),
            QByteArrayLiteral("GIT_GRAFT_FILE"),
            QByteArrayLiteral("GIT_SHALLOW_FILE"),
            QByteArrayLiteral("GIT_NO_REPLACE_OBJECTS"),
            QByteArrayLiteral("GIT_REPLACE_REF_BASE"),
            QByteArrayLiteral("GIT_PREFIX"),
            QByteArrayLiteral("GIT_INTERNAL_SUPER_PREFIX"),
            QByteArrayLiteral("GIT_CONFIG"),
            QByteArrayLiteral("GIT_CONFIG_PARAMETERS"),
            QByteArrayLiteral("GIT_CONFIG_COUNT")};
}

QList<QPair<QByteArray, QByteArray>> GitEngine::readEnvironment(const QByteArray &filterConfig)
{
    // Hooks are looked up below a path that is no folder; "false" turns off both the built-in
    // monitor and a monitor hook; a signature is only verified when asked for.
    QList<QPair<QByteArray, QByteArray>> config{
        {QByteArrayLiteral("core.hooksPath"), QByteArrayLiteral("/dev/null")},
        {QByteArrayLiteral("core.fsmonitor"), QByteArrayLiteral("false")},
        {QByteArrayLiteral("log.showSignature"), QByteArrayLiteral("false")},
    };

    // Filter drivers have no switch. Each key the repository's own configuration (local or
    // worktree scope, includes counted) sets gets the user's own value back (system or global
    // scope), or an empty one: an empty command runs nothing. Keys it does not set stay as the
    // user has them: git takes a `process` that is set, even empty, over `clean` and `smudge`, so
    // blanking one the repository never named would silence the user's own filter.
    struct Driver {
        std::set<QByteArray> repositoryKeys;
        std::map<QByteArray, std::optional<QByteArray>> userValue; // by variable; nullopt: set without "="
    };
    std::map<QByteArray, Driver> drivers; // by name
    const QList<QByteArray> tokens = filterConfig.split('\0');
    for (qsizetype i = 0; i + 1 < tokens.size(); i += 2) {
        const QByteArray &scope = tokens[i];
        const QByteArray &entry = tokens[i + 1];
        const qsizetype newline = entry.indexOf('\n');
        const QByteArray key = newline < 0 ? entry : entry.left(newline);
        const std::optional<QByteArray> value =
            newline < 0 ? std::nullopt : std::optional<QByteArray>(entry.mid(newline + 1));
        const qsizetype lastDot = key.lastIndexOf('.');
        if (!key.startsWith("filter.") || lastDot <= 7)
            continue;
        const QByteArray name = key.mid(7, lastDot - 7);
        const QByteArray variable = key.mid(lastDot + 1);
        if (variable != "clean" && variable != "smudge" && variable != "process" && variable != "required")
            continue;
        Driver &driver = drivers[name];
        if (scope == "local" || scope == "worktree")
            driver.repositoryKeys.insert(variable);
        else
            driver.userValue[variable] = value;
    }
    for (const auto &[name, driver] : drivers) {
        if (driver.repositoryKeys.empty())
            continue;
        // What git will use: the user's value, or empty for a key only the repository sets.
        const auto effective = [&](const QByteArray &variable) -> std::optional<QByteArray> {
            const auto user = driver.userValue.find(variable);
            if (user != driver.userValue.end())
                return user->second.value_or(variable == "required" ? QByteArrayLiteral("true") : QByteArray());
            if (driver.repositoryKeys.count(variable))
                return variable == "required" ? QByteArrayLiteral("false") : QByteArray();
            return std::nullopt;
        };
        for (const QByteArray &variable : driver.repositoryKeys)
            config.append({"filter." + name + '.' + variable, *effective(variable)});
        // A `process` only the repository names is left set but empty, and git then ignores the
        // user's `clean` of that name too: the file is read unfiltered, which runs nothing and at
        // worst shows it changed. A driver left with nothing to run must not be "required", or
        // git would refuse to read the file at all.
        const std::optional<QByteArray> process = effective("process");
        const std::optional<QByteArray> clean = effective("clean");
        const bool runsNothing = process ? process->isEmpty() : (!clean || clean->isEmpty());
        if (runsNothing)
            config.append({"filter." + name + ".required", QByteArrayLiteral("false")});
    }

    // Every inherited GIT_CONFIG_COUNT is removed (environmentRemovals), so these are the only ones.
    QList<QPair<QByteArray, QByteArray>> environment{
        {QByteArrayLiteral("GIT_OPTIONAL_LOCKS"), QByteArrayLiteral("0")},
        {QByteArrayLiteral("GIT_PAGER"), QByteArrayLiteral("cat")},
        {QByteArrayLiteral("GIT_CONFIG_COUNT"), QByteArray::number(config.size())},
    };
    for (qsizetype i = 0; i < config.size(); ++i) {
        environment.append({"GIT_CONFIG_KEY_" + QByteArray::number(i), config[i].first});
        environment.append({"GIT_CONFIG_VALUE_" + QByteArray::number(i), config[i].second});
    }
    return environment;
}

// --- blocking ---

GitOutcome GitEngine::readBlocking(const QString &repoPath, const QStringList &args, const QByteArray &filterConfig,
                                   const std::shared_ptr<RunGroup> &group, Clock::time_point requestedAt,
                                   QByteArray *rawOutput) const
{
    Child child;
    child.mode = Mode::BackgroundRead;
    child.group = group;
    child.environment = readEnvironment(filterConfig);
    child.rawOutput = rawOutput;
    return runChild(repoPath, args, child, requestedAt + limit());
}

ChildProcess::Options GitEngine::childOptions(const QString &repoPath, const QStringList &args) const
{
    ChildProcess::Options options;
    options.program = m_executable;
    options.arguments = QStringList{QStringLiteral("-C"), repoPath} + args;
    options.environmentOverrides = environmentOverrides();
    options.environmentRemovals = environmentRemovals();
    return options;
}

GitOutcome GitEngine::runChild(const QString &repoPath, const QStringList &args, const Child &child,
                               Clock::time_point deadline) const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return GitError::timeout(); // waited for a worker past its limit: never started

    ChildProcess::Options options = childOptions(repoPath, args);
    options.environmentOverrides += child.environment;
    // The program's own reads are parsed whole; what a fetch prints (its transports, a
    // remote's messages) is kept bounded like any other run's.
    options.wholeStandardOutput = child.mode == Mode::BackgroundRead;
    options.timeoutMs = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    const std::shared_ptr<RunGroup> &group = child.group;
    if (group) {
        options.terminator = std::make_shared<ChildProcess::Terminator>();
        group->add(options.terminator);
    }
    const ChildProcess::Outcome outcome = ChildProcess::run(options);
    if (child.rawOutput)
        *child.rawOutput = outcome.standardOutput;
    if (group) {
        group->remove(options.terminator);
        if (options.terminator->terminateRequested())
            return GitError::launchFailed(QStringLiteral("Git run abandoned"));
    }
    return toOutcome(outcome);
}

std::optional<QByteArray> GitEngine::filterConfigBlocking(const QString &repoPath, const std::shared_ptr<RunGroup> &group,
                                                          int depth) const
{
    // git looks into a submodule with its folder named outright, which no ownership check stops
    // (one a `sudo git submodule update` left owned by root, say): these reads look the same way,
    // or a refused read would hide the whole repository's changes, and a submodule's drivers
    // read past would run in the status read.
    const QStringList asGitLooks =
        depth > 0 ? QStringList{QStringLiteral("-c"), QStringLiteral("safe.directory=*")} : QStringList();
    // A plain configuration read, which runs nothing. It fails (status 1) when there are none.
    // Taken as bytes: a driver's name need not be UTF-8, and a name changed by decoding would
    // blank some other driver.
    QByteArray config;
    const GitOutcome filters = readBlocking(repoPath, asGitLooks + filterConfigArgs(), {}, group, Clock::now(), &config);
    if (!filters) {
        if (filters.error().kind() != GitError::Kind::nonZeroExit || filters.error().code() != 1)
            return std::nullopt;
        config.clear();
    }
    // git looks into every submodule of the index whose folder holds a repository of its own,
    // under that repository's configuration: its drivers are read too. The index is read again
    // only when it changed; git is asked only for one this program cannot read itself. Never
    // destroyed: reads still running when the program ends use it to the last.
    static IndexGitlinks &knownGitlinks = *new IndexGitlinks;
    const std::optional<QList<QByteArray>> gitlinks =
        knownGitlinks.gitlinks(NativePath::encode(repoPath), [&]() -> std::optional<QList<QByteArray>> {
            QByteArray index;
            if (!readBlocking(repoPath, asGitLooks + indexEntriesArgs(), {}, group, Clock::now(), &index))
                return std::nullopt;
            return IndexGitlinks::fromStagedListing(index);
        });
    if (!gitlinks)
        return std::nullopt;
    for (const QByteArray &path : *gitlinks) {
        const QByteArray folder = NativePath::encode(repoPath) + '/' + path;
        struct stat st {};
        if (::stat((folder + "/.git").constData(), &st) != 0)
            continue; // not initialised: nothing there to look into
        // A chain of repositories this deep is no project's: read nothing rather than guess.
        constexpr int maxDepth = 8;
        if (depth + 1 > maxDepth)
            return std::nullopt;
        const std::optional<QByteArray> inner = filterConfigBlocking(NativePath::decode(folder), group, depth + 1);
        if (!inner)
            return std::nullopt;
        config += *inner;
    }
    return config;
}

RepoInfo GitEngine::statusBlocking(const QString &repoPath, const QString &watchedFolder,
                                   const std::shared_ptr<RunGroup> &group) const
{
    RepoInfo info = unreadStatus(repoPath, watchedFolder);

    // Which filter drivers the repository and its submodules define. Without that list the status
    // read could run one of them: the working tree is then not read.
    const std::optional<QByteArray> filterConfig = filterConfigBlocking(repoPath, group);
    const auto read = [&](const QStringList &args) {
        return readBlocking(repoPath, args, filterConfig.value_or(QByteArray()), group, Clock::now());
    };
    // The working tree, the branch and the counts in one run, which in a large repository costs
    // what `git status` costs and no more.
    std::optional<GitParsers::BranchHeader> header;
    if (filterConfig) {
        if (const GitOutcome porcelain = read(statusArgs())) {
            GitParsers::BranchStatus status = GitParsers::parseBranchStatus(porcelain.result().standardOutput);
            header = status.header;
            info.modified = std::move(status.lists.modified);
            info.staged = std::move(status.lists.staged);
            info.untracked = std::move(status.lists.untracked);
            info.conflicts = std::move(status.lists.conflicts);
        }
    }
    if (header) {
        if (header->branch)
            info.branch = *header->branch;
        info.ahead = header->ahead;
        info.behind = header->behind;
        return info;
    }
    // Without it, each on its own; a step that fails leaves its fields at their start values and
    // the others still run.
    if (const GitOutcome branch = read(branchArgs()))
        info.branch = GitParsers::parseBranch(branch.result().standardOutput);
    if (const GitOutcome ahead = read(aheadArgs()))
        info.ahead = GitParsers::parseCount(ahead.result().standardOutput);
    if (const GitOutcome behind = read(behindArgs()))
        info.behind = GitParsers::parseCount(behind.result().standardOutput);
    return info;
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
    if (args == fetchArgs())
        return abandonable(repoPath, args, group);
    if (args == undoLastCommitArgs())
        return m_changes->undo(repoPath, group);
    return m_changes->run(repoPath, args, group);
}

QFuture<GitOutcome> GitEngine::abandonable(const QString &repoPath, const QStringList &args,
                                           const std::shared_ptr<RunGroup> &group) const
{
    return queued<GitOutcome>(
        [this, repoPath, args, group](Clock::time_point requestedAt) {
            Child child;
            child.mode = Mode::Abandonable;
            child.group = group;
            return runChild(repoPath, args, child, requestedAt + limit());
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

// A fetch only adds objects and moves remote-tracking names: it is ended at its limit like a read,
// and needs no turn in the repository.
QFuture<GitOutcome> GitEngine::fetch(const QString &repoPath) const { return abandonable(repoPath, fetchArgs(), {}); }

QFuture<QList<CommitInfo>> GitEngine::log(const QString &repoPath, int limit) const
{
    // A history read runs no filter, so the repository's drivers need not be read first.
    return queued<GitOutcome>(
               [this, repoPath, limit](Clock::time_point requestedAt) {
                   return readBlocking(repoPath, logArgs(limit), {}, {}, requestedAt);
               },
               GitError::timeout())
        .then([](const GitOutcome &outcome) {
            return outcome ? GitParsers::parseLog(outcome.result().standardOutput) : QList<CommitInfo>();
        });
}

QFuture<GitOutcome> GitEngine::pull(const QString &repoPath) const { return m_changes->run(repoPath, pullArgs(), {}); }
QFuture<GitOutcome> GitEngine::push(const QString &repoPath) const { return m_changes->run(repoPath, pushArgs(), {}); }

QFuture<GitOutcome> GitEngine::commit(const QString &repoPath, const QString &message,
                                      const std::shared_ptr<RunGroup> &group) const
{
    return m_changes->commit(repoPath, message, group);
}

QFuture<GitOutcome> GitEngine::undoLastCommit(const QString &repoPath) const { return m_changes->undo(repoPath, {}); }
QFuture<GitOutcome> GitEngine::stage(const QString &repoPath, const QString &file) const { return m_changes->run(repoPath, stageArgs(file), {}); }
QFuture<GitOutcome> GitEngine::unstage(const QString &repoPath, const QString &file) const { return m_changes->run(repoPath, unstageArgs(file), {}); }
QFuture<GitOutcome> GitEngine::stageAll(const QString &repoPath) const { return m_changes->run(repoPath, stageAllArgs(), {}); }
QFuture<GitOutcome> GitEngine::unstageAll(const QString &repoPath) const { return m_changes->run(repoPath, unstageAllArgs(), {}); }

QFuture<void> GitEngine::discard(const QString &repoPath, const QString &file) const
{
    // A discard that never ran touched nothing, which is what a failed one does too.
    return m_changes->discard(repoPath, file, {}).then([](const GitOutcome &) {});
}
