#include "Processes.h"

#include "TempHome.h"

#include <QFile>

bool processGone(qint64 pid, int timeoutMs)
{
    return waitUntil([pid] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, timeoutMs);
}
