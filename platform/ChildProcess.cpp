#include "platform/ChildProcess.h"

#include "common/NativePath.h"
#include "common/StartupEnvironment.h"
#include "platform/BoundedCapture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Copies of the environment are taken one at a time.
std::mutex environmentMutex;

QString errnoText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in `buffer`.
    const char *text = strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

QByteArray readWhole(int fd)
{
    QByteArray bytes;
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n > 0) {
            bytes.append(buffer, n);
            offset += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // end of file; a read error counts as no more output
        }
    }
    return bytes;
}

// A process of a run's session, with how many bytes it has moved so far. Read and written both:
// git-remote-https takes its socket's data with recv(), which the read count leaves out, and
// passes it on to git with write().
struct SessionProcess {
    pid_t pid = 0;
    pid_t parent = 0;
    unsigned long long bytesMoved = 0;
    unsigned long long cpuTicks = 0; // user and system time, in clock ticks
};

// Every live process of the session: git itself (which talks to a git:// server, and to a local
// remote's upload-pack, on its own), its transports (ssh, git-remote-*) and whatever hooks run.
std::vector<SessionProcess> sessionProcesses(pid_t session)
{
    std::vector<SessionProcess> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int statFd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (statFd < 0)
            continue;
        const QByteArray stat = readWhole(statFd);
        ::close(statFd);
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the command: state, parent, group, session, ..., user time [11], system time [12].
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13 || fields[0] == "Z" || fields[3].toLong() != session)
            continue;
        SessionProcess process{pid_t(pid), pid_t(fields[1].toLong()), 0,
                               fields[11].toULongLong() + fields[12].toULongLong()};
        std::snprintf(path, sizeof path, "/proc/%ld/io", pid);
        const int ioFd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (ioFd >= 0) {
            const QByteArray io = readWhole(ioFd);
            ::close(ioFd);
            for (const QByteArray &line : io.split('\n')) {
                if (line.startsWith("rchar:") || line.startsWith("wchar:"))
                    process.bytesMoved += line.mid(6).trimmed().toULongLong();
            }
        }
        found.push_back(process);
    }
    ::closedir(proc);
    return found;
}

struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnResources()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnResources()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

void ChildProcess::Terminator::terminate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requested = true;
    if (m_pid > 0 && !m_reaped)
        ::kill(-m_pid, SIGTERM);
}

bool ChildProcess::Terminator::terminateRequested() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
}

bool ChildProcess::Terminator::tryReap(int &status, bool &statusKnown)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_reaped)
        return true;
    for (;;) {
        const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
        if (result == m_pid) {
            statusKnown = true;
            m_reaped = true;
            m_status = status;
            m_statusKnown = true;
            return true;
        }
        if (result == 0)
            return false;
        if (errno == EINTR)
            continue;
        statusKnown = false; // ECHILD: SIGCHLD ignored or reaped elsewhere
        m_reaped = true;
        return true;
    }
}

bool ChildProcess::Terminator::waitForExit(int pidFd, int ms)
{
    int status = 0;
    bool known = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        if (tryReap(status, known))
            return true;
        long long left = -1;
        if (ms >= 0) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
        }
        if (pidFd >= 0) {
            pollfd fd{pidFd, POLLIN, 0};
            ::poll(&fd, 1, left < 0 ? -1 : static_cast<int>(std::min<long long>(left, INT_MAX)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 ? 20 : std::min<long long>(left, 20)));
        }
    }
}

void ChildProcess::Terminator::signalGroup(int signal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pid > 0 && !m_reaped) {
        ::kill(-m_pid, signal);
        ::kill(m_pid, signal);
    }
}

void ChildProcess::Terminator::reapInBackground(std::shared_ptr<Terminator> terminator, int pidFd, int killGraceMs)
{
    std::thread([terminator = std::move(terminator), pidFd, killGraceMs]() mutable {
        if (!terminator->waitForExit(pidFd, killGraceMs)) {
            terminator->signalGroup(SIGKILL);
            terminator->waitForExit(pidFd, -1);
        }
        closeFd(pidFd);
    }).detach();
}

