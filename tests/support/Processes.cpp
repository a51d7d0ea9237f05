/*
 * Watches other processes through /proc: waiting for a pid's entry to vanish, and counting command
 * lines containing given bytes.
 */
#include "Processes.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>

bool processGone(qint64 pid, int timeoutMs)
{
    return waitUntil([pid] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, timeoutMs);
}

int processesMentioning(const QByteArray &text)
{
    int found = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        // Names that are not numbers are not processes.
        if (isPid && readFileBytes(QStringLiteral("/proc/%1/cmdline").arg(entry)).contains(text))
            ++found;
    }
    return found;
}
