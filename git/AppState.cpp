/*
 * Keeps the active station's repository list current and runs every Git action against it. A
 * refresh bumps a generation counter, and a queued startRescan scans each watched folder on the
 * engine's thread pool; finishRescan publishes only if its generation is still the latest. HEAD
 * watchers, the bulk scheduler's result and single-repository actions all lead back to refresh,
 * the watchers through a single-shot debounce timer. Reads and changes go into two separate run
 * groups, so beginQuit can cancel reads outright while changes already under way run to their end.
 * Every change is recorded in m_changingRuns until its outcome arrives.
 */
#include "git/AppState.h"

#include "common/TextUtil.h"
#include "companion/HTTPServer.h"
#include "git/BulkScheduler.h"
#include "git/ChangeRunner.h"
#include "git/CompanionAdapter.h"
#include "git/FolderPicker.h"
#include "git/GitEngine.h"
#include "git/HeadWatcher.h"
#include "git/RepoScanner.h"
#include "git/StationStore.h"
#include "platform/AppLogger.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QSysInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// Turns a Git outcome into the plain success flag a BulkOperation returns; with no context given,
// the continuation runs on whichever thread finishes the outcome.
QFuture<bool> succeeded(QFuture<GitOutcome> outcome)
{
    return outcome.then([](const GitOutcome &o) { return o.ok(); });
}

// What became of a change the quit waited for, for the launch log.
QString quitOutcomeText(const GitOutcome &outcome)
{
    if (outcome.ok())
        return QStringLiteral("done");
    // The outcome a change gets when the quit cancelled its run group before its turn came.
    if (outcome == ChangeRunner::notStarted())
        return QStringLiteral("dropped before it started");
    if (outcome.error().kind() == GitError::Kind::timeout)
        return QStringLiteral("Git operation timed out; nothing of it was made");
    // Git's first words say why; a hook's whole output does not belong in the log.
    const QString text = outcome.errorText().trimmed();
    // When there is no newline, indexOf gives -1 and left(-1) keeps the whole text, so "error:
    // x\nhint: y" gives "error: x" and "error: x" stays as it is.
    const QString firstLine = text.left(text.indexOf(QLatin1Char('\n')));
    // A first line over 300 characters is cut to its first 300 plus "...".
    return QStringLiteral("failed: ") + (firstLine.size() > 300 ? firstLine.left(300) + QStringLiteral("...") : firstLine);
}

} // namespace


AppState::AppState(StationStore *store, HTTPServer *server, QObject *parent)
    : AppState(Services{}, store, server, parent)
{
}

