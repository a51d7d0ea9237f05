#pragma once

#include "statuspages/WebKitSweepResult.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

// The once-per-launch sweep of web-engine helper processes (QtWebEngineProcess) that were left
// behind when the program that started them ended without taking them down.
//
// Who owns a helper: Linux has no "responsible process", and liveness tells nothing, because
// the kernel hands an orphan to init or to the nearest session subreaper (systemd --user),
// which are always alive. So the whole ancestry decides. A helper of this user is kept when
// any of its ancestors maps the web engine library or is this program; ancestors that are
// themselves helpers (the zygote, which maps the engine too) are passed over, and anything
// between (a wrapper such as gdb or valgrind run through --renderer-cmd-prefix, a shell) does
// not decide. Nor does a process of another user (its real or effective uid is not the
// helper's: su, sudo, login, sshd's privileged part): a helper runs as the user of the program
// that started it, so such a process is neither that program nor one of its wrappers, and its
// maps, which we may not read, are not needed to tell. It is abandoned only when no ancestor up
// to init owns it. Where the ancestry cannot be judged (an ancestor of the same user other than
// init whose maps we may not read, one that left our pid namespace, a chain broken by a process
// that ended during the scan) the helper is left alone.
// Other users' helpers are never considered, and every signal goes through a pidfd whose
// process is then checked to have the start time seen when it was examined, so a reused pid is
// never signalled.
//
// Everything that reads the process table takes the /proc root as an argument, so the decisions
// can be checked on a fake tree.
class WebKitSweep {
public:
    struct Process {
        pid_t pid = 0;
        pid_t ppid = 0;
        uid_t uid = 0;  // real
        uid_t euid = 0; // effective
        quint64 startTime = 0; // in clock ticks since boot; tells a reused pid apart
        QString comm;          // the kernel's short name (at most 15 bytes)
        QString exe;           // the executable's path, empty when unreadable
        QString argv0;
        qint64 residentBytes = 0;
    };
    struct Target {
        pid_t pid = 0;
        quint64 startTime = 0;
        qint64 residentBytes = 0;
    };
    struct Plan {
        int scanned = 0;
        int helpers = 0;
        QList<Target> abandoned;
    };
    enum class Ending { Refused, Terminated, ForceKilled };
    using Ender = std::function<Ending(const Target &)>;

    static constexpr int killGraceMs = 150;

    // The numeric entries of the /proc root.
    static QList<pid_t> listAllPids(const QString &procRoot);
    // One process's entry, or nullopt when it is gone or its stat cannot be read.
    static std::optional<Process> readProcess(const QString &procRoot, pid_t pid);
    static bool isHelper(const Process &process);
    // Whether the process has a web-engine library mapped; nullopt when its maps are unreadable.
    static std::optional<bool> hasWebEngineLoaded(const QString &procRoot, pid_t pid);
    enum class Owner { Alive, None, Unknown };
    // Whether an ancestor of the helper owns it (see above); `webEngineLoaded` answers for one
    // process, nullopt when its maps cannot be read. `ownPid` is this program (0: none).
    static Owner owner(const Process &helper, const QHash<pid_t, Process> &table, pid_t ownPid,
                       const std::function<std::optional<bool>(pid_t)> &webEngineLoaded);

    // Which of the user's helpers are abandoned, read from the given /proc root.
    static Plan plan(const QString &procRoot, pid_t ownPid, uid_t uid);
    // SIGTERM through a pidfd; SIGKILL when the process is still there after the grace.
    static Ending end(const Target &target, const QString &procRoot = QStringLiteral("/proc"),
                      int graceMs = killGraceMs);
    // The whole sweep over a /proc root with the given way of ending processes.
    static WebKitSweepResult sweep(const QString &procRoot, pid_t ownPid, uid_t uid, const Ender &ender);

    // The sweep of this system for the current user. Blocks its thread (up to the grace per
    // helper ended); never run it on the main thread. Skipped when pidfds are unavailable.
    static WebKitSweepResult reapOrphanWebKitProcesses();
};
