#pragma once

#include "companion/ServerCoordinator.h"
#include "git/GitEngine.h"
#include "git/GitError.h"
#include "git/models/RepoInfo.h"
#include "git/models/Station.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BulkScheduler;
class CompanionAdapter;
class FolderPicker;
class HTTPServer;
class HeadWatcher;
class QTimer;
class StationStore;

// The one observable state of the Git workspace: the active station's repositories and
// everything that produces them (rescans, ".git/HEAD" watchers, Git actions, bulk runs) plus
// the companion server's snapshot and actions. Main thread only.
class AppState : public QObject, public ServerCoordinator {
    Q_OBJECT
    Q_PROPERTY(QList<RepoInfo> repos READ repos NOTIFY reposChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> selectedRepoPath READ selectedRepoPath WRITE setSelectedRepoPath NOTIFY
                   selectedRepoPathChanged)
    Q_PROPERTY(QMap<QString, QString> commitDrafts READ commitDrafts NOTIFY commitDraftsChanged)
    Q_PROPERTY(std::optional<AppState::BulkProgress> bulkProgress READ bulkProgress NOTIFY bulkProgressChanged)
    Q_PROPERTY(std::optional<AppState::BulkResult> lastBulkResult READ lastBulkResult NOTIFY lastBulkResultChanged)
    Q_PROPERTY(QStringList changingRuns READ changingRuns NOTIFY changingRunsChanged)

public:
    // A bulk "Fetch", "Pull" or "Push" while it runs.
    struct BulkProgress {
        QString label;
        qint64 done = 0;
        qint64 total = 0;
        QStringList failed; // folder names of the failed repositories, in finishing order

        bool operator==(const BulkProgress &other) const = default;
    };

    // The outcome of the last finished bulk run.
    struct BulkResult {
        QString label;
        qint64 ok = 0;
        qint64 total = 0;
        QStringList failed;
        QDateTime finishedAt;

        bool operator==(const BulkResult &other) const = default;
    };

    // One repository's Git operation within a bulk run: true when it succeeded.
    using BulkOperation = std::function<QFuture<bool>(const QString &repoPath)>;

    // What the state needs from the outside world. Anything left empty uses the real thing
    // (RepoScanner, GitEngine::shared(), the host name); tests swap in their own pieces.
    struct Services {
        // Called on worker threads. Without `status`, the engine's, whose git runs are ended
        // when the rescans are abandoned.
        std::function<QStringList(const QString &folder, const QSet<QString> &excluded)> scanRepos;
        std::function<RepoInfo(const QString &repoPath, const QString &watchedFolder)> status;
        // Called on the main thread; the future finishes on any thread. Without `run`, the
        // engine's, whose fetches are ended with the rescans when those are abandoned.
        std::function<QFuture<GitOutcome>(const QString &repoPath, const QStringList &args)> run;
        std::function<QFuture<GitOutcome>(const QString &repoPath, const QString &message)> commit;
        std::function<QString()> hostName; // the snapshot says "Mac" when it gives nothing

        std::chrono::milliseconds debounceDelay{5000};
        std::chrono::milliseconds batchPause{200};
        std::chrono::milliseconds finalPause{600};
    };

    // Without a store, one on "stations.json" in the data folder; without a server, a new idle
    // one. Either way this object becomes the server's coordinator. Given objects without a
    // parent are adopted. Nothing is started.
    explicit AppState(StationStore *store = nullptr, HTTPServer *server = nullptr, QObject *parent = nullptr);
    AppState(Services services, StationStore *store = nullptr, HTTPServer *server = nullptr,
             QObject *parent = nullptr);
    ~AppState() override;

    StationStore *stationStore() const { return m_store; }
    HTTPServer *server() const;

