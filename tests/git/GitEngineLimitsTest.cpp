// The engine's time limit and its worker threads under more runs than workers.

#include "git/GitEngine.h"

#include "TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// A git that answers at once and notes each start in `log`.
QString loggingGit(const QTemporaryDir &dir, const QString &log)
{
    return writeShellScript(dir.filePath(QStringLiteral("logging-git")), "echo started >> '" + log.toUtf8() + "'");
}

} // namespace

TEST(GitEngineLimits, QueuedRunsAreAnsweredAtTheirLimitAndNeverStarted)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("starts"));
    constexpr double limitSeconds = 0.5;
    constexpr int workers = 2;
    constexpr int runs = 6;
    GitEngine engine(loggingGit(dir, log), limitSeconds, workers);

    // Every worker is held, as a long folder scan holds one, until all the queued runs have
    // been answered: only their limit can answer them, no worker ever frees up for them.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < workers; ++i) {
        engine.threadPool()->start([gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        });
    }

    struct Answers {
        std::mutex mutex;
        QList<qint64> elapsedMs;
        QList<GitOutcome> outcomes;
    };
    auto answers = std::make_shared<Answers>();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < runs; ++i) {
        engine.fetch(dir.path()).then([answers, clock](const GitOutcome &outcome) {
            std::lock_guard<std::mutex> lock(answers->mutex);
            answers->elapsedMs.append(clock.elapsed());
            answers->outcomes.append(outcome);
        });
    }
    const bool allAnswered = waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(answers->mutex);
            return answers->outcomes.size() == runs;
        },
        60000);
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    ASSERT_TRUE(allAnswered) << "queued runs waited for a worker past their limit";

    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(answers->outcomes[i].errorText(), QStringLiteral("Git operation timed out"));
        // Not before the limit: the clock started before the first request.
        EXPECT_GE(answers->elapsedMs[i], qint64(limitSeconds * 1000)) << "answer " << i;
    }
    // Once the workers are free they take the queued runs, which were answered already and
    // must not start git any more.
    engine.threadPool()->waitForDone();
    EXPECT_FALSE(QFile::exists(log)) << readFileBytes(log).constData();
}

// The limit counts from the request: a run that waited half of it for a worker has only the
// other half to finish. Given the whole limit again, this git would finish and report success.
TEST(GitEngineLimits, ARunThatWaitedForAWorkerHasOnlyTheTimeLeft)
{
    QTemporaryDir dir;
    GitEngine engine(writeShellScript(dir.filePath(QStringLiteral("slow-git")), "sleep 3; echo finished"), 4.0, 1);
    engine.threadPool()->start([] { QThread::msleep(2000); }); // holds the only worker
    const GitOutcome outcome = engine.fetch(dir.path()).result();
    EXPECT_EQ(outcome.errorText(), QStringLiteral("Git operation timed out"));
}
