#include "explorer/FolderListings.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMultiHash>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

// What the workers share with the reader that started them, which may go before they end.
struct FolderListingsLink {
    QMutex mutex;
    FolderListings *owner = nullptr; // null once the reader is gone
    QThreadPool *pool = nullptr;
    int stuck = 0;            // threads given up to stuck calls
    int stuckLimit = 0;
    qint64 stuckAfter = 0;    // ms
    QElapsedTimer clock;
    QMultiHash<FilePath, qint64> asking; // items whose details are being read right now, and since when

    // An item is not asked about while another call on it is stuck; one merely under way does
    // not keep it from being asked again. When the call began, or nothing when it is not made.
    std::optional<qint64> beginCall(const FilePath &path)
    {
        QMutexLocker lock(&mutex);
        const qint64 now = clock.elapsed();
        for (auto it = asking.constFind(path); it != asking.cend() && it.key() == path; ++it) {
            if (now - it.value() >= stuckAfter)
                return std::nullopt;
        }
        asking.insert(path, now);
        return now;
    }
    void endCall(const FilePath &path, qint64 began)
    {
        QMutexLocker lock(&mutex);
        if (const auto it = asking.find(path, began); it != asking.end())
            asking.erase(it);
    }
    // A stuck call's thread stops counting against the pool, while the bound allows.
    bool giveUpThread()
    {
        QMutexLocker lock(&mutex);
        if (stuck >= stuckLimit)
            return false;
        ++stuck;
        pool->releaseThread();
        return true;
    }
    void takeBackThread()
    {
        QMutexLocker lock(&mutex);
        --stuck;
        pool->reserveThread();
    }
    // The reader looks at the job again, from its event loop, if it is still there.
    void tellOwner(const std::shared_ptr<FolderListings::Job> &job)
    {
        QMutexLocker lock(&mutex);
        if (owner)
            QMetaObject::invokeMethod(owner, [owner = owner, job] { owner->check(job); }, Qt::QueuedConnection);
    }
};

struct FolderListings::Job {
    struct Worker {
        QElapsedTimer since; // of the call under way
        bool inCall = false;
        bool stuck = false;
        bool gaveUpThread = false;
        bool finished = false;
    };

    FilePath folder;
    // Main thread only.
    QList<std::pair<QPointer<QObject>, Done>> waiters;
    QTimer *watchdog = nullptr;
    // Shared with the workers.
    QMutex mutex;
    bool namesBegun = false;
    bool namesRead = false;
    bool delivered = false;
    bool sorting = false;
    bool sorted = false; // every item has its details and `listing` is in display order
    bool outOfThreads = false; // a stuck call found no thread to spare: no more workers for it
    ExplorerListing::Result listing;
    qsizetype next = 0;    // the next item whose details are to be read
    qsizetype settled = 0; // items whose details came, or that are not asked about
    QList<std::shared_ptr<Worker>> workers;
};

namespace {

using Job = FolderListings::Job;

// A call came back (under the job's lock). One that was taken for stuck answered after all: the
// reader is told, so that it watches this worker again (it may keep the thread it was given).
void endCall(const std::shared_ptr<FolderListingsLink> &link, const std::shared_ptr<Job> &job,
             const std::shared_ptr<Job::Worker> &me)
{
    me->inCall = false;
    if (!me->stuck)
        return;
    me->stuck = false;
    link->tellOwner(job);
}

void work(const std::shared_ptr<FolderListingsLink> &link, const std::shared_ptr<Job> &job,
          const std::shared_ptr<Job::Worker> &me, bool readsNames, const ExplorerListing::StatCall &stat)
{
    if (readsNames) {
        {
            QMutexLocker lock(&job->mutex);
            job->namesBegun = true;
            me->since.start();
            me->inCall = true;
        }
        ExplorerListing::Result names = ExplorerListing::readNames(job->folder);
        QMutexLocker lock(&job->mutex);
        job->listing = std::move(names);
        job->namesRead = true;
        endCall(link, job, me);
    }
    for (;;) {
        qsizetype index = 0;
        FileEntry entry;
        {
            QMutexLocker lock(&job->mutex);
            if (job->next >= job->listing.entries.size())
                break;
            index = job->next++;
            entry = job->listing.entries.at(index);
        }
        // An item whose call is stuck in another reading stays as the folder's read gave it.
        const std::optional<qint64> began = link->beginCall(entry.path);
        const bool asked = began.has_value();
        if (asked) {
            {
                QMutexLocker lock(&job->mutex);
                me->since.start();
                me->inCall = true;
            }
            ExplorerListing::readDetails(entry, stat);
            link->endCall(entry.path, *began);
        }
        QMutexLocker lock(&job->mutex);
        if (asked)
            job->listing.entries[index] = entry;
        endCall(link, job, me);
        ++job->settled;
    }
    // The worker that settles the last item puts the listing in order, away from the main
    // thread (a folder of a hundred thousand names takes a while).
    ExplorerListing::Result whole;
    bool sortsHere = false;
    {
        QMutexLocker lock(&job->mutex);
        if (job->settled == job->listing.entries.size() && !job->sorting) {
            job->sorting = true;
            sortsHere = true;
            whole = std::exchange(job->listing, {}); // nothing reads the items meanwhile
        }
    }
    if (sortsHere)
        ExplorerListing::sortEntries(whole.entries);
    bool gaveUpThread = false;
    {
        QMutexLocker lock(&job->mutex);
        if (sortsHere) {
            job->listing = std::move(whole);
            job->sorted = true;
        }
        me->finished = true;
        gaveUpThread = me->gaveUpThread;
    }
    if (gaveUpThread)
        link->takeBackThread();
}

} // namespace