namespace {

// How a reaped child ended, from its wait status (unknown when another reaper took it first).
void setEnding(ChildProcess::Outcome &outcome, bool statusKnown, int waitStatus)
{
    if (statusKnown && WIFSIGNALED(waitStatus)) {
        outcome.status = ChildProcess::Outcome::Status::Signalled;
        outcome.exitCode = WTERMSIG(waitStatus);
    } else {
        outcome.status = ChildProcess::Outcome::Status::Exited;
        outcome.exitCode = statusKnown && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    }
}

// Sends `signal` to the process `pid` when it is still a member of `session`: through a pidfd,
// so that a pid reused since the session was read is never signalled.
void signalSessionMember(pid_t pid, pid_t session, int signal)
{
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0)
        return; // gone
    if (::getsid(pid) == session)
        syscall(SYS_pidfd_send_signal, int(fd), signal, nullptr, 0);
    ::close(int(fd));
#else
    if (::getsid(pid) == session)
        ::kill(pid, signal);
#endif
}

// Waits for a detached child to end, without a limit: it is never signalled as a whole. Only when
// the whole run (git itself, its transports, its hooks) has read and written nothing, and
// computed next to nothing, for `silentMs` is it stuck on a remote that stays silent, whatever the transport: the processes
// the rest of the run waits on, those without a child in the session, get SIGTERM (an ssh, a
// git-remote-http, the git that holds a git:// socket, a local remote's upload-pack), and git
// sees its remote hang up and stops as it does after any failed transfer. `silentMs` < 0: never.
void watchUntilEnded(pid_t session, int pidFd, int silentMs, const std::function<bool(int, int)> &waitForExit)
{
    // Often enough to notice the silence within a fraction of its length.
    const int checkMs = silentMs >= 0 ? std::clamp(silentMs / 4, 50, 5000) : -1;
    std::map<pid_t, unsigned long long> seen;
    Clock::time_point quietSince = Clock::now();
    unsigned long long ticksWhenQuiet = 0;
    const long ticksPerSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
    while (!waitForExit(pidFd, checkMs)) {
        const auto now = Clock::now();
        const std::vector<SessionProcess> processes = sessionProcesses(session);
        std::map<pid_t, unsigned long long> current;
        unsigned long long ticks = 0;
        for (const SessionProcess &process : processes) {
            current.emplace(process.pid, process.bytesMoved);
            ticks += process.cpuTicks;
        }
        // A byte moved, a process started or ended: the run is alive.
        if (current != seen) {
            quietSince = now;
            ticksWhenQuiet = ticks;
        }
        seen = std::move(current);
        if (silentMs < 0 || now - quietSince < std::chrono::milliseconds(silentMs))
            continue;
        // Nor is a run that kept computing all along (deltas weighed for a local remote, a
        // hook's silent test suite) waiting on anybody. A transport that waits on its socket
        // uses next to nothing, however often it wakes up to look (git-remote-http does every
        // 50 ms): a tenth of a processor over the silence tells the two apart.
        const unsigned long long busyMs = (ticks > ticksWhenQuiet ? ticks - ticksWhenQuiet : 0) * 1000ULL / static_cast<unsigned long long>(ticksPerSecond);
        if (busyMs * 10 >= static_cast<unsigned long long>(silentMs)) {
            quietSince = now;
            ticksWhenQuiet = ticks;
            continue;
        }
        for (const SessionProcess &process : processes) {
            const bool waitsOnAChild = std::any_of(processes.cbegin(), processes.cend(),
                                                   [&](const SessionProcess &other) { return other.parent == process.pid; });
            if (!waitsOnAChild)
                signalSessionMember(process.pid, session, SIGTERM);
        }
        quietSince = now; // what it waited on unwinds; anything that ignored the signal gets another
        ticksWhenQuiet = ticks;
    }
}

// One stream of a detached run: a memory file the child appends to. What it wrote is read into
// the capture and then freed from the file (a hole punched over it), so a hook's flood never piles
// up in memory while the run goes on. The child's appends land past everything read so far.
class MemoryFileReader {
public:
    MemoryFileReader(int fd, BoundedCapture &capture) : m_fd(fd), m_capture(capture) {}

