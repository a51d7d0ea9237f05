#include "platform/Pty.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// Everything the child needs, prepared before the fork: after it only async-signal-safe
// calls are allowed.
struct ExecPlan {
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    std::vector<char *> envp;
    QByteArray program;
    QByteArray folder;
    QByteArray cannotEnter;
    QByteArray cannotRun;
};

char *keep(std::vector<QByteArray> &storage, const QByteArray &bytes)
{
    storage.push_back(bytes);
    return storage.back().data();
}

void writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

void reapDetached(pid_t pid, int pidFd, bool alreadySignalled, int killGraceMs)
{
    std::thread([pid, pidFd, alreadySignalled, killGraceMs] {
        if (!alreadySignalled)
            ::kill(-pid, SIGTERM);
        bool exited = false;
        if (pidFd >= 0) {
            pollfd p{pidFd, POLLIN, 0};
            exited = ::poll(&p, 1, killGraceMs) > 0;
        } else {
            for (int waited = 0; waited < killGraceMs && !exited; waited += 20) {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid)
                    exited = true; // reaped already
                else
                    ::usleep(20000);
            }
            if (exited) {
                return;
            }
        }
        if (!exited)
            ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (pidFd >= 0)
            ::close(pidFd);
    }).detach();
}

} // namespace

Pty::Pty(QObject *parent) : QObject(parent) {}

Pty::~Pty()
{
    closeMaster();
    if (m_pid > 0 && !m_reaped) {
        tryReap();
        if (!m_reaped) {
            delete m_exitNotifier;
            m_exitNotifier = nullptr;
            reapDetached(m_pid, m_pidFd, m_ending, 1500);
            m_pidFd = -1;
        }
    }
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

bool Pty::start(const Options &options)
{
    if (m_pid != 0)
        return false;

    ExecPlan plan;
    plan.program = QFile::encodeName(options.program);
    plan.folder = QFile::encodeName(options.workingDirectory);
    plan.cannotEnter = "Cannot enter folder " + plan.folder + "\r\n";
    plan.cannotRun = "Cannot run " + plan.program + "\r\n";
    plan.storage.reserve(size_t(options.arguments.size() + options.environment.size() + 2));
    plan.argv.push_back(keep(plan.storage, plan.program));
    for (const QString &arg : options.arguments)
        plan.argv.push_back(keep(plan.storage, arg.toLocal8Bit()));
    plan.argv.push_back(nullptr);
    for (const QString &entry : options.environment)
        plan.envp.push_back(keep(plan.storage, entry.toLocal8Bit()));
    plan.envp.push_back(nullptr);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(qMax(1, options.rows));
    size.ws_col = static_cast<unsigned short>(qMax(1, options.columns));

    // The master is close-on-exec from its birth and the slave is only ever opened in the
    // child: a program that another thread starts meanwhile (git, say) inherits neither, so it
    // can never hold the session open after the shell has gone.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    char slaveName[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        ::close(master);
        return false;
    }
    ::ioctl(master, TIOCSWINSZ, &size);

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(master);
        return false;
    }
    if (pid == 0) {
        // The child: a new session whose controlling terminal is the slave.
        ::setsid();
        const int slave = ::open(slaveName, O_RDWR);
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0)
            ::_exit(127);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        if (slave > STDERR_FILENO)
            ::close(slave);
        // Default signal handling and an empty mask, as a fresh login would have.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef SYS_close_range
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
#endif
        if (!plan.folder.isEmpty() && ::chdir(plan.folder.constData()) != 0) {
            writeAll(STDERR_FILENO, plan.cannotEnter);
            ::_exit(127);
        }
        ::execvpe(plan.program.constData(), plan.argv.data(), plan.envp.data());
        writeAll(STDERR_FILENO, plan.cannotRun);
        ::_exit(127);
    }

    m_pid = pid;
    m_master = master;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_readNotifier = new QSocketNotifier(qintptr(m_master), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &Pty::readAvailable);
    watchExit();
    return true;
}

void Pty::watchExit()
{
    m_pidFd = openPidFd(m_pid);
    if (m_pidFd >= 0) {
        ::fcntl(m_pidFd, F_SETFD, FD_CLOEXEC);
        m_exitNotifier = new QSocketNotifier(qintptr(m_pidFd), QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &Pty::tryReap);
        return;
    }
    // Without process descriptors: look now and then.
    auto *poll = new QTimer(this);
    poll->setInterval(100);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        tryReap();
        if (m_reaped)
            poll->deleteLater();
    });
    poll->start();
}

void Pty::readAvailable()
{
    char buffer[16384];
    // A program that writes without pause (`yes`) must not keep the event loop here: after a
    // bounded amount the rest waits for the next turn, so keys such as Ctrl+C still get through.
    qsizetype budget = 256 * 1024;
    while (budget > 0) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            budget -= n;
            Q_EMIT received(QByteArray(buffer, n));
            if (m_master < 0) // a receiver ended us
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO: every slave descriptor is closed, the session is over.
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        return;
    }
}

void Pty::write(const QByteArray &bytes)
{
    if (m_master < 0 || bytes.isEmpty())
        return;
    m_pendingWrite += bytes;
    auto flush = [this] {
        while (!m_pendingWrite.isEmpty() && m_master >= 0) {
            const ssize_t n = ::write(m_master, m_pendingWrite.constData(), size_t(m_pendingWrite.size()));
            if (n > 0) {
                m_pendingWrite.remove(0, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            m_pendingWrite.clear(); // the session is gone
        }
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(!m_pendingWrite.isEmpty());
    };
    if (!m_writeNotifier) {
        // A full pty buffer (a large paste while the shell is busy) waits for room instead
        // of blocking the main thread.
        m_writeNotifier = new QSocketNotifier(qintptr(m_master), QSocketNotifier::Write, this);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, flush);
    }
    flush();
}

void Pty::resize(int rows, int columns)
{
    if (m_master < 0)
        return;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(qMax(1, rows));
    size.ws_col = static_cast<unsigned short>(qMax(1, columns));
    ::ioctl(m_master, TIOCSWINSZ, &size);
}

void Pty::signalGroup(int signal)
{
    // The leader is unreaped, so its pid (and with it the group id) cannot have been reused.
    if (m_pid > 0 && !m_reaped)
        ::kill(-m_pid, signal);
}

void Pty::end(int killGraceMs)
{
    if (m_ending || m_pid <= 0) {
        closeMaster();
        return;
    }
    m_ending = true;
    signalGroup(SIGTERM);
    closeMaster();
    if (m_reaped)
        return;
    QTimer::singleShot(killGraceMs, this, [this] {
        tryReap();
        signalGroup(SIGKILL);
    });
}

void Pty::closeMaster()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    m_pendingWrite.clear();
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

void Pty::tryReap()
{
    if (m_pid <= 0 || m_reaped)
        return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return;
    m_reaped = true;
    m_waitStatus = r == m_pid ? status : -1;
    if (m_exitNotifier) {
        // This may run inside the notifier's own signal: it goes later, and its descriptor
        // with it.
        m_exitNotifier->setEnabled(false);
        const int fd = m_pidFd;
        connect(m_exitNotifier, &QObject::destroyed, [fd] { ::close(fd); });
        m_exitNotifier->deleteLater();
        m_exitNotifier = nullptr;
        m_pidFd = -1;
    } else if (m_pidFd >= 0) {
        ::close(m_pidFd);
        m_pidFd = -1;
    }
    // Output still buffered in the pty is read before the end is announced.
    if (m_master >= 0)
        readAvailable();
    Q_EMIT finished(m_waitStatus);
}
