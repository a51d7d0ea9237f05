#include "platform/Pty.h"

#include "common/NativePath.h"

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

// The line discipline as xterm leaves it for its shell: canonical input in UTF-8 (so that the
// kernel's own line editing erases a whole character), DEL erases, ^C, ^\ and ^Z signal, ^S and ^Q
// stop and start output, CR becomes NL on input and NL becomes CR NL on output, echo with
// control characters shown as ^X. The kernel's defaults differ in IUTF8 at least.
void setTerminalModes(int fd)
{
    termios modes{};
    if (::tcgetattr(fd, &modes) != 0)
        return;
    modes.c_iflag = ICRNL | IXON | IUTF8;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_cflag = (modes.c_cflag & ~(CSIZE | PARENB | CSTOPB | HUPCL)) | CS8 | CREAD;
    modes.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    modes.c_cc[VINTR] = 0x03;
    modes.c_cc[VQUIT] = 0x1c;
    modes.c_cc[VERASE] = 0x7f;
    modes.c_cc[VKILL] = 0x15;
    modes.c_cc[VEOF] = 0x04;
    modes.c_cc[VEOL] = _POSIX_VDISABLE;
    modes.c_cc[VEOL2] = _POSIX_VDISABLE;
    modes.c_cc[VSTART] = 0x11;
    modes.c_cc[VSTOP] = 0x13;
    modes.c_cc[VSUSP] = 0x1a;
    modes.c_cc[VREPRINT] = 0x12;
    modes.c_cc[VWERASE] = 0x17;
    modes.c_cc[VLNEXT] = 0x16;
    modes.c_cc[VDISCARD] = 0x0f;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    ::cfsetispeed(&modes, B38400);
    ::cfsetospeed(&modes, B38400);
    ::tcsetattr(fd, TCSANOW, &modes);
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
        // Reaped here without finished(): receivers may be going away with us (a member that
        // owns this object, a widget already past its own destructor), and no one can act on
        // the end of a session that is being thrown away.
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        // The notifier goes before its descriptor is closed or handed on.
        delete m_exitNotifier;
        m_exitNotifier = nullptr;
        if (r == 0) {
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
    // A folder offered from a repository list may have a name that is not UTF-8: its text
    // carries those bytes as escapes, which become the bytes again here.
    plan.program = NativePath::encode(options.program);
    plan.folder = NativePath::encode(options.workingDirectory);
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
    setTerminalModes(master);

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
    startReader();
    watchExit();
    return true;
}

namespace {
// Output waiting for the receiver beyond this makes the reader pause, so a program that writes
// without end fills the pty (and is held up by it) instead of our memory.
constexpr qsizetype queueLimit = 1024 * 1024;
// What the receiver gets per turn of the event loop: keys such as Ctrl+C still get through
// while a program pours output.
constexpr qsizetype deliveryBudget = 256 * 1024;
} // namespace

void Pty::startReader()
{
    if (m_master < 0 || m_hungUp || m_reader.joinable())
        return;
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wake[0] = m_wake[1] = -1;
        return;
    }
    m_stopping = false;
    m_reader = std::thread([this] { readerLoop(); });
}

void Pty::stopReader()
{
    if (!m_reader.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_room.notify_all();
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    m_reader.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

void Pty::readerLoop()
{
    char buffer[65536];
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_stopping || m_queue.size() < queueLimit; });
            if (m_stopping)
                return;
        }
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0 && !m_childReaped) {
            // The pty reads as hung up while no slave is open, also in the moment before the
            // child has opened its own; the end of the session is decided once the child has
            // been reaped. Until then, look again shortly.
            pollfd wake{m_wake[0], POLLIN, 0};
            if (::poll(&wake, 1, 10) > 0)
                return;
            continue;
        }
        std::lock_guard lock(m_mutex);
        if (n > 0)
            m_queue.append(buffer, n);
        else
            m_hungUp = true; // EIO: every slave descriptor is closed, the session is over
        if (!m_deliveryPosted) {
            m_deliveryPosted = true;
            QMetaObject::invokeMethod(this, &Pty::deliver, Qt::QueuedConnection);
        }
        if (m_hungUp)
            return;
    }
}

void Pty::deliver()
{
    QByteArray piece;
    {
        std::lock_guard lock(m_mutex);
        m_deliveryPosted = false;
        if (m_queue.size() <= deliveryBudget) {
            piece.swap(m_queue);
        } else {
            piece = m_queue.left(deliveryBudget);
            m_queue.remove(0, deliveryBudget);
            m_deliveryPosted = true;
            QMetaObject::invokeMethod(this, &Pty::deliver, Qt::QueuedConnection);
        }
    }
    m_room.notify_all();
    if (!piece.isEmpty())
        Q_EMIT received(piece);
}

void Pty::readRest()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            std::lock_guard lock(m_mutex);
            m_queue.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            m_hungUp = true;
        return;
    }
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
    stopReader();
    {
        // What an ended session still had to say is not handed on.
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }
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
    m_childReaped = true;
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
    // Output still buffered in the pty is handed on before the end is announced. A program the
    // child left behind may still write: the reader goes on for it.
    if (m_master >= 0) {
        stopReader();
        readRest();
        QByteArray rest;
        {
            std::lock_guard lock(m_mutex);
            rest.swap(m_queue);
        }
        if (!rest.isEmpty())
            Q_EMIT received(rest);
        if (m_master >= 0) // a receiver may have ended us
            startReader();
    }
    Q_EMIT finished(m_waitStatus);
}
