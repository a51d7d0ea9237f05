#include "platform/AppLogger.h"

#include "common/DataFolder.h"
#include "common/PosixIo.h"
#include "common/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>
#include <QSysInfo>

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>

namespace {

// State the crash handlers read. The signal handler may only use what is prepared here, so
// the log's path is copied once, at start, into a plain buffer.
char s_crashPath[4096];
std::atomic<AppLogger *> s_crashLogger{nullptr};
// A signal raised by a stack overflow needs a stack of its own to run on.
alignas(16) char s_alternateStack[64 * 1024];

const int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGILL, SIGBUS, SIGFPE, SIGTRAP};

// The fallback when the handle fails: append through the path (never creating the file).
void appendByPath(const QString &path, const char *data, size_t size, bool syncToDisk)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    const int fd = ::open(encodedPath.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    PosixIo::writeAll(fd, data, size);
    if (syncToDisk)
        ::fsync(fd);
    ::close(fd);
}

void handleFatalSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (s_crashPath[0] != '\0') {
        const int fd = ::open(s_crashPath, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            static const char prefix[] = "\n[FATAL] Caught signal ";
            char text[sizeof prefix + 16];
            size_t length = 0;
            for (const char *p = prefix; *p != '\0'; ++p)
                text[length++] = *p;
            char digits[12];
            int count = 0;
            unsigned value = signalNumber < 0 ? 0u : unsigned(signalNumber);
            do {
                digits[count++] = char('0' + value % 10);
                value /= 10;
            } while (value != 0 && count < int(sizeof digits));
            while (count > 0)
                text[length++] = digits[--count];
            text[length++] = '\n';
            PosixIo::writeAll(fd, text, length);
            ::close(fd);
        }
    }
    // End the process by the same signal, as it would have ended without us. The signal stays
    // blocked while this handler runs, so it is delivered with the default action on return.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    ::raise(signalNumber);
    errno = savedErrno;
}

QString demangled(const char *mangled)
{
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && name ? name : mangled);
    std::free(name);
    return result;
}

[[noreturn]] void handleUncaughtException()
{
    AppLogger *logger = s_crashLogger.load();
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (logger && type) {
        QString reason = QStringLiteral("nil");
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &error) {
            reason = TextUtil::fromUtf8Lossy(QByteArray(error.what()));
        } catch (...) {
        }

        // C++ keeps no stack of the throw; this is the stack at the point the exception ended
        // the program, which still names the thread and the frames it escaped from.
        void *frames[128];
        const int frameCount = ::backtrace(frames, 128);
        QStringList symbols;
        if (char **names = ::backtrace_symbols(frames, frameCount)) {
            for (int i = 0; i < frameCount; ++i)
                symbols << QString::fromLocal8Bit(names[i]);
            std::free(names);
        }

        logger->writeFatalSync(QStringLiteral("Uncaught NSException: ") + demangled(type->name())
                               + QStringLiteral("\n  reason: ") + reason
                               + QStringLiteral("\n  userInfo: {}")
                               + QStringLiteral("\n  stack:\n  ") + symbols.join(QStringLiteral("\n  ")));
    }
    std::abort();
}

QString commandLine()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList arguments;
    for (const QByteArray &argument : bytes.split('\0'))
        arguments << TextUtil::fromUtf8Lossy(argument);
    return arguments.join(QLatin1Char(' '));
}

} // namespace

AppLogger &AppLogger::shared()
{
    // Never destroyed: lines may still be logged while static objects are torn down at exit.
    static AppLogger *const instance = new AppLogger(DataFolder::path());
    return *instance;
}

AppLogger::AppLogger(const QString &folder)
    : m_folder(folder),
      m_logPath(folder + QStringLiteral("/last-launch.log")),
      m_prevLogPath(folder + QStringLiteral("/previous-launch.log"))
{
    QDir().mkpath(folder);
    m_writer = std::thread([this] { writerLoop(); });
    // Thread names are limited to 15 bytes; "mirrow-dale.logger" is shortened.
    pthread_setname_np(m_writer.native_handle(), "mirrow-dale.log");
}

AppLogger::~AppLogger()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
    AppLogger *self = this;
    s_crashLogger.compare_exchange_strong(self, nullptr);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    if (m_parkedFd >= 0)
        ::close(m_parkedFd);
}

