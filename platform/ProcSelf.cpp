#include "platform/ProcSelf.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <limits>

namespace ProcSelf {

namespace {

// A "Key:   1234 kB" line; the kernel writes these sizes in KiB.
std::optional<quint64> kibField(const QByteArray &statusText, const QByteArray &key)
{
    for (const QByteArray &line : statusText.split('\n')) {
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != ':')
            continue;
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        if (parts.isEmpty() || parts.size() > 2)
            return std::nullopt;
        if (parts.size() == 2 && parts.at(1) != "kB")
            return std::nullopt;
        bool ok = false;
        const quint64 kib = parts.at(0).toULongLong(&ok);
        if (!ok || kib > (std::numeric_limits<quint64>::max() >> 10))
            return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

} // namespace

std::optional<quint64> footprintFromStatus(const QByteArray &statusText)
{
    const std::optional<quint64> anon = kibField(statusText, "RssAnon");
    if (!anon)
        return std::nullopt;
    return *anon + kibField(statusText, "VmSwap").value_or(0);
}

std::optional<quint64> footprintBytes()
{
    // /proc files report size 0, so read to the end rather than trusting size().
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return footprintFromStatus(file.readAll());
}

int countTaskEntries(const QString &taskFolder)
{
    const QDir dir(taskFolder);
    if (!dir.exists())
        return 0;
    return int(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int threadCount()
{
    return countTaskEntries(QStringLiteral("/proc/self/task"));
}

} // namespace ProcSelf
