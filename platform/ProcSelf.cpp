#include "platform/ProcSelf.h"

#include <QFile>
#include <QList>

#include <limits>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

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
    // One open and a read or two: the status bar samples every few seconds, the first time
    // while the window comes up. /proc files report size 0, so read to the end.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            text.append(buffer, got);
    }
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    return footprintFromStatus(text);
}

int countTaskEntries(const QString &taskFolder)
{
    // Only the names: each entry is a thread, so nothing needs to be looked at more closely.
    DIR *dir = ::opendir(QFile::encodeName(taskFolder).constData());
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count;
}

int threadCount()
{
    return countTaskEntries(QStringLiteral("/proc/self/task"));
}

} // namespace ProcSelf
