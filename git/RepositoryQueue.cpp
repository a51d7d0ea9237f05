/*
 * Runs jobs one at a time per key. add starts a job at once when its key is idle, or queues it
 * behind the running one. Each started job gets a shared Turn, and destroying the last copy calls
 * ended, which starts the next waiting job or frees the key. close marks the queue closed and
 * clears every waiting job, then calls their dropped callbacks after the lock is released.
 */
#include "git/RepositoryQueue.h"

#include <vector>

RepositoryQueue::Turn::Turn(std::shared_ptr<RepositoryQueue> queue, QByteArray key)
    : m_queue(std::move(queue)), m_key(std::move(key))
{
}

RepositoryQueue::Turn::~Turn()
{
    // Runs on whichever thread lets go of the last copy of the turn; m_queue keeps the queue alive
    // until then.
    m_queue->ended(m_key);
}

std::shared_ptr<RepositoryQueue> RepositoryQueue::create(Starter starter)
{
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<RepositoryQueue>(new RepositoryQueue(std::move(starter)));
}

void RepositoryQueue::add(const QByteArray &key, Job job, std::function<void()> dropped)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_closed) {
            const auto busy = m_busy.find(key);
            if (busy != m_busy.end()) {
                busy->second.push_back({std::move(job), std::move(dropped)});
                return;
            }
            // The empty deque marks the key busy before its job starts, so a second add for the
            // same key queues behind it.
            m_busy.emplace(key, std::deque<Waiting>());
            start(key, std::move(job));
            return;
        }
    }
    // Outside the lock: the mutex is not recursive, so a callback that calls add again would
    // otherwise deadlock.
    if (dropped)
        dropped();
}

void RepositoryQueue::close()
{
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        for (auto &[key, waiting] : m_busy) {
            for (Waiting &entry : waiting) {
                if (entry.dropped)
                    dropped.push_back(std::move(entry.dropped));
            }
            waiting.clear();
        }
    }
    for (const std::function<void()> &callback : dropped)
        callback();
}

// Under the lock, so that nothing starts once close() has returned (the starter's workers may be
// gone by then); the starter only hands the job over.
void RepositoryQueue::start(const QByteArray &key, Job job)
{
    auto turn = std::shared_ptr<Turn>(new Turn(shared_from_this(), key));
    // The starter must not run the job here, since the job's end reaches ended, which locks the
    // mutex held now.
    m_starter([turn = std::move(turn), job = std::move(job)]() mutable {
        job(turn);
        turn.reset(); // on this worker, unless a child still holds a copy
    });
}

void RepositoryQueue::ended(const QByteArray &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto busy = m_busy.find(key);
    if (busy == m_busy.end())
        return;
    // Once closed, the waiting lists are already empty; the ending job only frees its key.
    if (busy->second.empty() || m_closed) {
        m_busy.erase(busy);
        return;
    }
    Job next = std::move(busy->second.front().job);
    busy->second.pop_front();
    start(key, std::move(next));
}
