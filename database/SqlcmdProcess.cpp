#include "database/SqlcmdProcess.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// After the time-out's SIGTERM, how long the group gets before SIGKILL.
constexpr auto kKillGrace = std::chrono::seconds(2);

void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

} // namespace

void SqlcmdProcess::signalGroup(int signal)
{
    // Only while the tool is known to be unreaped, so the group id is still its own.
    if (m_state == State::running) {
        ::kill(-m_pid, signal);
        ::kill(m_pid, signal);
    }
}

void SqlcmdProcess::terminate()
{
    std::lock_guard lock(m_mutex);
    m_terminateRequested = true;
    signalGroup(SIGTERM);
}

bool SqlcmdProcess::terminateRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_terminateRequested;
}

SqlcmdProcess::Outcome SqlcmdProcess::run(const QString &program, const QStringList &arguments,
                                          const QList<QPair<QByteArray, QByteArray>> &environmentOverrides,
                                          int timeoutMs)
{
    Outcome outcome;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        outcome.launchError = QString::fromLocal8Bit(std::strerror(errno));
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        return outcome;
    }

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> argStorage{path};
    for (const QString &a : arguments)
        argStorage.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStorage;
    for (char **e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        bool overridden = false;
        for (const auto &[key, value] : environmentOverrides)
            overridden = overridden || key == name;
        if (!overridden)
            envStorage.push_back(entry);
    }
    for (const auto &[key, value] : environmentOverrides)
        envStorage.push_back(key + '=' + value);
    std::vector<char *> envp;
    for (QByteArray &e : envStorage)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Only our own pipes reach the tool, whatever another part of the program left open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A session of its own is also a process group of its own (signalled as a whole), and it
    // leaves the tool no controlling terminal on which to prompt for a password and hang.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    int spawnError = 0;
    bool cancelledBeforeLaunch = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_terminateRequested) {
            cancelledBeforeLaunch = true;
        } else {
            pid_t pid = -1;
            spawnError = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
            if (spawnError == 0) {
                m_pid = pid;
                m_state = State::running;
            }
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);

    if (cancelledBeforeLaunch || spawnError != 0) {
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        if (cancelledBeforeLaunch) {
            outcome.status = Outcome::Status::signalled;
            outcome.code = SIGTERM;
        } else {
            outcome.launchError = QString::fromLocal8Bit(std::strerror(spawnError));
        }
        return outcome;
    }

    const auto start = Clock::now();
    auto deadline = timeoutMs > 0 ? start + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
    bool killed = false;
    auto onDeadline = [&] {
        std::lock_guard lock(m_mutex);
        if (!outcome.timedOut) {
            outcome.timedOut = true;
            signalGroup(SIGTERM);
            deadline = Clock::now() + kKillGrace;
        } else if (!killed) {
            killed = true;
            signalGroup(SIGKILL);
            deadline = Clock::time_point::max();
        }
    };

    int fds[2] = {outPipe[0], errPipe[0]};
    QByteArray *buffers[2] = {&outcome.standardOutput, &outcome.standardError};
    char chunk[65536];
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd p[2];
        nfds_t n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        }
        const int wait = deadline == Clock::time_point::max() ? -1 : msUntil(deadline);
        const int ready = ::poll(p, n, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && Clock::now() >= deadline) {
            onDeadline();
            continue;
        }
        for (nfds_t k = 0; k < n && ready > 0; ++k) {
            if (p[k].revents == 0)
                continue;
            const ssize_t got = ::read(p[k].fd, chunk, sizeof chunk);
            if (got > 0)
                buffers[which[k]]->append(chunk, got);
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                closeFd(fds[which[k]]);
        }
    }
    closeFd(fds[0]);
    closeFd(fds[1]);

    // The pipes are closed; wait for the exit without reaping, then reap under the lock so a
    // concurrent terminate() never signals a reused id. The process descriptor becomes readable
    // at the exit, so the wait needs no polling while a tool that closed its output still runs.
    int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    for (;;) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT | WNOHANG);
        if (r == 0 && info.si_pid == m_pid)
            break;
        if (r < 0 && errno != EINTR)
            break;
        if (Clock::now() >= deadline)
            onDeadline();
        const int wait = deadline == Clock::time_point::max() ? -1 : msUntil(deadline);
        if (exitFd >= 0) {
            pollfd p{exitFd, POLLIN, 0};
            ::poll(&p, 1, wait);
        } else {
            ::poll(nullptr, 0, wait < 0 ? 10 : std::min(wait, 10)); // no process descriptors here
        }
    }
    closeFd(exitFd);
    int status = 0;
    {
        std::lock_guard lock(m_mutex);
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_state = State::reaped;
    }
    if (WIFSIGNALED(status)) {
        outcome.status = Outcome::Status::signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.status = Outcome::Status::exited;
        outcome.code = WEXITSTATUS(status);
    }
    return outcome;
}