// Each service left empty is filled with the engine-backed default, so later code calls
// m_services.* without null checks. The exception is status, which startRescan checks itself.
AppState::AppState(Services services, StationStore *store, HTTPServer *server, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    if (!m_services.scanRepos)
        m_services.scanRepos = [](const QString &folder, const QSet<QString> &excluded) {
            return RepoScanner::scanRepos(folder, excluded);
        };
    // The lambda reads m_readRuns and m_changeRuns when it is called, not when it is made. After
    // abandonRescans has replaced m_readRuns, new fetches therefore join the fresh group and do
    // not start out cancelled.
    if (!m_services.run)
        m_services.run = [this](const QString &repoPath, const QStringList &args) {
            // A fetch is a read: a quit may end it like a rescan. A change is only kept from
            // starting by a quit; once under way it is answered when it has really ended.
            return GitEngine::shared().run(repoPath, args, args == GitEngine::fetchArgs() ? m_readRuns : m_changeRuns);
        };
    if (!m_services.commit)
        m_services.commit = [this](const QString &repoPath, const QString &message) {
            return GitEngine::shared().commit(repoPath, message, m_changeRuns);
        };
    if (!m_services.hostName)
        m_services.hostName = [] { return QSysInfo::machineHostName(); };

    // A store or server passed in that already has a parent keeps it; only one without a parent is
    // adopted, so this object deletes it.
    m_store = store ? store : new StationStore(QStringLiteral("stations.json"), this);
    if (!m_store->parent())
        m_store->setParent(this);
    m_server = server ? server : new HTTPServer(this);
    if (!m_server->parent())
        m_server->setParent(this);
    // The destructor clears this link again, but only while the server still points here.
    m_server->setCoordinator(this);

    m_headWatcher = new HeadWatcher(this);
    // A HEAD change never rescans at once; it only restarts the debounce timer.
    connect(m_headWatcher, &HeadWatcher::headChanged, this, &AppState::scheduleDebouncedRefresh);

    // The publisher's first callback mirrors progress, an empty optional included. The second
    // stores the finished run and rescans so the rows show the new state.
    m_bulk = new BulkScheduler(
        BulkScheduler::Publisher{
            [this](const std::optional<BulkProgress> &progress) {
                m_bulkProgress = progress;
                Q_EMIT bulkProgressChanged();
            },
            [this](const BulkResult &result) {
                m_lastBulkResult = result;
                Q_EMIT lastBulkResultChanged();
                refresh();
            }},
        m_services.batchPause, m_services.finalPause, this);
    // Companion actions go through gitRun and gitCommit, so the quit check and change tracking
    // apply to them as well.
    m_companion = std::make_unique<CompanionAdapter>(
        *this,
        CompanionAdapter::Git{
            [this](const QString &repoPath, const QStringList &args) { return gitRun(repoPath, args); },
            [this](const QString &repoPath, const QString &message) { return gitCommit(repoPath, message); }},
        m_services.hostName);

    // Each start restarts the single-shot timer, so a burst of changes gives one refresh. With the
    // 5000 ms default, changes at 0 s and 3 s refresh once, at 8 s.
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(m_services.debounceDelay);
    connect(m_debounce, &QTimer::timeout, this, &AppState::refresh);

    // Quitting must not wait for a rescan: a slow folder (a hung network mount, a huge tree)
    // would keep the process alive long after its window closed. A pull or a commit under way,
    // though, is let end as its own rules say (a pull cut halfway would leave the repository
    // mid-rebase); one still waiting for its turn is dropped.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &AppState::beginQuit);
}

AppState::~AppState()
{
    // Late scan results and Git outcomes are dropped by their context (this object); the
    // server must not ask a half-destroyed coordinator.
    if (m_server && m_server->coordinator() == this)
        m_server->setCoordinator(nullptr);
    // The timer is stopped first so that no refresh fires while the watchers and reads are being
    // torn down.
    m_debounce->stop();
    stopWatchers();
    abandonRescans();
}

void AppState::abandonRescans()
{
    // Nothing of the running rescans publishes any more; their git children get SIGTERM
    // (their workers reap them) and their remaining repositories are not read.
    ++m_refreshGeneration;
    // The old group is cancelled and then swapped for a fresh one. Workers of the abandoned
    // rescans hold their own shared_ptr to the old group, so they still see it cancelled.
    m_readRuns->cancel();
    m_readRuns = std::make_shared<GitEngine::RunGroup>();
}

void AppState::beginQuit()
{
    // A second quit signal does nothing.
    if (m_quitting)
        return;
    m_quitting = true;
    m_debounce->stop();
    stopWatchers();
    abandonRescans();
    // The bulk run starts no further batch, and cancelling the change group drops only the changes
    // still waiting for their turn.
    m_bulk->stopStartingBatches();
    m_changeRuns->cancel();
}

HTTPServer *AppState::server() const
{
    return m_server;
}

// --- published properties ---------------------------------------------------------------

void AppState::setRepos(QList<RepoInfo> repos)
{
    // Setters emit on every call, even when the value has not changed.
    m_repos = std::move(repos);
    Q_EMIT reposChanged();
}