FolderListings::FolderListings(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_pool(new QThreadPool),
      m_link(std::make_shared<FolderListingsLink>())
{
    m_pool->setMaxThreadCount(std::max(1, m_options.threads));
    m_pool->setExpiryTimeout(30000);
    m_link->owner = this;
    m_link->pool = m_pool;
    m_link->stuckLimit = m_options.stuckThreads;
    m_link->stuckAfter = m_options.stuckAfter.count();
    m_link->clock.start();
}

FolderListings::~FolderListings()
{
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->owner = nullptr;
    }
    // Threads stuck on a dead mount never end: their pool is left to them, never waited for.
    if (stuckThreads() == 0 && m_pool->waitForDone(1000))
        delete m_pool;
}

FolderListings &FolderListings::shared()
{
    static FolderListings *listings = new FolderListings(Options{}); // kept for the whole run
    return *listings;
}

int FolderListings::stuckThreads() const
{
    QMutexLocker lock(&m_link->mutex);
    return m_link->stuck;
}

void FolderListings::list(const FilePath &folderPath, QObject *context, Done done, Join join)
{
    const FilePath folder = folderPath.cleaned();
    if (const auto it = m_jobs.constFind(folder); it != m_jobs.cend()) {
        bool joins = join == Join::any;
        if (!joins) {
            QMutexLocker lock(&(*it)->mutex);
            joins = !(*it)->namesBegun;
        }
        if (joins) {
            (*it)->waiters.append({QPointer<QObject>(context), std::move(done)});
            return;
        }
        // That reading may have missed the change: a new one takes its place for the requests
        // to come, while it still answers its own.
    }
    auto job = std::make_shared<Job>();
    job->folder = folder;
    job->waiters.append({QPointer<QObject>(context), std::move(done)});
    job->watchdog = new QTimer(this);
    job->watchdog->setInterval(std::max<std::chrono::milliseconds>(m_options.stuckAfter / 2,
                                                                    std::chrono::milliseconds(10)));
    connect(job->watchdog, &QTimer::timeout, this, [this, weak = std::weak_ptr<Job>(job)] {
        if (const std::shared_ptr<Job> job = weak.lock())
            check(job);
    });
    job->watchdog->start();
    m_jobs.insert(folder, job);
    startWorker(job);
}

void FolderListings::startWorker(const std::shared_ptr<Job> &job)
{
    auto worker = std::make_shared<Job::Worker>();
    bool readsNames = false;
    {
        QMutexLocker lock(&job->mutex);
        readsNames = job->workers.isEmpty();
        job->workers.append(worker);
    }
    m_pool->start([link = m_link, job, worker, readsNames, stat = m_options.stat] {
        work(link, job, worker, readsNames, stat);
        link->tellOwner(job);
    });
}

void FolderListings::check(const std::shared_ptr<Job> &job)
{
    if (job->delivered)
        return;
    bool complete = false;
    bool needsWorker = false;
    qsizetype answering = 0;
    {
        QMutexLocker lock(&job->mutex);
        qsizetype stuckCalls = 0;
        for (const std::shared_ptr<Job::Worker> &worker : std::as_const(job->workers)) {
            if (worker->finished)
                continue;
            if (worker->inCall && worker->since.elapsed() >= m_options.stuckAfter.count()) {
                if (!worker->stuck) {
                    worker->stuck = true;
                    if (!worker->gaveUpThread)
                        worker->gaveUpThread = m_link->giveUpThread();
                    if (!worker->gaveUpThread)
                        job->outOfThreads = true;
                }
                ++stuckCalls;
            } else {
                ++answering;
            }
        }
        if (job->namesRead) {
            const qsizetype count = job->listing.entries.size();
            // Complete once in order, or once the items left wait only for stuck calls; or, when
            // a stuck call kept its thread (as many stuck as the bound allows), once every call
            // is stuck: the items no thread is left to ask about stay as the folder's read gave
            // them, and the threads still working stay for other folders.
            complete = job->sorted
                || (stuckCalls > 0
                    && (job->settled + stuckCalls >= count || (answering == 0 && job->outOfThreads)));
            // The items after a stuck one are read by another worker, while there are threads.
            needsWorker = !complete && answering == 0 && job->next < count && !job->outOfThreads;
        }
    }
    if (needsWorker)
        startWorker(job);
    if (complete) {
        deliver(job);
        return;
    }
    // A reading whose every call is stuck is looked at again only when one of them ends.
    if (answering == 0 && !needsWorker)
        job->watchdog->stop();
    else if (!job->watchdog->isActive())
        job->watchdog->start();
}

void FolderListings::deliver(const std::shared_ptr<Job> &job)
{
    job->delivered = true;
    if (m_jobs.value(job->folder) == job)
        m_jobs.remove(job->folder);
    job->watchdog->deleteLater();
    job->watchdog = nullptr;
    ExplorerListing::Result listing;
    bool sorted = false;
    {
        QMutexLocker lock(&job->mutex);
        listing = job->listing;
        sorted = job->sorted;
    }
    if (!sorted)
        ExplorerListing::sortEntries(listing.entries);
    const auto waiters = std::exchange(job->waiters, {});
    for (const auto &[context, done] : waiters) {
        if (context)
            done(listing);
    }
}
