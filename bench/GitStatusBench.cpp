// The status read of one large repository through GitEngine::statusBlocking (branch, counts,
// the working tree and its submodule's state, with everything the read does to run nothing the
// repository configures) against `git status --porcelain` alone in the same repository.
// The repository's index holds 100,000 files, 3 of them modified, and one submodule.
//
// The two sides alternate, each pair in turn order swapped; the figure is the median of the
// pairs' ratios, so both sides of a pair see the same background load. Also printed: the CPU
// time of each side (this process and its reaped children), which waiting does not inflate.
//
//   bench_git_status [files = 100000] [rounds = 15]
// Exits 2 when the median ratio is above 1.10, 1 when it cannot measure.

#include "git/GitEngine.h"
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>


using bench::cpuMs;
using bench::median;
using bench::sh;
using bench::shellQuote;
using bench::wallMs;
using bench::writeTree;

int main(int argc, char **argv)
{
    const int files = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

    QTemporaryDir root;
    const QString base = root.path();
    qputenv("HOME", base.toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    const QString repo = base + QStringLiteral("/repo");
    std::printf("making a repository of %d files...\n", files);
    std::fflush(stdout);
    if (!QDir().mkpath(repo) || !writeTree(repo, files)) {
        std::fprintf(stderr, "could not write the files\n");
        return 1;
    }
    // An upstream one commit behind, a submodule, three modified files; then, a little later, a
    // status in a terminal that settles the index as the user's own would have.
    const bool made = sh(QStringLiteral(
        "set -e; cd %1; git config --global user.name b; git config --global user.email b@b;"
        " git config --global protocol.file.allow always;"
        " git init -q -b main lib; echo lib > lib/lib.txt; git -C lib add -A; git -C lib commit -q -m lib;"
        " git init -q --bare -b main remote.git; cd repo; git init -q -b main; git add -A; git commit -q -m one;"
        " git remote add origin ../remote.git; git push -q -u origin main 2>/dev/null;"
        " git submodule add -q ../lib lib; git commit -q -m two;"
        " echo x >> src/m0/d0/f1.txt; echo x >> src/m0/d3/f2.txt; echo x >> src/m0/d7/f3.txt;"
        " sleep 2; git status --porcelain >/dev/null")
                               .arg(shellQuote(base)));
    if (!made) {
        std::fprintf(stderr, "could not create the repository\n");
        return 1;
    }

    const GitEngine engine;
    const RepoInfo sample = engine.statusBlocking(repo, base);
    std::printf("sample: branch %s, ahead %lld, behind %lld, %lld modified\n", qPrintable(sample.branch),
                static_cast<long long>(sample.ahead), static_cast<long long>(sample.behind),
                static_cast<long long>(sample.modified.size()));
    if (sample.branch != QStringLiteral("main") || sample.ahead != 1 || sample.modified.size() != 3) {
        std::fprintf(stderr, "the read does not show the repository as made\n");
        return 1;
    }

    auto oursOnce = [&] { engine.statusBlocking(repo, base); };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : GitEngine::environmentOverrides())
        environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    auto gitStatusOnce = [&] {
        QProcess git;
        git.setProcessEnvironment(environment);
        git.start(QStringLiteral("git"), {QStringLiteral("-C"), repo, QStringLiteral("status"), QStringLiteral("--porcelain")});
        git.waitForFinished(-1);
        git.readAllStandardOutput();
    };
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

    oursOnce(); // warm the caches for both sides
    gitStatusOnce();
    Side ours, anchor;
    std::vector<double> wallRatios, cpuRatios;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            measure(ours, oursOnce);
            measure(anchor, gitStatusOnce);
        } else {
            measure(anchor, gitStatusOnce);
            measure(ours, oursOnce);
        }
        wallRatios.push_back(ours.wall.back() / anchor.wall.back());
        cpuRatios.push_back(ours.cpu.back() / anchor.cpu.back());
    }
    const double ratio = median(wallRatios);
    std::printf("files: %d, 3 modified, 1 submodule; rounds: %d (alternating pairs)\n", files, rounds);
    std::printf("GitEngine status read:   median %.1f ms wall, %.1f ms CPU\n", median(ours.wall), median(ours.cpu));
    std::printf("git status --porcelain:  median %.1f ms wall, %.1f ms CPU\n", median(anchor.wall), median(anchor.cpu));
    std::printf("ratio, median of pairs: %.3f wall, %.3f CPU (goal <= 1.10)\n", ratio, median(cpuRatios));
    return ratio > 1.10 ? 2 : 0;
}
