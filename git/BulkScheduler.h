#pragma once

#include "git/AppState.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs one Git operation over many repositories in consecutive batches, with a short pause
// between batches and a longer one at the end, and tells its owner what to publish. Runs are
// not serialised: a run started while another is going goes on alongside it, and each one
// touches the published progress only while that progress is its own. Main thread only.
class BulkScheduler : public QObject {
public:
    struct Publisher {
        // The progress to show, or none once the last run showing one has ended.
        std::function<void(const std::optional<AppState::BulkProgress> &)> progress;
        // A run has ended with this result.
        std::function<void(const AppState::BulkResult &)> finished;
    };

    BulkScheduler(Publisher publisher, std::chrono::milliseconds batchPause, std::chrono::milliseconds finalPause,
                  QObject *parent = nullptr);
    ~BulkScheduler() override;

    // `width` repositories at a time (at least one). The future finishes when the whole run,
    // pauses included, is over; at once, with nothing published, when `paths` is empty.
    QFuture<void> run(const QString &label, const QStringList &paths, qint64 width,
                      AppState::BulkOperation operation);
    // From now on no run starts another batch: each one ends, without its pauses, once the
    // repositories already started have finished; the rest are left as they are.
    void stopStartingBatches();

private:
    struct Run;

    void startBatch(const std::shared_ptr<Run> &run);
    void childFinished(const std::shared_ptr<Run> &run, const QString &repoPath, bool ok);
    void publishProgressOf(const std::shared_ptr<Run> &run);
    void finish(const std::shared_ptr<Run> &run);

    Publisher m_publish;
    std::chrono::milliseconds m_batchPause;
    std::chrono::milliseconds m_finalPause;
    // Runs in progress, oldest first. The newest one's progress is published; a run whose
    // progress is replaced stops touching it.
    QList<std::shared_ptr<Run>> m_runs;
    quint64 m_progressOwner = 0; // 0: no progress published
    quint64 m_nextRunId = 1;
    bool m_stopped = false;
};