void AppState::setLoading(bool loading)
{
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void AppState::setSelectedRepoPath(const std::optional<QString> &path)
{
    m_selectedRepoPath = path;
    Q_EMIT selectedRepoPathChanged();
}

void AppState::setCommitDraft(const QString &repoPath, const QString &text)
{
    // Clearing a draft stores an empty string; the key stays, and commitDraft reads "" either way.
    m_commitDrafts.insert(repoPath, text);
    Q_EMIT commitDraftsChanged();
}

// --- scan and refresh --------------------------------------------------------------------

void AppState::refresh()
{
    if (m_quitting)
        return;
    // A newer generation cancels every rescan before it: they run on but publish nothing.
    const quint64 generation = ++m_refreshGeneration;
    // The id read here keys the cache and the scanned-folder record once the rescan finishes.
    const QString stationId = m_store->activeStation().id;
    QMetaObject::invokeMethod(
        this, [this, generation, stationId] { startRescan(generation, stationId); }, Qt::QueuedConnection);
}

void AppState::startRescan(quint64 generation, const QString &stationId)
{
    if (generation != m_refreshGeneration)
        return; // superseded before it began; the newer rescan does the same work
    setLoading(true);
    stopWatchers();

    const Station station = m_store->activeStation();
    // Remembered so that finishRescan can record which folders this rescan covered.
    m_rescanFolders.clear();
    for (const WatchedFolder &folder : station.watchedFolders)
        m_rescanFolders.append(folder.path);
    // A station without folders finishes at once with an empty list, which also clears loading.
    if (station.watchedFolders.isEmpty()) {
        finishRescan(generation, stationId, {});
        return;
    }
    const QSet<QString> excluded(station.excludedRepos.cbegin(), station.excludedRepos.cend());
    // Shared by the continuations, which all run on the main thread, so the counter needs no lock.
    struct Collector {
        qsizetype remaining = 0;
        QList<RepoInfo> collected;
    };
    auto collector = std::make_shared<Collector>();
    collector->remaining = station.watchedFolders.size();
    // Copies taken here keep the worker lambda from touching this object.
    const auto scan = m_services.scanRepos;
    const auto status = m_services.status;
    const std::shared_ptr<GitEngine::RunGroup> runs = m_readRuns;
    for (const WatchedFolder &folder : station.watchedFolders) {
        const QString folderPath = folder.path;
        // The engine's workers: one owner of the threads that wait on git.
        QtConcurrent::run(GitEngine::shared().threadPool(),
                          [scan, status, runs, folderPath, excluded] {
                              QList<RepoInfo> list;
                              for (const QString &repoPath : scan(folderPath, excluded)) {
                                  // Cancellation is checked between repositories, so an abandoned
                                  // rescan stops before its next status read.
                                  if (runs->cancelled())
                                      break;
                                  // The engine's blocking status takes the read group, so
                                  // abandoning the rescans also ends its git child.
                                  list.append(status ? status(repoPath, folderPath)
                                                     : GitEngine::shared().statusBlocking(repoPath, folderPath, runs));
                              }
                              return list;
                          })
            .then(this, [this, generation, stationId, collector](const QList<RepoInfo> &list) {
                // Folders' lists follow each other in the order their scans finished.
                collector->collected.append(list);
                // Only the last folder to finish hands the combined list on.
                if (--collector->remaining == 0)
                    finishRescan(generation, stationId, std::move(collector->collected));
            });
    }
}

void AppState::finishRescan(quint64 generation, const QString &stationId, QList<RepoInfo> collected)
{
    // A rescan superseded while its workers ran publishes nothing, not even into the cache.
    if (generation != m_refreshGeneration)
        return;
    // Locale-aware and case-insensitive, so "alpha" sorts before "Beta". The sort is stable, so
    // equal names keep their collection order.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(collected.begin(), collected.end(), [&collator](const RepoInfo &a, const RepoInfo &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    // The cache always takes the scan, but repos are published only while that station is still
    // the active one.
    m_stationCache.insert(stationId, collected);
    m_scannedFolders.insert(stationId, m_rescanFolders);
    if (m_store->activeStation().id == stationId)
        setRepos(std::move(collected));
    setLoading(false);
    startWatchers();
}

bool AppState::activeFoldersScanned() const
{
    const Station station = m_store->activeStation();
    const auto scanned = m_scannedFolders.constFind(station.id);
    // Folder counts must match and every current folder must have been read. A scan of [A, B]
    // against the current folders [A, C] gives false.
    if (scanned == m_scannedFolders.cend() || scanned->size() != station.watchedFolders.size())
        return false;
    for (const WatchedFolder &folder : station.watchedFolders) {
        if (!scanned->contains(folder.path))
            return false;
    }
    return true;
}

void AppState::switchStation(const QString &stationId)
{
    const QString activeId = m_store->activeStation().id;
    // Switching to the station already active leaves its cached list alone.
    if (stationId != activeId)
        m_stationCache.insert(activeId, m_repos);
    m_store->switchStation(stationId);
    setSelectedRepoPath(std::nullopt);
    // A station never scanned shows an empty list until its rescan finishes.
    setRepos(m_stationCache.value(stationId));
    refresh();
}

void AppState::excludeRepo(const QString &repoPath)
{
    m_store->excludeRepo(repoPath);
    // Paths are compared canonically, so differently written forms of the selected path also clear
    // the selection.
    if (m_selectedRepoPath && TextUtil::canonicallyEqual(*m_selectedRepoPath, repoPath))
        setSelectedRepoPath(std::nullopt);
    QList<RepoInfo> kept = m_repos;
    // Removed from a copy so that setRepos publishes the new list with a single signal.
    kept.removeIf([&](const RepoInfo &info) { return TextUtil::canonicallyEqual(info.path, repoPath); });
    setRepos(std::move(kept));
}

void AppState::addWatchedFolder()
{
    if (!m_folderPicker)
        return;
    const std::optional<QString> folder = m_folderPicker->pickFolder();
    // A cancelled dialog and an empty path both leave the station unchanged.
    if (!folder || folder->isEmpty())
        return;
    m_store->addWatchedFolder(*folder);
    refresh();
}

// --- HEAD watchers -----------------------------------------------------------------------

void AppState::startWatchers()
{
    for (const RepoInfo &info : std::as_const(m_repos))
        m_headWatcher->add(info.path + QStringLiteral("/.git/HEAD"));
}

void AppState::stopWatchers()
{
    m_headWatcher->clear();
}

int AppState::watcherCount() const
{
    return m_headWatcher->count();
}

void AppState::scheduleDebouncedRefresh()
{
    m_debounce->start();
}

// --- single-repository actions -----------------------------------------------------------

QFuture<GitOutcome> AppState::gitRun(const QString &repoPath, const QStringList &args)
{
    // While quitting, nothing runs; the caller gets a ready launch failure instead.
    if (m_quitting)
        return QtFuture::makeReadyFuture<GitOutcome>(GitError::launchFailed(QStringLiteral("Quitting")));
    // Fetches are reads and are not listed in changingRuns.
    if (args == GitEngine::fetchArgs())
        return m_services.run(repoPath, args);
    // Arguments that match none of the known sets are labelled by their first word, or by "" when
    // there are none.
    const QString what = args == GitEngine::pullArgs()              ? QStringLiteral("pull")
                         : args == GitEngine::pushArgs()            ? QStringLiteral("push")
                         : args == GitEngine::undoLastCommitArgs()  ? QStringLiteral("undo")
                                                                    : args.value(0);
    return trackChange(what + QLatin1Char(' ') + repoPath, m_services.run(repoPath, args));
}

QFuture<GitOutcome> AppState::gitCommit(const QString &repoPath, const QString &message)
{
    if (m_quitting)
        return QtFuture::makeReadyFuture<GitOutcome>(GitError::launchFailed(QStringLiteral("Quitting")));
    return trackChange(QStringLiteral("commit ") + repoPath, m_services.commit(repoPath, message));
}

QFuture<GitOutcome> AppState::trackChange(const QString &what, QFuture<GitOutcome> run)
{
    // Ids only grow, so the QMap's values come out oldest first.
    const quint64 id = ++m_lastChangingRun;
    m_changingRuns.insert(id, what);
    Q_EMIT changingRunsChanged();
    // Runs on the main thread; the log line is written only for outcomes that arrive after the
    // quit began.
    return run.then(this, [this, id, what](const GitOutcome &outcome) {
        m_changingRuns.remove(id);
        Q_EMIT changingRunsChanged();
        if (m_quitting)
            APPLOG_INFO(QStringLiteral("Quit: %1: %2").arg(what, quitOutcomeText(outcome)));
        return outcome;
    });
}

QFuture<void> AppState::runAndRefresh(const QString &repoPath, const QStringList &args)
{
    // Success or failure, the row redraws from a fresh scan; the failure itself is not shown.
    return gitRun(repoPath, args).then(this, [this](const GitOutcome &) { refresh(); });
}

QFuture<void> AppState::fetchRepo(const QString &repoPath)
{
    return runAndRefresh(repoPath, GitEngine::fetchArgs());
}

QFuture<void> AppState::pullRepo(const QString &repoPath)
{
    return runAndRefresh(repoPath, GitEngine::pullArgs());
}

QFuture<void> AppState::pushRepo(const QString &repoPath)
{
    return runAndRefresh(repoPath, GitEngine::pushArgs());
}

QFuture<void> AppState::undoLastCommit(const QString &repoPath)
{
    return runAndRefresh(repoPath, GitEngine::undoLastCommitArgs());
}

QFuture<bool> AppState::commitRepo(const QString &repoPath, const QString &message)
{
    const QString trimmed = message.trimmed();
    // A blank message never reaches Git.
    if (trimmed.isEmpty())
        return QtFuture::makeReadyFuture(false);
    return gitCommit(repoPath, trimmed).then(this, [this, repoPath](const GitOutcome &outcome) {
        // The draft is cleared only on success, so a failed commit keeps the user's text.
        if (outcome.ok())
            setCommitDraft(repoPath, QString());
        refresh();
        return outcome.ok();
    });
}

// --- bulk runs ---------------------------------------------------------------------------

QFuture<void> AppState::runBulk(const QString &label, const std::optional<QStringList> &paths,
                                BulkOperation operation)
{
    if (m_quitting)
        return QtFuture::makeReadyFuture();
    QStringList targets;
    // An explicit list is used as given, even when empty; only a missing list means every listed
    // repository.
    if (paths) {
        targets = *paths;
    } else {
        for (const RepoInfo &info : std::as_const(m_repos))
            targets.append(info.path);
    }
    return m_bulk->run(label, targets, m_store->activeStation().concurrency, std::move(operation));
}

QFuture<void> AppState::fetchAll()
{
    return runBulk(QStringLiteral("Fetch"), std::nullopt,
                   [this](const QString &path) { return succeeded(gitRun(path, GitEngine::fetchArgs())); });
}

QFuture<void> AppState::pullAll()
{
    return runBulk(QStringLiteral("Pull"), std::nullopt,
                   [this](const QString &path) { return succeeded(gitRun(path, GitEngine::pullArgs())); });
}

QFuture<void> AppState::pushAll()
{
    // Only repositories with ahead > 0 are pushed; the rest are not counted in the run's total.
    QStringList ahead;
    for (const RepoInfo &info : std::as_const(m_repos)) {
        if (info.ahead > 0)
            ahead.append(info.path);
    }
    return runBulk(QStringLiteral("Push"), ahead,
                   [this](const QString &path) { return succeeded(gitRun(path, GitEngine::pushArgs())); });
}

// --- companion ---------------------------------------------------------------------------

ServerSnapshot AppState::makeServerSnapshot()
{
    return m_companion->makeServerSnapshot();
}

void AppState::handleAction(const ActionRequest &request, ActionDone done)
{
    // While quitting, every companion action is refused at once.
    if (m_quitting) {
        done(false, QStringLiteral("Corvenmoor is quitting"));
        return;
    }
    m_companion->handleAction(request, std::move(done));
}
