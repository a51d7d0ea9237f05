/*
 * Keeps an optional snapshot of environ under a mutex. entries() returns that snapshot when
 * capture() has run and forget() has not run since; otherwise it reads environ live. startDetached
 * builds a child's environment only from those entries.
 */
#include "common/StartupEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <mutex>
#include <optional>

extern char **environ;

namespace {

std::mutex copyMutex;
std::optional<QList<QByteArray>> copy;

QList<QByteArray> liveEntries()
{
    QList<QByteArray> entries;
    for (char **entry = environ; entry && *entry; ++entry)
        entries.append(QByteArray(*entry));
    return entries;
}

} // namespace

void StartupEnvironment::capture()
{
    QList<QByteArray> entries = liveEntries();
    std::lock_guard<std::mutex> lock(copyMutex);
    copy = std::move(entries);
}

void StartupEnvironment::forget()
{
    std::lock_guard<std::mutex> lock(copyMutex);
    copy.reset();
}

QList<QByteArray> StartupEnvironment::entries()
{
    {
        std::lock_guard<std::mutex> lock(copyMutex);
        // The snapshot is copied out while the lock is held; a live read happens after the lock is
        // released.
        if (copy)
            return *copy;
    }
    return liveEntries();
}

bool StartupEnvironment::startDetached(const QString &program, const QStringList &arguments)
{
    // Filled only from entries(), so variables this process sets after capture() never reach the
    // child.
    QProcessEnvironment environment;
    for (const QByteArray &entry : entries()) {
        const qsizetype equals = entry.indexOf('=');
        // An entry with no '=' or with an empty name is skipped; "A=b=c" gives name A and value
        // "b=c".
        if (equals > 0)
            environment.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}
