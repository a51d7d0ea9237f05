// The status reading of 200 repositories under 4 folders through GitEngine::statusBlocking,
// the folders in parallel and the repositories of a folder one after another (as a scan reads
// them), against the same git command lines run by a shell with the same lanes, each git's
// output read through a pipe as the engine reads it. Every repository has an upstream it is
// one commit ahead of and a few changed files, so all four commands do real work.
//
//   bench_git_status [repositories per folder = 50] [rounds = 7]

#include "git/GitEngine.h"
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using bench::median;

namespace {

bool sh(const QString &script)
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString shellQuote(QString text)
{
    text.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

int main(int argc, char **argv)
{
    const int perFolder = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    QTemporaryDir root;
    const QString base = root.path();
    // One repository with an upstream, copied: cloning 200 times would take longer than the
    // measurement. The copies share the bare remote, which the counts do not even read.
    const bool made = sh(QStringLiteral(
        "set -e; cd %1; export GIT_CONFIG_NOSYSTEM=1 HOME=%1;"
        " git init -q --bare -b main remote.git; git clone -q remote.git template 2>/dev/null; cd template;"
        " git config user.name b; git config user.email b@b;"
        " for i in 1 2 3 4 5 6 7 8; do echo $i > f$i.txt; done; git add -A; git commit -q -m one;"
        " git push -q -u origin main 2>/dev/null; echo 2 > f1.txt; git commit -q -am two;"
        " echo x >> f2.txt; echo y >> f3.txt; git add f3.txt; echo new > untracked.txt")
                               .arg(shellQuote(base)));
    if (!made) {
        std::fprintf(stderr, "could not create the template repository\n");
        return 1;
    }
    QList<QStringList> lanes;
    for (int f = 0; f < 4; ++f) {
        const QString folder = base + QStringLiteral("/folder%1").arg(f);
        QDir().mkpath(folder);
        QStringList repos;
        QString copies;
        for (int r = 0; r < perFolder; ++r) {
            const QString repo = folder + QStringLiteral("/repo%1").arg(r, 3, 10, QLatin1Char('0'));
            copies += QStringLiteral("cp -a %1 %2\n").arg(shellQuote(base + QStringLiteral("/template")), shellQuote(repo));
            repos << repo;
        }
        if (!sh(copies))
            return 1;
        lanes << repos;
    }

    const GitEngine engine;
    const RepoInfo sample = engine.statusBlocking(lanes[0][0], base);
    std::printf("sample: branch %s, ahead %lld, behind %lld, %lld changes\n", qPrintable(sample.branch),
                static_cast<long long>(sample.ahead), static_cast<long long>(sample.behind),
                static_cast<long long>(sample.changeCount()));

    auto engineOnce = [&] {
        QElapsedTimer timer;
        timer.start();
        std::vector<std::thread> threads;
        for (const QStringList &repos : lanes) {
            threads.emplace_back([&engine, &repos, &base] {
                for (const QString &repo : repos)
                    engine.statusBlocking(repo, base);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        return timer.nsecsElapsed() / 1e6;
    };

    QString script;
    for (const auto &[name, value] : GitEngine::environmentOverrides())
        script += QStringLiteral("export %1=%2\n").arg(QString::fromUtf8(name), shellQuote(QString::fromUtf8(value)));
    for (const QStringList &repos : lanes) {
        script += QStringLiteral("(\n");
        for (const QString &repo : repos) {
            for (const QStringList &args :
                 {GitEngine::branchArgs(), GitEngine::aheadArgs(), GitEngine::behindArgs(), GitEngine::statusArgs()}) {
                QStringList quoted;
                for (const QString &arg : args)
                    quoted << shellQuote(arg);
                script += QStringLiteral("o=$(git -C %1 %2 2>&1)\n").arg(shellQuote(repo), quoted.join(QLatin1Char(' ')));
            }
        }
        script += QStringLiteral(") &\n");
    }
    script += QStringLiteral("wait\n");
    auto shellOnce = [&] {
        QElapsedTimer timer;
        timer.start();
        sh(script);
        return timer.nsecsElapsed() / 1e6;
    };

    engineOnce(); // warm the file-system caches for both sides
    shellOnce();
    std::vector<double> ours;
    std::vector<double> shell;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(engineOnce());
        shell.push_back(shellOnce());
    }
    // The rounds alternate, so both sides see the same background load; the best round of each
    // side is the figure least disturbed by it, the median shows the spread.
    const double oursMs = median(ours);
    const double shellMs = median(shell);
    const double oursBest = *std::min_element(ours.begin(), ours.end());
    const double shellBest = *std::min_element(shell.begin(), shell.end());
    std::printf("repositories: %d in 4 folders, rounds: %d\n", perFolder * 4, rounds);
    std::printf("GitEngine status, one lane per folder: median %.1f ms, best %.1f ms\n", oursMs, oursBest);
    std::printf("shell, one lane per folder:            median %.1f ms, best %.1f ms\n", shellMs, shellBest);
    std::printf("ratio: median %.3f, best %.3f (goal <= 1.10)\n", oursMs / shellMs, oursBest / shellBest);
    return 0;
}