    const QList<RepoInfo> &repos() const { return m_repos; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &selectedRepoPath() const { return m_selectedRepoPath; }
    void setSelectedRepoPath(const std::optional<QString> &path);
    const QMap<QString, QString> &commitDrafts() const { return m_commitDrafts; }
    // A path without an entry reads as "".
    QString commitDraft(const QString &repoPath) const { return m_commitDrafts.value(repoPath); }
    void setCommitDraft(const QString &repoPath, const QString &text);
    const std::optional<BulkProgress> &bulkProgress() const { return m_bulkProgress; }
    const std::optional<BulkResult> &lastBulkResult() const { return m_lastBulkResult; }
    // The last finished scan of each station, by station id.
    const QHash<QString, QList<RepoInfo>> &stationCache() const { return m_stationCache; }
    // Whether a finished rescan has read the active station's watched folders as they are now:
    // until one has, an empty list says nothing about what those folders hold.
    bool activeFoldersScanned() const;

    // Not owned; the dashboard sets the real dialog. Without one, addWatchedFolder does nothing.
    void setFolderPicker(FolderPicker *picker) { m_folderPicker = picker; }

    // Rescans the active station in the background; only the rescan asked for last publishes.
    void refresh();
    // Drops the running rescans and fetches: they publish nothing, read no further repository
    // and their git children get SIGTERM. Done at quit and when this object goes away.
    void abandonRescans();

    // Quitting: reads are abandoned, and nothing new starts from here on (no rescan, no Git
    // action, no further batch of a bulk run, no companion action, no change still waiting for
    // its turn in its repository), while the changes under way end as their own rules say.
    // Done when the application is about to quit.
    void beginQuit();
    bool quitting() const { return m_quitting; }
    // The Git runs asked for that change a repository (pull, push, undo, commit) and whose
    // outcome is not in yet, as "<what> <repository path>", oldest first. A run leaves the list
    // only once it has really ended (or was dropped before it started); while quitting, a
    // launch-log line then says what became of it.
    QStringList changingRuns() const { return m_changingRuns.values(); }
    // Keeps the shown list for the station being left, shows the target's cached list, rescans.
    void switchStation(const QString &stationId);
    // Hides a repository from the active station and drops it from `repos` at once.
    void excludeRepo(const QString &repoPath);
    // Lets the user pick a folder, adds it to the active station and rescans.
    void addWatchedFolder();

    // ".git/HEAD" watching of the listed repositories; a change rescans once after the delay.
    void startWatchers();
    void stopWatchers();
    void scheduleDebouncedRefresh();
    // Repositories whose HEAD is watched right now.
    int watcherCount() const;

    // Single-repository actions: each rescans afterwards, success or failure, and drops the
    // failure. The futures finish on the main thread.
    QFuture<void> fetchRepo(const QString &repoPath);
    QFuture<void> pullRepo(const QString &repoPath);
    QFuture<void> pushRepo(const QString &repoPath);
    QFuture<void> undoLastCommit(const QString &repoPath);
    // Commits the trimmed message; false without running Git when it is blank.
    QFuture<bool> commitRepo(const QString &repoPath, const QString &message);

    // Runs `operation` over the paths (default: every listed repository) in batches of the
    // active station's concurrency, publishing progress and the result, then rescans. The
    // future finishes when the whole run, pauses included, is over.
    QFuture<void> runBulk(const QString &label, const std::optional<QStringList> &paths, BulkOperation operation);
    QFuture<void> fetchAll();
    QFuture<void> pullAll();
    QFuture<void> pushAll(); // only repositories ahead of their upstream

    // The companion server's view of the workspace.
    ServerSnapshot makeServerSnapshot() override;
    // Carries out one companion action; `done` is called on the main thread with ok and an
    // optional error text.
    void handleAction(const ActionRequest &request, ActionDone done) override;

Q_SIGNALS:
    void reposChanged();
    void loadingChanged();
    void selectedRepoPathChanged();
    void commitDraftsChanged();
    void bulkProgressChanged();
    void lastBulkResultChanged();
    void changingRunsChanged();

private:
    void setRepos(QList<RepoInfo> repos);
    void setLoading(bool loading);
    void startRescan(quint64 generation, const QString &stationId);
    void finishRescan(quint64 generation, const QString &stationId, QList<RepoInfo> collected);
    QFuture<void> runAndRefresh(const QString &repoPath, const QStringList &args);
    QFuture<GitOutcome> gitRun(const QString &repoPath, const QStringList &args);
    QFuture<GitOutcome> gitCommit(const QString &repoPath, const QString &message);
    // Keeps the run in `changingRuns` until its outcome is in.
    QFuture<GitOutcome> trackChange(const QString &what, QFuture<GitOutcome> run);

    Services m_services;
    StationStore *m_store = nullptr;
    QPointer<HTTPServer> m_server;
    FolderPicker *m_folderPicker = nullptr;

    QList<RepoInfo> m_repos;
    bool m_loading = false;
    std::optional<QString> m_selectedRepoPath;
    QMap<QString, QString> m_commitDrafts;
    std::optional<BulkProgress> m_bulkProgress;
    std::optional<BulkResult> m_lastBulkResult;
    BulkScheduler *m_bulk = nullptr;
    std::unique_ptr<CompanionAdapter> m_companion;

    QHash<QString, QList<RepoInfo>> m_stationCache;
    QStringList m_rescanFolders;                  // the folders the rescan started last reads
    QHash<QString, QStringList> m_scannedFolders; // by station: the folders its last rescan read
    quint64 m_refreshGeneration = 0;
    // The reads a quit abandons: the rescans' git runs and the fetches.
    std::shared_ptr<GitEngine::RunGroup> m_readRuns = std::make_shared<GitEngine::RunGroup>();
    // The changes asked for through the engine: a quit drops those still waiting for their turn.
    std::shared_ptr<GitEngine::RunGroup> m_changeRuns = std::make_shared<GitEngine::RunGroup>();
    bool m_quitting = false;
    QMap<quint64, QString> m_changingRuns;
    quint64 m_lastChangingRun = 0;
    HeadWatcher *m_headWatcher = nullptr;
    QTimer *m_debounce = nullptr;
};
