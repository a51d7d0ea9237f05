#pragma once

#include "explorer/ExplorerListing.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QThreadPool;

// Where every explorer's folders are read, off the main thread. A folder being read is read once:
// a request for it meanwhile waits for that reading. The names come from the folder's read; each
// item's details (folder or file, size) from a call of its own, which on a mount that stopped
// answering never returns. A reading that stops answering gives its thread up to the others (up
// to a bound), so no other folder waits for it; and once every detail still missing is stuck
// that way (or every call is stuck and the bound leaves no thread to ask about the rest), the
// listing is handed over with those items as the folder's read gave them, without details.
// Such an item is not asked about again while its call is stuck. Main thread only.
class FolderListings : public QObject {
    Q_OBJECT
public:
    struct Options {
        int threads = 4;                         // readings that answer, at once
        int stuckThreads = 16;                   // threads left to calls that stopped answering
        std::chrono::milliseconds stuckAfter{500}; // a call that long without an answer is stuck
        ExplorerListing::StatCall stat;             // the system's stat when empty
    };
    using Done = std::function<void(ExplorerListing::Result listing)>;

    explicit FolderListings(Options options, QObject *parent = nullptr);
    ~FolderListings() override;

    // The program's one reader.
    static FolderListings &shared();

    // Whether a reading of the folder already under way will do: any reading (the folder shown
    // again), or only one whose read of the folder has not begun (after a change made to it).
    enum class Join { any, notYetRead };

    // Lists `folder` (sorted, folders first) and calls `done` once, from the event loop, while
    // `context` lives: never within this call.
    void list(const FilePath &folder, QObject *context, Done done, Join join = Join::any);

    // Readings under way (those waiting only for stuck calls no longer count).
    int inFlight() const { return int(m_jobs.size()); }
    // Threads held right now by calls that stopped answering.
    int stuckThreads() const;

    struct Job;

private:
    friend struct FolderListingsLink;

    void startWorker(const std::shared_ptr<Job> &job);
    void check(const std::shared_ptr<Job> &job);
    void deliver(const std::shared_ptr<Job> &job);

    Options m_options;
    QThreadPool *m_pool;
    std::shared_ptr<struct FolderListingsLink> m_link;
    QHash<FilePath, std::shared_ptr<Job>> m_jobs;
};
