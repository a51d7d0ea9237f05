#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The launch log: "last-launch.log" in the data folder records one run of the program, and
// "previous-launch.log" keeps the run before it, so that after a crash the user can still read
// what the crashed run wrote.
//
// Ordinary lines are formatted on the caller's thread (time included) and written in order by
// one writer thread, so no caller waits for the disk. Crash reports (an uncaught C++ exception,
// a fatal signal) are written at once on the thread that reports them.
//
//   APPLOG_INFO(QStringLiteral("Initial setup complete"));
//   → "[2024-03-05 14:07:09.123] [INFO] Initial setup complete  · (AppStartup.cpp:42 applicationDidFinishLaunching())"
class AppLogger {
public:
    enum class Level { Info, Warn, Error };

    // Where a line was logged from; APPLOG_HERE fills it in at the call site.
    struct SourceLocation {
        const char *file = "";     // the source file's path; the line names only its last component
        int line = 0;
        const char *function = ""; // the bare function name (`__func__`); the line adds "()"
    };

    using Clock = std::chrono::system_clock;

    // The process-wide log in DataFolder, created on first use and never destroyed.
    static AppLogger &shared();

    // A log in the given folder (created with its parents; a failure is ignored). Nothing is
    // written until startNewLaunch() has opened the file.
    explicit AppLogger(const QString &folder);
    // Drains the queue, then stops the writer and closes the file (the shared log never runs this).
    ~AppLogger();
    AppLogger(const AppLogger &) = delete;
    AppLogger &operator=(const AppLogger &) = delete;

    QString logPath() const { return m_logPath; }      // <folder>/last-launch.log
    QString prevLogPath() const { return m_prevLogPath; } // <folder>/previous-launch.log
    QUrl logURL() const { return QUrl::fromLocalFile(m_logPath); }
    QUrl prevLogURL() const { return QUrl::fromLocalFile(m_prevLogPath); }

    // Once per process, before any other line: moves last-launch.log to previous-launch.log
    // (the older previous file is dropped), opens a new empty last-launch.log, queues the eight
    // header lines and installs the crash handlers (uncaught exception, SIGSEGV, SIGABRT, SIGILL,
    // SIGBUS, SIGFPE, SIGTRAP), which then append to this log's path.
    void startNewLaunch();

    // Formats an ordinary line and queues it. Never fails and never blocks on the disk.
    void log(Level level, const QString &message, SourceLocation where);
    // Queues a finished line (it already ends with its line feed). Callers that build their own
    // lines use formatLine() for them. A line that is not valid Unicode is dropped.
    void appendLine(const QString &line);
    // Writes "[time] [FATAL] message\n" before returning, on the calling thread.
    void writeFatalSync(const QString &message);

    // Waits until every line queued so far is written, at most `timeoutMs`; true when drained.
    bool flush(int timeoutMs = 1000);

    // "[" time "] [" LEVEL "] " message "  · (" file ":" line " " function "())" "\n".
    static QString formatLine(Level level, const QString &message, SourceLocation where,
                              Clock::time_point when = Clock::now());
    // "yyyy-MM-dd HH:mm:ss.SSS" in the local time zone, independent of the user's locale.
    static QString formatTime(Clock::time_point when);
    static QString levelText(Level level);

    // Tests: makes the open file handle fail its writes, as a full disk or a revoked handle
    // would, until repairHandleForTesting() gives it back its file, so the append-by-path retry
    // and the writes after it can be observed.
    void breakHandleForTesting();
    void repairHandleForTesting();

private:
    void writerLoop();
    void writeQueued(const QByteArray &bytes);
    void installCrashHandlers();

    QString m_folder;
    QString m_logPath;
    QString m_prevLogPath;
    std::atomic<int> m_fd{-1};
    int m_parkedFd = -1; // the real file while the handle is broken for a test

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<QByteArray> m_queue;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer;
};

#define APPLOG_HERE (::AppLogger::SourceLocation{__FILE__, __LINE__, __func__})
#define APPLOG_INFO(message) ::AppLogger::shared().log(::AppLogger::Level::Info, (message), APPLOG_HERE)
#define APPLOG_WARN(message) ::AppLogger::shared().log(::AppLogger::Level::Warn, (message), APPLOG_HERE)
#define APPLOG_ERROR(message) ::AppLogger::shared().log(::AppLogger::Level::Error, (message), APPLOG_HERE)
