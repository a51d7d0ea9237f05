// Peak memory of the program while a commit's hook floods its output: a pre-commit hook that
// writes 150 MB to standard output and 256 MiB to standard error, then refuses the commit, against
// the same commit with a hook that writes one line (the anchor), run side by side in one process.
// The figure is how far the process's peak resident memory (VmHWM) rose over the anchor's peak;
// the target is a few MiB: what the runner keeps of a stream is bounded, and a detached run's
// memory files are freed as they are read.
//
//   bench_noisy_hook            exits 2 past 8 MiB, 1 when it cannot measure

#include "git/GitEngine.h"
#include "BenchSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool sh(const QString &folder, const QString &script)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// A repository with an edit and a pre-commit hook running `hook`; the commit's answer size.
qint64 commitWithHook(const QString &repo, const QByteArray &hook)
{
    QFile file(repo + QStringLiteral("/.git/hooks/pre-commit"));
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + hook) < 0)
        return -1;
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const GitOutcome outcome = GitEngine::shared().commit(repo, QStringLiteral("bench")).result();
    return outcome.ok() ? -1 : outcome.errorText().size();
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    if (!sh(dir.path(), QStringLiteral("git init -q -b main repo && cd repo && echo a > a.txt")))
        return 1;
    qputenv("GIT_AUTHOR_NAME", "bench");
    qputenv("GIT_AUTHOR_EMAIL", "bench@example.com");
    qputenv("GIT_COMMITTER_NAME", "bench");
    qputenv("GIT_COMMITTER_EMAIL", "bench@example.com");

    const qint64 quiet = commitWithHook(repo, "echo 'lint failed' >&2\nexit 1\n");
    const qint64 anchorKiB = bench::statusKiB("VmHWM");
    const qint64 noisy = commitWithHook(repo, "head -c 150000000 /dev/zero | tr '\\0' o\n"
                                              "head -c 268435456 /dev/zero | tr '\\0' e >&2\nexit 1\n");
    const qint64 peakKiB = bench::statusKiB("VmHWM");
    if (quiet < 0 || noisy < 0 || anchorKiB < 0 || peakKiB < 0) {
        std::fprintf(stderr, "could not measure\n");
        return 1;
    }
    const double growthMiB = double(peakKiB - anchorKiB) / 1024.0;
    std::printf("peak resident memory: anchor (one-line hook) %.1f MiB, flooding hook %.1f MiB, growth %.1f MiB;"
                " answer %lld characters\n",
                anchorKiB / 1024.0, peakKiB / 1024.0, growthMiB, static_cast<long long>(noisy));
    return growthMiB > 8.0 ? 2 : 0;
}