    // What was read.
    qsizetype drain()
    {
        // A hook that opens the stream anew (`echo why > /dev/stderr`) truncates the file and
        // writes from its start: read that from the start too.
        if (rewritten()) {
            m_offset = 0;
            m_freed = 0;
            m_start.clear();
        }
        char buffer[64 * 1024];
        qsizetype total = 0;
        for (;;) {
            const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, m_offset);
            if (n > 0) {
                if (m_offset < off_t(startBytes))
                    m_start.append(buffer, std::min<qsizetype>(n, startBytes - m_offset));
                m_capture.append(QByteArrayView(buffer, n));
                m_offset += n;
                total += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break; // end of what was written so far; a read error counts as no more output
            }
        }
        static const off_t pageSize = std::max(4096L, ::sysconf(_SC_PAGESIZE));
        const off_t readPages = m_offset - m_offset % pageSize;
        if (readPages > m_freed) {
            if (::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, m_freed, readPages - m_freed) == 0) {
                if (m_freed == 0)
                    m_start.fill('\0'); // a hole reads as zeros
                m_freed = readPages;
            }
        }
        return total;
    }

private:
    static constexpr qsizetype startBytes = 64;

    // Truncated since the last read: shorter than what was read, or its first bytes are no longer
    // those read there (or the zeros of the hole punched over them).
    bool rewritten() const
    {
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && st.st_size < m_offset)
            return true;
        if (m_start.isEmpty())
            return false;
        char first[startBytes];
        const ssize_t n = ::pread(m_fd, first, size_t(m_start.size()), 0);
        return n != m_start.size() || std::memcmp(first, m_start.constData(), size_t(n)) != 0;
    }

    int m_fd;
    BoundedCapture &m_capture;
    off_t m_offset = 0;
    off_t m_freed = 0;
    QByteArray m_start; // the first bytes read, to notice a rewrite
};

} // namespace

