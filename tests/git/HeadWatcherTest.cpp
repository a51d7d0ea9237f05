#include "AppStateTestSupport.h"

#include "git/HeadWatcher.h"

#include <QSignalSpy>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Watches the kernel holds on an inotify descriptor.
int kernelWatches(int fd)
{
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    return int(info.readAll().count("inotify wd:"));
}

// The state's rescan delay: its one timer. The tests drive it instead of waiting for it.
QTimer *debounceTimer(AppState &state)
{
    const QList<QTimer *> timers = state.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(timers.size(), 1);
    QTimer *timer = timers.value(0);
    if (timer)
        timer->setTimerType(Qt::PreciseTimer); // remainingTime() to the millisecond
    return timer;
}

// The delay runs out now, as a single-shot timer does: it stops, then signals.
void runOut(QTimer *timer)
{
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

} // namespace

class HeadWatching : public RepoFixture {
protected:
    // Never over while a test runs: the tests end it themselves.
    static constexpr std::chrono::milliseconds delay = 1h;

    std::unique_ptr<AppState> makeState(const QString &folder)
    {
        AppState::Services services;
        services.debounceDelay = delay;
        auto state = std::make_unique<AppState>(services);
        state->stationStore()->addWatchedFolder(folder);
        return state;
    }
};

TEST_F(HeadWatching, GitCheckoutLeadsToExactlyOneRescanAfterTheDelay)
{
    const QString folder = dir("w");
    const QString repo = makeRepo("w/a");
    makeRepo("w/b");
    // Listed (it has a .git folder) but without a HEAD to watch.
    dir("w/broken/.git");
    auto state = makeState(folder);
    RescanCounter rescans(*state);
    state->refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));
    ASSERT_EQ(state->repos().size(), 3);
    EXPECT_EQ(state->watcherCount(), 2);

    QTimer *delayTimer = debounceTimer(*state);
    ASSERT_TRUE(delayTimer);

    // git replaces HEAD by renaming a new file over it.
    git(repo, {"checkout", "-q", "-b", "topic"});
    ASSERT_TRUE(waitUntil([&] { return delayTimer->isActive(); }));
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(rescans.started, 1) << "no rescan before the delay is over";
    runOut(delayTimer);
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 2; }));
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(rescans.started, 2);
    EXPECT_FALSE(delayTimer->isActive());
    EXPECT_EQ(state->repos().at(0).branch, QStringLiteral("topic"));
    // The new HEAD inode is watched again after the rescan.
    EXPECT_EQ(state->watcherCount(), 2);
    git(repo, {"checkout", "-q", "main"});
    ASSERT_TRUE(waitUntil([&] { return delayTimer->isActive(); }));
    runOut(delayTimer);
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 3; }));
}

TEST_F(HeadWatching, ABurstOverSeveralRepositoriesGivesOneRescan)
{
    const QString folder = dir("w");
    const QString a = makeRepo("w/a");
    const QString b = makeRepo("w/b");
    auto state = makeState(folder);
    RescanCounter rescans(*state);
    state->refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));

    QTimer *delayTimer = debounceTimer(*state);
    ASSERT_TRUE(delayTimer);

    // Each write restarts the delay: once the delay has run for a while, a write gives it its
    // whole length again. (The margin only has to cover the few milliseconds between the restart
    // and the next look at the timer.)
    constexpr int aged = 500;
    const int whole = delayTimer->interval();
    for (const QString &repo : {a, b, a}) {
        if (delayTimer->isActive()) {
            ASSERT_TRUE(waitUntil([&] { return delayTimer->remainingTime() < whole - aged; }));
        }
        const int before = delayTimer->isActive() ? delayTimer->remainingTime() : 0;
        writeFile(repo + "/.git/HEAD", "ref: refs/heads/main\n");
        ASSERT_TRUE(waitUntil([&] { return delayTimer->remainingTime() > before; })) << repo.toStdString();
    }
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(rescans.started, 1);
    runOut(delayTimer);
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 2; }));
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(rescans.started, 2);
    EXPECT_FALSE(delayTimer->isActive());
}

TEST_F(HeadWatching, OtherFilesOfTheRepositoryStartNoRescan)
{
    const QString folder = dir("w");
    const QString repo = makeRepo("w/a");
    auto state = makeState(folder);
    RescanCounter rescans(*state);
    state->refresh();
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));
    QTimer *delayTimer = debounceTimer(*state);
    ASSERT_TRUE(delayTimer);

    writeFile(repo + "/file.txt", "work\n");
    git(repo, {"add", "file.txt"});                                          // the index
    git(repo, {"-c", "core.hooksPath=/dev/null", "commit", "-q", "-m", "x"}); // the branch ref
    // The kernel queued any event before git ended; what the watcher makes of them is done here.
    ASSERT_TRUE(finishPendingWork());
    EXPECT_FALSE(delayTimer->isActive());
    EXPECT_EQ(rescans.started, 1);
}

TEST(HeadWatcher, ClearingDropsEveryKernelWatch)
{
    QTemporaryDir dir;
    QStringList files;
    for (const char *name : {"one", "two", "three"}) {
        files << dir.path() + "/" + name;
        QFile f(files.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    HeadWatcher watcher;
    for (const QString &file : files)
        EXPECT_TRUE(watcher.add(file));
    EXPECT_TRUE(watcher.add(files.first())); // the same file listed twice
    EXPECT_FALSE(watcher.add(dir.path() + "/missing"));
    EXPECT_EQ(watcher.count(), 4);
    EXPECT_EQ(kernelWatches(watcher.descriptor()), 3);

    watcher.clear();
    EXPECT_EQ(kernelWatches(watcher.descriptor()), 0);
    watcher.add(files.at(1));
    EXPECT_EQ(watcher.count(), 1);
    EXPECT_EQ(kernelWatches(watcher.descriptor()), 1);

    // Events of the watches cleared before are not reported.
    QSignalSpy spy(&watcher, &HeadWatcher::headChanged);
    QFile f(files.first());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("x");
    f.close();
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(spy.count(), 0);
    QFile g(files.at(1));
    ASSERT_TRUE(g.open(QIODevice::Append));
    g.write("x");
    g.close();
    EXPECT_TRUE(waitUntil([&] { return spy.count() > 0; }));
}
