#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The process's own memory and thread figures from /proc.
//
// The memory figure is the process's private, dirty memory including what was swapped out:
// RssAnon + VmSwap of /proc/self/status. Shared file mappings (libraries, fonts) are left out,
// as the system monitor's "memory" column does.
namespace ProcSelf {

// RssAnon + VmSwap in bytes from the text of a /proc/<pid>/status file. A missing VmSwap line
// counts as 0 (kernels without swap support); a missing or unreadable RssAnon gives nothing.
std::optional<quint64> footprintFromStatus(const QByteArray &statusText);

// The figure for this process; nothing when /proc/self/status cannot be read or parsed.
std::optional<quint64> footprintBytes();

// The number of entries of a /proc/<pid>/task folder (one per thread); 0 when unreadable.
int countTaskEntries(const QString &taskFolder);

// The thread count of this process; 0 on failure.
int threadCount();

} // namespace ProcSelf