int ChildProcess::memoryFile(const QByteArray &content, bool sealed, QString *error)
{
    // Anonymous memory: no folder to find or fill (a missing TMPDIR, a full /tmp).
    const int fd = ::memfd_create("corvenmoor", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("memfd_create: ") + errnoText(errno);
        return -1;
    }
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = QStringLiteral("memfd write: ") + errnoText(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return -1;
        }
        written += n;
    }
    if (sealed && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        if (error)
            *error = QStringLiteral("memfd seal: ") + errnoText(errno);
        ::close(fd);
        return -1;
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

ChildProcess::Outcome ChildProcess::run(const Options &options)
{
    Outcome outcome;
    outcome.status = Outcome::Status::LaunchFailed;

    const QByteArray program = NativePath::encode(options.program);
    if (program.isEmpty()) {
        outcome.launchError = QStringLiteral("No program to start");
        return outcome;
    }

    std::vector<QByteArray> argumentStore;
    argumentStore.reserve(options.arguments.size() + 1);
    argumentStore.push_back(program);
    for (const QString &argument : options.arguments)
        argumentStore.push_back(NativePath::encode(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : argumentStore)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Pipes: [0] is read here, [1] is the child's. Detached: a memory file for each stream, with
    // a descriptor of our own for reading.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (options.detached) {
        outPipe[1] = memoryFile({}, false, &outcome.launchError);
        if (outPipe[1] >= 0)
            errPipe[1] = memoryFile({}, false, &outcome.launchError);
        if (errPipe[1] < 0) {
            closeFd(outPipe[1]);
            return outcome;
        }
        // Every process of the run writes at the end: a hook that opens the file anew (`echo why
        // > /dev/stderr`, which truncates it) would otherwise have its words overwritten by git's
        // next line, written where git's own offset had got to, with zero bytes between.
        for (int fd : {outPipe[1], errPipe[1]})
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
        outPipe[0] = ::fcntl(outPipe[1], F_DUPFD_CLOEXEC, 3);
        errPipe[0] = ::fcntl(errPipe[1], F_DUPFD_CLOEXEC, 3);
    } else if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        outcome.launchError = errnoText(errno);
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        return outcome;
    }

    SpawnResources spawn;
    if (options.standardInputFd >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, options.standardInputFd, 0);
    else
        posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, errPipe[1], 2);
    // Descriptors some library opened without close-on-exec must not reach the child either.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    const QByteArray workingDirectory = NativePath::encode(options.workingDirectory);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&spawn.actions, workingDirectory.constData());

    // A session of its own: no controlling terminal to prompt on, and one group to signal.
    // Signals this process blocks or ignores must not leak into the child.
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&spawn.attributes, &emptyMask);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);

    // The environment the program was started with, with the overrides replacing its values.
    std::vector<QByteArray> environmentStore;
    {
        std::lock_guard<std::mutex> lock(environmentMutex);
        for (const QByteArray &variable : StartupEnvironment::entries()) {
            const qsizetype equals = variable.indexOf('=');
            const QByteArray name = equals < 0 ? variable : variable.left(equals);
            bool overridden = options.environmentRemovals.contains(name);
            for (const auto &override : options.environmentOverrides) {
                if (override.first == name) {
                    overridden = true;
                    break;
                }
            }
            if (!overridden)
                environmentStore.push_back(variable);
        }
    }
    for (const auto &override : options.environmentOverrides)
        environmentStore.push_back(override.first + '=' + override.second);
    std::vector<char *> envp;
    for (QByteArray &variable : environmentStore)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Spawns overlap with no lock between runs: both pipes are close-on-exec from pipe2 on,
    // dup2 clears the flag only on the child's own 0-2, and the child closes everything above 2,
    // so no child can keep another run's pipe open. The terminator's lock only orders this
    // launch against a terminate() of the same run.
    const std::shared_ptr<Terminator> terminator =
        options.terminator ? options.terminator : std::make_shared<Terminator>();
    pid_t pid = -1;
    int spawnError = 0;
    {
        std::lock_guard<std::mutex> lock(terminator->m_mutex);
        if (terminator->m_requested) {
            for (int *fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]})
                closeFd(*fd);
            outcome.status = Outcome::Status::Signalled;
            outcome.exitCode = SIGTERM;
            return outcome;
        }
        spawnError = program.contains('/')
            ? ::posix_spawn(&pid, program.constData(), &spawn.actions, &spawn.attributes, argv.data(), envp.data())
            : ::posix_spawnp(&pid, program.constData(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
        if (spawnError == 0)
            terminator->m_pid = pid;
    }
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    if (spawnError != 0) {
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        outcome.launchError = options.program + QStringLiteral(": ") + errnoText(spawnError);
        return outcome;
    }

    int pidFd = openPidFd(pid);
    BoundedCapture captures[2] = {
        BoundedCapture(options.wholeStandardOutput ? -1 : options.keepHeadBytes, options.keepTailBytes),
        BoundedCapture(options.keepHeadBytes, options.keepTailBytes)};
    const auto keep = [&](Outcome &kept) {
        kept.standardOutput = captures[0].bytes();
        kept.standardOutputLeftOut = captures[0].leftOut();
        kept.standardError = captures[1].bytes();
        kept.standardErrorLeftOut = captures[1].leftOut();
    };
    if (options.detached) {
        MemoryFileReader readers[2] = {MemoryFileReader(outPipe[0], captures[0]), MemoryFileReader(errPipe[0], captures[1])};
        // Waits up to `ms` (no limit when negative) for the child to end, reading its output as
        // it comes: at once again while it floods, every few milliseconds otherwise.
        const auto waitReading = [&](int, int ms) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
            for (;;) {
                const qsizetype read = readers[0].drain() + readers[1].drain();
                long long slice = read >= 256 * 1024 ? 0 : 20;
                if (ms >= 0) {
                    const long long left =
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                    if (left <= 0)
                        return terminator->waitForExit(pidFd, 0);
                    slice = std::min(slice, left);
                }
                if (terminator->waitForExit(pidFd, static_cast<int>(slice)))
                    return true;
            }
        };
        bool ended = waitReading(pidFd, options.timeoutMs > 0 ? options.timeoutMs : -1);
        bool endedAtLimit = false;
        if (!ended && options.atLimit == Options::AtLimit::End) {
            terminator->signalGroup(SIGTERM);
            if (!waitReading(pidFd, options.killGraceMs)) {
                terminator->signalGroup(SIGKILL);
                waitReading(pidFd, -1);
            }
            endedAtLimit = true;
        } else if (!ended) {
            watchUntilEnded(pid, pidFd, options.silentRunMs, waitReading);
        }
        closeFd(pidFd);
        readers[0].drain();
        readers[1].drain();
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        keep(outcome);
        int waitStatus = 0;
        bool statusKnown = false;
        {
            std::lock_guard<std::mutex> lock(terminator->m_mutex);
            waitStatus = terminator->m_status;
            statusKnown = terminator->m_statusKnown;
        }
        setEnding(outcome, statusKnown, waitStatus);
        // A child that finished its work as the signal came has done it all.
        if (endedAtLimit && !outcome.succeeded()) {
            outcome.status = Outcome::Status::TimedOut;
            outcome.exitCode = -1;
        }
        return outcome;
    }
    int readFds[2] = {outPipe[0], errPipe[0]};

    const auto start = Clock::now();
    const bool hasDeadline = options.timeoutMs > 0;
    const auto deadline = start + std::chrono::milliseconds(options.timeoutMs);
    bool exited = false;
    bool statusKnown = false;
    int waitStatus = 0;
    Clock::time_point graceEnd;
    bool timedOut = false;
    std::vector<char> buffer(64 * 1024);

    for (;;) {
        if (exited && readFds[0] < 0 && readFds[1] < 0)
            break;
        const auto now = Clock::now();
        if (hasDeadline && now >= deadline) {
            timedOut = true;
            break;
        }
        // Something the child left behind may hold a pipe open for good; what the child
        // itself wrote is already in the pipe, so stop waiting after a short grace.
        if (exited && now >= graceEnd)
            break;

        long long waitMs = LLONG_MAX;
        if (hasDeadline)
            waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (exited)
            waitMs = std::min<long long>(
                waitMs, std::chrono::duration_cast<std::chrono::milliseconds>(graceEnd - now).count() + 1);
        if (!exited && pidFd < 0)
            waitMs = std::min<long long>(waitMs, 20); // no pidfd: look for the exit regularly

        pollfd fds[3];
        int count = 0;
        int fdIndex[3] = {-1, -1, -1};
        for (int i = 0; i < 2; ++i) {
            if (readFds[i] >= 0) {
                fds[count] = {readFds[i], POLLIN, 0};
                fdIndex[count++] = i;
            }
        }
        int pidSlot = -1;
        if (!exited && pidFd >= 0) {
            pidSlot = count;
            fds[count++] = {pidFd, POLLIN, 0};
        }
        const int timeout = waitMs == LLONG_MAX ? -1 : static_cast<int>(std::min<long long>(waitMs, INT_MAX));
        const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break; // cannot happen with valid descriptors; never spin
        }

        for (int slot = 0; slot < count; ++slot) {
            if (slot == pidSlot || fds[slot].revents == 0)
                continue;
            const int i = fdIndex[slot];
            const ssize_t n = ::read(readFds[i], buffer.data(), buffer.size());
            if (n > 0) {
                if (options.output)
                    options.output(i + 1, QByteArrayView(buffer.data(), n));
                else
                    captures[i].append(QByteArrayView(buffer.data(), n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                closeFd(readFds[i]); // end of file; a read error counts as no more output
            }
        }

        const bool pidReady = pidSlot >= 0 && (fds[pidSlot].revents != 0);
        if (!exited && (pidReady || pidFd < 0)) {
            if (terminator->tryReap(waitStatus, statusKnown)) {
                exited = true;
                graceEnd = Clock::now() + std::chrono::milliseconds(std::max(0, options.pipeGraceMs));
            }
        }
    }

    closeFd(readFds[0]);
    closeFd(readFds[1]);
    keep(outcome);

    if (timedOut) {
        outcome.status = Outcome::Status::TimedOut;
        outcome.exitCode = -1;
        if (!exited) {
            terminator->signalGroup(SIGTERM);
            Terminator::reapInBackground(terminator, pidFd, options.killGraceMs);
            pidFd = -1;
        }
        closeFd(pidFd);
        return outcome;
    }
    if (!exited) {
        // The wait itself failed (it cannot with valid descriptors); still never leave the
        // child running unwatched or unreaped.
        terminator->signalGroup(SIGTERM);
        Terminator::reapInBackground(terminator, pidFd, options.killGraceMs);
        pidFd = -1;
    }
    closeFd(pidFd);

    setEnding(outcome, statusKnown, waitStatus);
    return outcome;
}
