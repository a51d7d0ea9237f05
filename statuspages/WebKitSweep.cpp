#include "statuspages/WebKitSweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString helperName = QStringLiteral("QtWebEngineProcess");
// The kernel keeps the first 15 bytes of a process name.
const QString helperShortName = helperName.left(15);

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString procPath(const QString &root, pid_t pid, const char *entry)
{
    return root + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/') + QLatin1String(entry);
}

QString baseName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

struct StatFields {
    QString comm;
    pid_t ppid = 0;
    quint64 startTime = 0;
};

// "pid (comm) state ppid ... starttime(22) ...": the name may hold spaces and parentheses, so
// the fields are counted from the last ')'.
std::optional<StatFields> readStat(const QString &root, pid_t pid)
{
    const QByteArray stat = readAll(procPath(root, pid, "stat"));
    const int open = stat.indexOf('(');
    const int close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> rest = stat.mid(close + 1).simplified().split(' ');
    // rest[0] is field 3 (state), so field n is rest[n - 3].
    if (rest.size() < 20)
        return std::nullopt;
    StatFields fields;
    fields.comm = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    bool ok = false;
    fields.ppid = rest.at(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    fields.startTime = rest.at(19).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return fields;
}

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSignal(int fd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
}

} // namespace

QList<pid_t> WebKitSweep::listAllPids(const QString &procRoot)
{
    QList<pid_t> pids;
    const QStringList names = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (ok && pid > 0)
            pids << pid;
    }
    return pids;
}

std::optional<WebKitSweep::Process> WebKitSweep::readProcess(const QString &procRoot, pid_t pid)
{
    const std::optional<StatFields> stat = readStat(procRoot, pid);
    if (!stat)
        return std::nullopt;
    Process process;
    process.pid = pid;
    process.ppid = stat->ppid;
    process.startTime = stat->startTime;
    process.comm = stat->comm;

    bool haveUid = false;
    const QList<QByteArray> status = readAll(procPath(procRoot, pid, "status")).split('\n');
    for (const QByteArray &line : status) {
        if (line.startsWith("Uid:")) {
            // Real, effective, saved and file-system ids.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            process.uid = uid_t(ids.value(0).toUInt(&haveUid));
            bool haveEffective = false;
            process.euid = uid_t(ids.value(1).toUInt(&haveEffective));
            haveUid = haveUid && haveEffective;
            break;
        }
    }
    if (!haveUid)
        return std::nullopt; // never guess whose process it is

    QString exe = QFileInfo(procPath(procRoot, pid, "exe")).symLinkTarget();
    // An executable replaced on disk since it started (a package upgrade) reads "… (deleted)".
    const QString deleted = QStringLiteral(" (deleted)");
    if (exe.endsWith(deleted))
        exe.chop(deleted.size());
    process.exe = exe;
    const QByteArray cmdline = readAll(procPath(procRoot, pid, "cmdline"));
    process.argv0 = QString::fromUtf8(cmdline.left(cmdline.indexOf('\0') < 0 ? cmdline.size() : cmdline.indexOf('\0')));

    const QList<QByteArray> statm = readAll(procPath(procRoot, pid, "statm")).simplified().split(' ');
    if (statm.size() >= 2)
        process.residentBytes = statm.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    return process;
}

bool WebKitSweep::isHelper(const Process &process)
{
    if (process.comm == helperShortName || process.comm == helperName)
        return true;
    if (!process.exe.isEmpty())
        return baseName(process.exe) == helperName;
    return baseName(process.argv0) == helperName;
}