void AppLogger::startNewLaunch()
{
    const QByteArray logPath = QFile::encodeName(m_logPath);
    const QByteArray prevLogPath = QFile::encodeName(m_prevLogPath);
    // Both fail on a first launch, when there is nothing to rotate.
    ::unlink(prevLogPath.constData());
    ::rename(logPath.constData(), prevLogPath.constData());

    // Appending, so a line that the retry path appended by name is never overwritten by the
    // next write through this handle.
    const int fd = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    const int previous = m_fd.exchange(fd);
    if (previous >= 0)
        ::close(previous);

    const QString rule(64, QLatin1Char('='));
    log(Level::Info, rule, APPLOG_HERE);
    log(Level::Info, QStringLiteral("Corvenmoor Native \u2014 launch"), APPLOG_HERE);
    log(Level::Info, QStringLiteral("Pid: ") + QString::number(::getpid()), APPLOG_HERE);
    log(Level::Info, QStringLiteral("Args: ") + commandLine(), APPLOG_HERE);
    log(Level::Info,
        QStringLiteral("OS: ") + QSysInfo::prettyProductName() + QStringLiteral(", kernel ")
            + QSysInfo::kernelVersion(),
        APPLOG_HERE);
    log(Level::Info, QStringLiteral("Locale: ") + QLocale::system().name(), APPLOG_HERE);
    log(Level::Info, QStringLiteral("CWD: ") + QDir::currentPath(), APPLOG_HERE);
    log(Level::Info, rule, APPLOG_HERE);

    installCrashHandlers();
}

void AppLogger::installCrashHandlers()
{
    const QByteArray path = QFile::encodeName(m_logPath);
    // A path that does not fit is left empty: the signal handler then writes nothing rather
    // than to a truncated, wrong path.
    if (size_t(path.size()) < sizeof s_crashPath) {
        std::memcpy(s_crashPath, path.constData(), size_t(path.size()));
        s_crashPath[path.size()] = '\0';
    } else {
        s_crashPath[0] = '\0';
    }
    s_crashLogger.store(this);
    std::set_terminate(handleUncaughtException);

    stack_t alternate {};
    alternate.ss_sp = s_alternateStack;
    alternate.ss_size = sizeof s_alternateStack;
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_handler = handleFatalSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFatalSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

void AppLogger::log(Level level, const QString &message, SourceLocation where)
{
    appendLine(formatLine(level, message, where));
}

void AppLogger::appendLine(const QString &line)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    QByteArray bytes = encoder.encode(line);
    if (encoder.hasError())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(bytes));
    }
    m_wake.notify_one();
}

void AppLogger::writeFatalSync(const QString &message)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray bytes = encoder.encode(QLatin1Char('[') + formatTime(Clock::now())
                                            + QStringLiteral("] [FATAL] ") + message + QLatin1Char('\n'));
    if (encoder.hasError())
        return;
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    const size_t written = PosixIo::writeAll(fd, bytes.constData(), size_t(bytes.size()));
    if (written < size_t(bytes.size())) {
        appendByPath(m_logPath, bytes.constData() + written, size_t(bytes.size()) - written, true);
        return;
    }
    // The line is in the file; a failed sync is not retried by writing it a second time.
    ::fsync(fd);
}

bool AppLogger::flush(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_queue.empty() && !m_writing; });
}

void AppLogger::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            if (m_stopping)
                return;
            continue;
        }
        const QByteArray bytes = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        lock.unlock();
        writeQueued(bytes);
        lock.lock();
        m_writing = false;
        if (m_queue.empty())
            m_drained.notify_all();
    }
}

void AppLogger::writeQueued(const QByteArray &bytes)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    const size_t written = PosixIo::writeAll(fd, bytes.constData(), size_t(bytes.size()));
    // Only what the handle did not take is appended, so a partial write leaves no duplicate.
    if (written < size_t(bytes.size()))
        appendByPath(m_logPath, bytes.constData() + written, size_t(bytes.size()) - written, false);
}

QString AppLogger::formatLine(Level level, const QString &message, SourceLocation where,
                              Clock::time_point when)
{
    return QLatin1Char('[') + formatTime(when) + QStringLiteral("] [") + levelText(level)
           + QStringLiteral("] ") + message + QStringLiteral("  \u00B7 (")
           + TextUtil::lastPathComponent(QString::fromUtf8(where.file)) + QLatin1Char(':')
           + QString::number(where.line) + QLatin1Char(' ') + QString::fromUtf8(where.function)
           + QStringLiteral("())\n");
}

QString AppLogger::formatTime(Clock::time_point when)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch());
    auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const int millis = int((sinceEpoch - seconds).count());
    const std::time_t time = std::time_t(seconds.count());
    std::tm local {};
    ::localtime_r(&time, &local);
    char text[48];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", millis);
    return QString::fromLatin1(text);
}

QString AppLogger::levelText(Level level)
{
    switch (level) {
    case Level::Info:
        return QStringLiteral("INFO");
    case Level::Warn:
        return QStringLiteral("WARN");
    case Level::Error:
        return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

void AppLogger::breakHandleForTesting()
{
    const int fd = m_fd.load();
    if (fd < 0 || m_parkedFd >= 0)
        return;
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (readOnly < 0)
        return;
    m_parkedFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    ::dup3(readOnly, fd, O_CLOEXEC);
    ::close(readOnly);
}

void AppLogger::repairHandleForTesting()
{
    const int fd = m_fd.load();
    if (fd < 0 || m_parkedFd < 0)
        return;
    ::dup3(m_parkedFd, fd, O_CLOEXEC);
    ::close(m_parkedFd);
    m_parkedFd = -1;
}
