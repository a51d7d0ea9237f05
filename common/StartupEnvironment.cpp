#include "common/StartupEnvironment.h"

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
        if (copy)
            return *copy;
    }
    return liveEntries();
}
