/*
 * Runs one operation over a list of paths in batches of `width`, starting the next batch only once
 * every child of the current one has reported and `m_batchPause` has passed, then ending after
 * `m_finalPause`. Control goes run → startBatch → childFinished for each path → timer → startBatch
 * again, or finish. Runs share `m_runs`, the stop flag and `m_progressOwner`, which lets only the
 * newest run publish progress. Each run's promise completes in finish, after its result is
 * published.
 */
#include "git/BulkScheduler.h"

#include "common/NativePath.h"
#include "common/TextUtil.h"

#include <QDateTime>
#include <QPromise>
#include <QTimer>

#include <algorithm>

// Held by shared_ptr and captured by each continuation and timer, so it stays alive until its last
// callback has run.
struct BulkScheduler::Run {
    quint64 id = 0;
    QString label;
    QStringList paths;
    AppState::BulkOperation operation;
    qsizetype width = 1;
    qsizetype next = 0;    // index of the first path not yet started
    qsizetype pending = 0; // children of the current batch still running
    qint64 done = 0;
    QStringList failed;
    QPromise<void> promise;
};

BulkScheduler::BulkScheduler(Publisher publisher, std::chrono::milliseconds batchPause,
                             std::chrono::milliseconds finalPause, QObject *parent)
    : QObject(parent), m_publish(std::move(publisher)), m_batchPause(batchPause), m_finalPause(finalPause)
{
}

BulkScheduler::~BulkScheduler() = default;

QFuture<void> BulkScheduler::run(const QString &label, const QStringList &paths, qint64 width,
                                 AppState::BulkOperation operation)
{
    auto run = std::make_shared<Run>();
    run->promise.start();
    QFuture<void> future = run->promise.future();
    // An empty list gets no id, never enters `m_runs` and publishes nothing.
    if (paths.isEmpty()) {
        run->promise.finish();
        return future;
    }
    run->id = m_nextRunId++;
    run->label = label;
    run->paths = paths;
    run->operation = std::move(operation);
    // A width of zero or less becomes one.
    run->width = std::max<qint64>(1, width);
    m_runs.append(run);
    publishProgressOf(run);
    startBatch(run);
    return future;
}

void BulkScheduler::stopStartingBatches()
{
    m_stopped = true;
}

void BulkScheduler::publishProgressOf(const std::shared_ptr<Run> &run)
{
    // Taking the owner id silences older runs' updates, which childFinished checks before
    // publishing.
    m_progressOwner = run->id;
    m_publish.progress(AppState::BulkProgress{run->label, run->done, run->paths.size(), run->failed});
}

void BulkScheduler::startBatch(const std::shared_ptr<Run> &run)
{
    if (m_stopped) {
        finish(run); // stopped during the pause before this batch
        return;
    }
    // With 5 paths and width 2 the batches are [0,1], [2,3] and [4]; `mid` shortens the last one.
    const QStringList batch = run->paths.mid(run->next, run->width);
    run->next += batch.size();
    run->pending = batch.size();
    for (const QString &path : batch) {
        run->operation(path).then(this, [this, run, path](QFuture<bool> finished) {
            bool ok = false;
            try {
                // A future with no result, or one that throws, counts as a failure.
                ok = finished.resultCount() > 0 && finished.result();
            } catch (...) {
                ok = false;
            }
            childFinished(run, path, ok);
        });
    }
}

void BulkScheduler::childFinished(const std::shared_ptr<Run> &run, const QString &repoPath, bool ok)
{
    ++run->done;
    if (!ok)
        run->failed.append(NativePath::display(TextUtil::lastPathComponent(repoPath)));
    if (m_progressOwner == run->id)
        publishProgressOf(run);
    // Only the last child of a batch decides what follows.
    if (--run->pending > 0)
        return;
    if (m_stopped)
        finish(run);
    else if (run->next < run->paths.size())
        QTimer::singleShot(m_batchPause, this, [this, run] { startBatch(run); });
    else
        QTimer::singleShot(m_finalPause, this, [this, run] { finish(run); });
}

void BulkScheduler::finish(const std::shared_ptr<Run> &run)
{
    m_runs.removeOne(run);
    if (m_progressOwner == run->id) {
        // Another run still going takes the bar back instead of leaving it empty.
        if (!m_runs.isEmpty()) {
            // `m_runs` is oldest first, so this hands the bar to the newest remaining run.
            publishProgressOf(m_runs.last());
        } else {
            m_progressOwner = 0;
            m_publish.progress(std::nullopt);
        }
    }
    const qint64 total = run->paths.size();
    m_publish.finished(AppState::BulkResult{run->label, total - run->failed.size(), total, run->failed,
                                            QDateTime::currentDateTimeUtc()});
    run->promise.finish();
}
