#pragma once

#include <QByteArray>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Runs that change a repository, one at a time per repository and in the order they were asked
// for, whoever asks (a row, a bulk run, the companion); runs of different repositories go side by
// side. Git does not guard against two rebases with autostash at once in one repository: the
// second stashes the first's half-done work and the user's edit ends in a dangling commit.
// Thread-safe.
class RepositoryQueue : public std::enable_shared_from_this<RepositoryQueue> {
public:
    // Held for as long as a run may still change its repository: a job holds it while it runs,
    // and anything the job hands on to (a copy) holds it until that too has ended. The next job
    // of the repository starts once every copy is gone.
    class Turn {
    public:
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        friend class RepositoryQueue;
        Turn(std::shared_ptr<RepositoryQueue> queue, QByteArray key);

        std::shared_ptr<RepositoryQueue> m_queue;
        QByteArray m_key;
    };
    using Job = std::function<void(const std::shared_ptr<Turn> &turn)>;
    // Starts a job on a worker thread.
    using Starter = std::function<void(std::function<void()> job)>;

    static std::shared_ptr<RepositoryQueue> create(Starter starter);

    // The job starts once the jobs added before it for the same key have ended. `dropped` is
    // called instead if the queue is closed first (or at once when it already is).
    void add(const QByteArray &key, Job job, std::function<void()> dropped = {});
    // Starts nothing more (its owner is going away): waiting jobs are dropped, each one's
    // `dropped` called on this thread.
    void close();

private:
    explicit RepositoryQueue(Starter starter) : m_starter(std::move(starter)) {}
    void start(const QByteArray &key, Job job);
    void ended(const QByteArray &key);

    Starter m_starter;
    std::mutex m_mutex;
    // A key is present while one of its jobs holds the turn; the value holds those waiting.
    struct Waiting {
        Job job;
        std::function<void()> dropped;
    };
    std::map<QByteArray, std::deque<Waiting>> m_busy;
    bool m_closed = false;
};
