// The engine's time limit and its worker threads under more runs than workers.

#include "git/GitEngine.h"

#include "TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

// A git that never answers and notes each start in `log`.
QString hangingGit(const QTemporaryDir &dir, const QString &log)
{
    return writeShellScript(dir.filePath(QStringLiteral("hanging-git")),
                            "echo started >> '" + log.toUtf8() + "'\nexec sleep 600");
}

} // namespace

TEST(GitEngineLimits, QueuedRunsAreAnsweredAtTheirLimitAndNeverStarted)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("starts"));
    constexpr double limitSeconds = 2.0;
    constexpr int workers = 2;
    constexpr int runs = 8; // four times the workers: the last ones would wait 3 limits for a thread
    GitEngine engine(hangingGit(dir, log), limitSeconds, workers);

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
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(answers->mutex);
            return answers->outcomes.size() == runs;
        },
        60000));

    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(answers->outcomes[i].errorText(), QStringLiteral("Git operation timed out"));
        // Counted from the request: well before a second limit, where a run queued behind
        // the first two would have been answered at the earliest.
        EXPECT_LT(answers->elapsedMs[i], qint64(2 * limitSeconds * 1000)) << "answer " << i;
    }
    // Once the hung children are gone the workers take the queued runs, which were answered
    // already and must not start git any more.
    engine.threadPool()->waitForDone();
    EXPECT_EQ(readFileBytes(log), QByteArray("started\n").repeated(workers));
}
