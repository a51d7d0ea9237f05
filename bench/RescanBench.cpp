// Full rescans through AppState::refresh, from the call to the publication of `repos`, against a
// shell script that runs the same git command lines one after another (one lane, as the scan of
// one watched folder reads its repositories). Two watched folders, one at a time:
//   - 300 ordinary repositories: at most as long as the script (goal <= 1.00);
//   - one repository of 100,000 files (3 modified), whose working tree the walk goes through:
//     at most 1.10 times the script plus `find <folder> -type d`, the listing a walk cannot do
//     without.
// The command lines are the ones the engine really runs, recorded by a git wrapper in a first
// pass. The sides alternate, each pair in turn order swapped; each figure is the median of the
// pairs' ratios. Also printed: CPU time of each side (this process or the shell, and every
// child waited for), and the longest the main thread stayed busy during the rescans.
//
//   bench_rescan [repositories = 300] [files = 100000] [rounds = 11]
// Exits 2 when a median ratio is above its goal, 1 when it cannot measure.

#include "git/AppState.h"
#include "git/GitEngine.h"
#include "git/RepoScanner.h"
#include "git/StationStore.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>


using bench::cpuMs;
using bench::median;
using bench::sh;
using bench::shellQuote;
using bench::wallMs;
using bench::writeTree;

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The git command lines a scan of `folder` runs, as a shell script file of one lane: a wrapper that
// records each argument list and then runs git stands in for git while the folder is scanned
// and read once.
QString scriptFor(const QString &folder, const QString &workDir, bool withListing)
{
    const QString log = workDir + QStringLiteral("/calls");
    const QString wrapper = workDir + QStringLiteral("/git");
    QFile::remove(log);
    QFile file(wrapper);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> " + QFile::encodeName(shellQuote(log))
               + "\nexec /usr/bin/git \"$@\"\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const GitEngine recording(wrapper);
    for (const QString &repo : RepoScanner::scanRepos(folder))
        recording.statusBlocking(repo, folder);

    QString script;
    for (const auto &[name, value] : GitEngine::environmentOverrides() + GitEngine::readEnvironment({}))
        script += QStringLiteral("export %1=%2\n").arg(QString::fromUtf8(name), shellQuote(QString::fromUtf8(value)));
    if (withListing)
        script += QStringLiteral("find %1 -type d >/dev/null\n").arg(shellQuote(folder));
    QFile calls(log);
    if (!calls.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = calls.readAll().split('\n');
    int commands = 0;
    for (qsizetype i = 0; i < lines.size() && !lines[i].isEmpty();) {
        const int count = lines[i].toInt();
        QStringList quoted;
        for (int k = 1; k <= count && i + k < lines.size(); ++k)
            quoted << shellQuote(QString::fromUtf8(lines[i + k]));
        script += QStringLiteral("/usr/bin/git %1 >/dev/null 2>&1\n").arg(quoted.join(QLatin1Char(' ')));
        ++commands;
        i += count + 1;
    }
    std::printf("  %d git command lines per rescan of %s\n", commands, qPrintable(QDir(folder).dirName()));
    // A file, not an argument: one argument may not pass 128 KiB.
    const QString path = workDir + QStringLiteral("/rescan-%1.sh").arg(QDir(folder).dirName());
    QFile scriptFile(path);
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script.toUtf8()) < 0)
        return {};
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    // The program's own documents go to a throwaway home, never the user's.
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    QCoreApplication app(argc, argv);
    const int repositories = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const int files = argc > 2 ? std::max(100, atoi(argv[2])) : 100000;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 11;
    const QString base = root.path();

    // One template repository, copied: creating 300 repositories with git would take longer than
    // the measurement.
    const QString many = base + QStringLiteral("/many");
    QString copies = QStringLiteral("set -e; cd %1; git config --global user.name b; git config --global user.email b@b;"
                                    " git init -q -b main template; cd template; echo a > a.txt; git add -A;"
                                    " git commit -q -m x; echo b >> a.txt; cd ..; mkdir many\n")
                         .arg(shellQuote(base));
    for (int r = 0; r < repositories; ++r)
        copies += QStringLiteral("cp -a template many/repo%1\n").arg(r, 3, 10, QLatin1Char('0'));
    std::printf("making %d repositories and one of %d files...\n", repositories, files);
    std::fflush(stdout);
    const QString large = base + QStringLiteral("/large");
    const QString big = large + QStringLiteral("/big");
    if (!sh(copies) || !QDir().mkpath(big) || !writeTree(big, files)
        || !sh(QStringLiteral("set -e; cd %1; git init -q -b main; git add -A; git commit -q -m one;"
                              " echo x >> src/m0/d0/f1.txt; echo x >> src/m0/d3/f2.txt; echo x >> src/m0/d7/f3.txt;"
                              " sleep 2; git status --porcelain >/dev/null")
                   .arg(shellQuote(big)))) {
        std::fprintf(stderr, "could not create the repositories\n");
        return 1;
    }

    AppState state;
    StationStore *stations = state.stationStore();

    // Main-thread busy stretches: a probe thread posts a no-op to the main thread and waits for
    // it to run; the longest wait is the longest time the main thread was unavailable.
    std::atomic<bool> probing = false;
    std::atomic<bool> stop = false;
    std::atomic<qint64> longestBusyNs = 0;
    QObject probeTarget;
    std::thread probe([&] {
        while (!stop) {
            if (!probing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            auto handledAt = std::make_shared<std::atomic<qint64>>(0);
            const qint64 sent = nowNs();
            QMetaObject::invokeMethod(&probeTarget, [handledAt] { *handledAt = nowNs(); }, Qt::QueuedConnection);
            while (*handledAt == 0 && !stop)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (probing && *handledAt - sent > longestBusyNs)
                longestBusyNs = *handledAt - sent;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    struct Side {
        std::vector<double> wall, cpu;
    };
    auto measure = [](Side &side, const auto &work) {
        const double cpu = cpuMs();
        const double wall = wallMs();
        work();
        side.wall.push_back(wallMs() - wall);
        side.cpu.push_back(cpuMs() - cpu);
    };
    auto rescanOnce = [&] {
        QEventLoop loop;
        const auto connection = QObject::connect(&state, &AppState::reposChanged, &loop, &QEventLoop::quit);
        state.refresh();
        loop.exec();
        QObject::disconnect(connection);
    };

    bool passed = true;
    bool measured = true;
    for (const QString &folder : {many, large}) {
        for (const WatchedFolder &watched : stations->activeStation().watchedFolders)
            stations->removeWatchedFolder(watched.path);
        stations->addWatchedFolder(folder);
        const bool withListing = folder == large;
        const double goal = withListing ? 1.10 : 1.00;
        const QString scriptPath = scriptFor(folder, base, withListing);
        if (scriptPath.isEmpty())
            return 1;
        auto shellOnce = [&] {
            // Started, not waited for, so the main thread stays free for the probe.
            QProcess shell;
            QEventLoop loop;
            QObject::connect(&shell, &QProcess::finished, &loop, &QEventLoop::quit);
            QObject::connect(&shell, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
            shell.start(QStringLiteral("bash"), {scriptPath});
            loop.exec();
            measured = measured && shell.exitStatus() == QProcess::NormalExit && shell.error() != QProcess::FailedToStart;
        };

        rescanOnce(); // warm the caches for both sides
        shellOnce();
        const qsizetype found = state.repos().size();
        Side ours, anchor;
        std::vector<double> wallRatios, cpuRatios;
        longestBusyNs = 0;
        for (int i = 0; i < rounds; ++i) {
            const auto ourRound = [&] {
                probing = true;
                measure(ours, rescanOnce);
                probing = false;
            };
            if (i % 2 == 0) {
                ourRound();
                measure(anchor, shellOnce);
            } else {
                measure(anchor, shellOnce);
                ourRound();
            }
            wallRatios.push_back(ours.wall.back() / anchor.wall.back());
            cpuRatios.push_back(ours.cpu.back() / anchor.cpu.back());
        }
        const double ratio = median(wallRatios);
        std::printf("%s: %lld repositories, rounds: %d (alternating pairs)\n", qPrintable(QDir(folder).dirName()),
                    static_cast<long long>(found), rounds);
        std::printf("  AppState::refresh to publication:  median %.1f ms wall, %.1f ms CPU\n", median(ours.wall),
                    median(ours.cpu));
        std::printf("  shell, same git lines%s: median %.1f ms wall, %.1f ms CPU\n",
                    withListing ? " + find -type d" : "", median(anchor.wall), median(anchor.cpu));
        std::printf("  ratio, median of pairs: %.3f wall, %.3f CPU (goal <= %.2f)\n", ratio, median(cpuRatios), goal);
        std::printf("  longest main-thread busy stretch: %.2f ms (goal < 16 ms)\n", longestBusyNs.load() / 1e6);
        passed = passed && ratio <= goal;
    }

    // The folder walk alone against the listing alone, over the large working tree.
    std::vector<double> walkRatios;
    Side walk, find;
    for (int i = 0; i < rounds; ++i) {
        const auto walkOnce = [&] { RepoScanner::scanRepos(large); };
        const auto findOnce = [&] {
            sh(QStringLiteral("find %1 -type d >/dev/null").arg(shellQuote(large)));
        };
        if (i % 2 == 0) {
            measure(walk, walkOnce);
            measure(find, findOnce);
        } else {
            measure(find, findOnce);
            measure(walk, walkOnce);
        }
        walkRatios.push_back(walk.wall.back() / find.wall.back());
    }
    std::printf("large, folder walk alone: median %.1f ms wall; find -type d: %.1f ms wall (through sh); ratio %.3f\n",
                median(walk.wall), median(find.wall), median(walkRatios));
    stop = true;
    probe.join();
    if (!measured) {
        std::fprintf(stderr, "the shell did not run the script\n");
        return 1;
    }
    return passed ? 0 : 2;
}