std::optional<bool> WebKitSweep::hasWebEngineLoaded(const QString &procRoot, pid_t pid)
{
    QFile maps(procPath(procRoot, pid, "maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = maps.readAll();
    // A process whose maps we may not read shows an empty file rather than an error.
    if (content.isEmpty())
        return std::nullopt;
    return content.contains("WebEngineCore.so");
}

WebKitSweep::Owner WebKitSweep::owner(const Process &helper, const QHash<pid_t, Process> &table, pid_t ownPid,
                                      const std::function<std::optional<bool>(pid_t)> &webEngineLoaded)
{
    // Up the ancestry to init: kept as soon as a non-helper ancestor maps the engine or is this
    // program, abandoned only when none does; helpers on the way are passed over, and so are
    // processes of another user (su, sudo, login, sshd's privileged part): a helper runs as the
    // program that started it, so such a process is neither that program nor a wrapper of its.
    pid_t current = helper.ppid;
    // The depth bound guards against a cycle in a table read while processes come and go.
    for (int depth = 0; depth < 256; ++depth) {
        if (current <= 0)
            return Owner::Unknown; // a parent outside our pid namespace: not ours to judge
        if (ownPid > 0 && current == ownPid)
            return Owner::Alive;
        const auto it = table.constFind(current);
        if (it == table.constEnd())
            return Owner::Unknown; // ended during the scan; the next launch sees the new parent
        const bool otherUser = it->uid != helper.uid || it->euid != helper.uid;
        if (!isHelper(*it) && !otherUser) {
            const std::optional<bool> loaded = webEngineLoaded(current);
            if (loaded == std::optional<bool>(true))
                return Owner::Alive;
            // Init almost never shows its maps to a user; it starts no helpers either way.
            if (!loaded && current != 1)
                return Owner::Unknown;
        }
        if (current == 1)
            return Owner::None;
        current = it->ppid;
    }
    return Owner::Unknown;
}

WebKitSweep::Plan WebKitSweep::plan(const QString &procRoot, pid_t ownPid, uid_t uid)
{
    Plan plan;
    const QList<pid_t> pids = listAllPids(procRoot);
    plan.scanned = int(pids.size());
    QHash<pid_t, Process> table;
    QList<pid_t> order;
    for (pid_t pid : pids) {
        if (std::optional<Process> process = readProcess(procRoot, pid)) {
            table.insert(pid, *process);
            order << pid;
        }
    }
    QHash<pid_t, std::optional<bool>> loaded;
    const auto webEngineLoaded = [&](pid_t pid) {
        auto it = loaded.find(pid);
        if (it == loaded.end())
            it = loaded.insert(pid, hasWebEngineLoaded(procRoot, pid));
        return *it;
    };
    for (pid_t pid : order) {
        const Process &process = table[pid];
        if (pid == ownPid || process.uid != uid || !isHelper(process))
            continue;
        ++plan.helpers;
        if (owner(process, table, ownPid, webEngineLoaded) == Owner::None)
            plan.abandoned << Target{pid, process.startTime, process.residentBytes};
    }
    return plan;
}

WebKitSweep::Ending WebKitSweep::end(const Target &target, const QString &procRoot, int graceMs)
{
    const int fd = pidfdOpen(target.pid);
    if (fd < 0)
        return Ending::Refused;
    // The pidfd pins whatever process has the pid now; it is ours only if it started when the
    // one we examined did.
    const std::optional<StatFields> now = readStat(procRoot, target.pid);
    if (!now || now->startTime != target.startTime || !pidfdSignal(fd, SIGTERM)) {
        ::close(fd);
        return Ending::Refused;
    }
    Ending ending = Ending::Terminated;
    pollfd exited{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&exited, 1, graceMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0 && pidfdSignal(fd, SIGKILL))
        ending = Ending::ForceKilled;
    ::close(fd);
    return ending;
}

WebKitSweepResult WebKitSweep::sweep(const QString &procRoot, pid_t ownPid, uid_t uid, const Ender &ender)
{
    WebKitSweepResult result;
    const Plan found = plan(procRoot, ownPid, uid);
    result.scanned = found.scanned;
    result.webkit = found.helpers;
    result.abandoned = int(found.abandoned.size());
    qint64 freedBytes = 0;
    for (const Target &target : found.abandoned) {
        const Ending ending = ender(target);
        if (ending == Ending::Refused)
            continue;
        ++result.reaped;
        freedBytes += target.residentBytes;
        if (ending == Ending::ForceKilled)
            ++result.forceKilled;
    }
    result.freedMB = double(freedBytes) / 1024.0 / 1024.0;
    return result;
}

WebKitSweepResult WebKitSweep::reapOrphanWebKitProcesses()
{
    const QString procRoot = QStringLiteral("/proc");
    // Without pidfds a pid could be reused between the check and the signal: touch nothing.
    const int probe = pidfdOpen(::getpid());
    if (probe < 0 || !QFile::exists(procRoot + QStringLiteral("/self/stat"))) {
        WebKitSweepResult skipped;
        skipped.skipped = true;
        return skipped;
    }
    ::close(probe);
    return sweep(procRoot, ::getpid(), ::getuid(), [&](const Target &target) { return end(target, procRoot); });
}
