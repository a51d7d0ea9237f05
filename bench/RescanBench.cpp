// The full rescan of 200 repositories under 4 watched folders through AppState::refresh,
// from the call to the publication of `repos`, against the same git command lines run by a
// shell with one lane per folder. Also reports the longest stretch the main thread was busy
// while the rescans ran.
//
//   bench_rescan [repositories per folder = 50] [rounds = 5]

#include "git/AppState.h"
#include "git/GitEngine.h"
#include "git/RepoScanner.h"
#include "git/StationStore.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdio>
#include <ctime>

using bench::median;

namespace {

bool run(const QString &program, const QStringList &args, const QString &workingDir = {})
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// CPU time the calling thread has used: unlike wall-clock stretches, it does not grow when
// the scheduler makes the thread wait on a loaded machine.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    // The program's own documents go to a throwaway home, never the user's.
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    QCoreApplication app(argc, argv);
    const int perFolder = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    // One template repository, copied: creating 200 repositories with git would take longer
    // than the measurement.
    const QString templ = root.path() + "/template";
    QDir().mkpath(templ);
    if (!run("git", {"-C", templ, "init", "-q", "-b", "main"})
        || !run("git", {"-C", templ, "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "--allow-empty", "-m", "x"})) {
        std::fprintf(stderr, "could not create a repository\n");
        return 1;
    }
    QStringList folders;
    QList<QStringList> reposByFolder;
    for (int f = 0; f < 4; ++f) {
        const QString folder = root.path() + QStringLiteral("/folder%1").arg(f);
        QDir().mkpath(folder);
        folders << folder;
        QStringList repos;
        for (int r = 0; r < perFolder; ++r) {
            const QString repo = folder + QStringLiteral("/repo%1").arg(r, 3, 10, QLatin1Char('0'));
            run("cp", {"-a", templ, repo});
            repos << repo;
        }
        reposByFolder << repos;
    }

    AppState state;
    for (const QString &folder : folders)
        state.stationStore()->addWatchedFolder(folder);

    // Main-thread busy stretches: a probe thread posts a no-op to the main thread and waits
    // for it to run; the longest wait is the longest time the main thread was unavailable.
    // Probes run during our rescans and, as a baseline, while the shell does the same work and
    // the main thread has nothing to do: on a loaded machine the baseline shows how long the
    // scheduler alone keeps an idle main thread waiting.
    enum class Measuring { nothing, rescan, shell };
    std::atomic<Measuring> measuring = Measuring::nothing;
    std::atomic<int> phase = 0; // changes whenever measuring does, so a probe never spans two phases
    std::atomic<bool> stop = false;
    std::atomic<qint64> longestBusyNs = 0;
    std::atomic<qint64> longestIdleWaitNs = 0;
    QObject probeTarget;
    std::thread probe([&] {
        while (!stop) {
            if (measuring == Measuring::nothing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const int sentPhase = phase;
            const Measuring what = measuring;
            // The main thread stamps the moment it runs the probe, so the probe thread's own
            // wake-up delay is not counted as main-thread time.
            auto handledAt = std::make_shared<std::atomic<qint64>>(0);
            const qint64 sent = nowNs();
            QMetaObject::invokeMethod(&probeTarget, [handledAt] { *handledAt = nowNs(); }, Qt::QueuedConnection);
            while (*handledAt == 0 && !stop)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            const qint64 waited = *handledAt - sent;
            std::atomic<qint64> &longest = what == Measuring::rescan ? longestBusyNs : longestIdleWaitNs;
            if (phase == sentPhase && waited > longest)
                longest = waited;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    std::vector<double> mainCpuMs;
    auto rescanOnce = [&] {
        const qint64 cpuBefore = threadCpuNs();
        const bool probed = measuring != Measuring::nothing;
        QEventLoop loop;
        const auto connection = QObject::connect(&state, &AppState::reposChanged, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        state.refresh();
        loop.exec();
        QObject::disconnect(connection);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        // Answering probes costs the main thread CPU time too: count only unprobed rescans.
        if (!probed)
            mainCpuMs.push_back((threadCpuNs() - cpuBefore) / 1e6);
        return elapsed;
    };

    // The same command lines as a shell would run them: one lane per folder, repositories
    // one after another within a lane.
    QString script;
    for (const auto &[name, value] : GitEngine::environmentOverrides())
        script += QStringLiteral("export %1=%2\n").arg(QString::fromUtf8(name), shellQuote(QString::fromUtf8(value)));
    for (const QStringList &repos : reposByFolder) {
        script += QStringLiteral("(\n");
        for (const QString &repo : repos) {
            for (const QStringList &args : {GitEngine::branchArgs(), GitEngine::aheadArgs(), GitEngine::behindArgs(),
                                            GitEngine::statusArgs()}) {
                QStringList quoted;
                for (const QString &arg : args)
                    quoted << shellQuote(arg);
                script += QStringLiteral("git -C %1 %2 >/dev/null 2>&1\n").arg(shellQuote(repo), quoted.join(' '));
            }
        }
        script += QStringLiteral(") &\n");
    }
    script += QStringLiteral("wait\n");
    auto shellOnce = [&] {
        QElapsedTimer timer;
        timer.start();
        // Started, not waited for, so the main thread stays free for the probe.
        QProcess shellProcess;
        QEventLoop loop;
        QObject::connect(&shellProcess, &QProcess::finished, &loop, &QEventLoop::quit);
        shellProcess.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        loop.exec();
        return timer.nsecsElapsed() / 1e6;
    };

    // Where one lane's time goes: the folder walk, then the status readings in sequence.
    {
        QElapsedTimer t;
        t.start();
        const QStringList found = RepoScanner::scanRepos(folders.first());
        const double scanMs = t.nsecsElapsed() / 1e6;
        t.restart();
        for (const QString &repo : found)
            GitEngine::shared().statusBlocking(repo, folders.first());
        std::printf("one lane: folder walk %.1f ms, %d status readings %.1f ms\n", scanMs, int(found.size()),
                    t.nsecsElapsed() / 1e6);

        // The same four lanes on plain threads, without AppState: what the engine costs in parallel.
        t.restart();
        std::vector<std::thread> lanes;
        for (const QString &folder : folders)
            lanes.emplace_back([folder] {
                for (const QString &repo : RepoScanner::scanRepos(folder))
                    GitEngine::shared().statusBlocking(repo, folder);
            });
        for (std::thread &lane : lanes)
            lane.join();
        std::printf("four lanes on plain threads: %.1f ms\n", t.nsecsElapsed() / 1e6);
    }

    rescanOnce(); // warm the caches once for both sides
    shellOnce();
    std::vector<double> ours, shell;
    for (int i = 0; i < rounds; ++i) {
        ++phase;
        measuring = Measuring::rescan;
        ours.push_back(rescanOnce());
        ++phase;
        measuring = Measuring::shell;
        shell.push_back(shellOnce());
    }
    ++phase;
    measuring = Measuring::nothing;
    for (int i = 0; i < rounds; ++i)
        rescanOnce();
    stop = true;
    probe.join();

    const double oursMs = median(ours);
    const double shellMs = median(shell);
    std::printf("repositories: %d in 4 folders, rounds: %d (medians)\n", int(state.repos().size()), rounds);
    std::printf("AppState::refresh to publication: %.1f ms\n", oursMs);
    std::printf("shell, one lane per folder:       %.1f ms\n", shellMs);
    std::printf("ratio: %.3f (goal <= 1.10)\n", oursMs / shellMs);
    std::printf("longest main-thread busy stretch during rescans: %.2f ms (goal < 16 ms)\n", longestBusyNs.load() / 1e6);
    std::printf("main-thread CPU time per whole rescan (median): %.2f ms\n", median(mainCpuMs));
    std::printf("baseline, idle main thread while the shell runs: %.2f ms\n", longestIdleWaitNs.load() / 1e6);
    return 0;
}
