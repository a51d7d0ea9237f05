/*
 * Tests a logger that keeps one log per launch in a folder, moving the last launch's file to a
 * previous-launch file and formatting each line as local time, level, message and source location.
 * Writes go through a writer that flush() waits on. Plain tests check exact formatting, rotation,
 * header content, folders that cannot be used, ordering from many threads, retry after a broken
 * handle and the dropping of invalid text. Death tests fork a child that logs and then crashes, by
 * signal or by uncaught exception, and the parent afterwards reads what the child left in the log.
 */
#include "platform/AppLogger.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

QList<QByteArray> linesOf(const QByteArray &text)
{
    // split leaves an empty element after the final newline; removing it makes the count equal the
    // number of lines.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

AppLogger::Clock::time_point at(const char *isoUtc)
{
    // The string carries a Z suffix, so the parsed time is UTC and the epoch milliseconds do not
    // depend on the test's zone.
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODateWithMs);
    return AppLogger::Clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

// Sets the process's time zone for one test; local time is what the log shows.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone)
    {
        // tzset makes the C library re-read TZ after it changes; the destructor ends the ScopedEnv
        // before its own tzset call.
        m_env->set("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        m_env.reset();
        tzset();
    }

private:
    // Held in an optional so the destructor can end it before tzset runs; a plain member would be
    // destroyed only after the destructor body.
    std::optional<ScopedEnv> m_env{std::in_place};
};

// One header line: "[time] [INFO] <message>  · (AppLogger.cpp:<line> startNewLaunch())".
const QRegularExpression kHeaderLine(QStringLiteral(
    R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] (.*)  · \(AppLogger\.cpp:\d+ startNewLaunch\(\)\)$)"));

// Checks the eight header lines at the start of `lines` and returns their messages.
QStringList headerMessages(const QList<QByteArray> &lines)
{
    QStringList messages;
    // Stops at the list's end, so a short file gives fewer than eight messages and the caller's
    // size check reports it.
    for (int i = 0; i < 8 && i < lines.size(); ++i) {
        const QRegularExpressionMatch match = kHeaderLine.match(QString::fromUtf8(lines[i]));
        EXPECT_TRUE(match.hasMatch()) << lines[i].constData();
        messages << match.captured(1);
    }
    return messages;
}

// One simulated launch in `folder`: start, log `message`, wait for the writer, shut down.
void launchOnce(const QString &folder, const QString &message)
{
    AppLogger logger(folder);
    logger.startNewLaunch();
    logger.log(AppLogger::Level::Info, message, APPLOG_HERE);
    ASSERT_TRUE(logger.flush(5000));
}

} // namespace

TEST(AppLogger, FormatsLinesByteForByte)
{
    ScopedTimeZone zone("XST-1:30"); // UTC+1:30, no time-zone database needed
    // First case traced: 14:07:09.123 UTC plus 1:30 is 15:37:09.123 local time, the source path is
    // cut to its file name, and the function name gets () appended.
    const struct {
        AppLogger::Level level;
        QString message;
        AppLogger::SourceLocation where;
        const char *utc;
        QByteArray expected;
    } cases[] = {
        {AppLogger::Level::Info, QStringLiteral("Initial setup complete"),
         {"/src/corvenmoor/app/AppStartup.cpp", 42, "applicationDidFinishLaunching"}, "2024-03-05T14:07:09.123Z",
         "[2024-03-05 15:37:09.123] [INFO] Initial setup complete  \xC2\xB7 (AppStartup.cpp:42 "
         "applicationDidFinishLaunching())\n"},
        // Milliseconds are zero-padded and the local date rolls over past midnight.
        {AppLogger::Level::Warn, QStringLiteral("WebKit janitor: skipped"), {"Pool.cpp", 7, "sweep"},
         "2024-12-31T23:00:00.005Z",
         "[2025-01-01 00:30:00.005] [WARN] WebKit janitor: skipped  \xC2\xB7 (Pool.cpp:7 sweep())\n"},
        // A message with line feeds and non-ASCII text is written unchanged; the suffix follows its last part.
        {AppLogger::Level::Error, QStringLiteral("Conexi\u00F3n fallida\nsegunda l\u00EDnea"),
         {"a/b/Store.cpp", 1200, "save"}, "2024-07-01T06:05:04.999Z",
         "[2024-07-01 07:35:04.999] [ERROR] Conexi\xC3\xB3n fallida\nsegunda l\xC3\xADnea  \xC2\xB7 "
         "(Store.cpp:1200 save())\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppLogger::formatLine(c.level, c.message, c.where, at(c.utc)).toUtf8(), c.expected)
            << c.expected.constData();
}

TEST(AppLogger, RotatesAcrossThreeLaunches)
{
    QTemporaryDir dir;
    // A subfolder that does not exist yet, so the logger has to create it.
    const QString folder = dir.path() + QStringLiteral("/MirrowdaleNative");
    const QString last = folder + QStringLiteral("/last-launch.log");
    const QString previous = folder + QStringLiteral("/previous-launch.log");

    launchOnce(folder, QStringLiteral("first run"));
    const QByteArray first = readFileBytes(last);
    const QList<QByteArray> firstLines = linesOf(first);
    // Eight header lines plus the one logged message.
    ASSERT_EQ(firstLines.size(), 9);
    EXPECT_TRUE(firstLines[8].contains("] [INFO] first run  \xC2\xB7 (AppLoggerTest.cpp:"));
    // A first launch has nothing to rotate.
    EXPECT_FALSE(QFile::exists(previous));

    const QStringList header = headerMessages(firstLines);
    const QString rule(64, QLatin1Char('='));
    ASSERT_EQ(header.size(), 8);
    EXPECT_EQ(header[0], rule);
    EXPECT_EQ(header[1], QStringLiteral("Corvenmoor Native \u2014 launch"));
    EXPECT_EQ(header[2], QStringLiteral("Pid: %1").arg(getpid()));
    // Only the first argument is checked, as a prefix; the rest of the line depends on how the
    // test binary was run.
    EXPECT_TRUE(header[3].startsWith(QStringLiteral("Args: ") + QCoreApplication::arguments().first()))
        << header[3].toStdString();
    EXPECT_TRUE(header[4].startsWith(QStringLiteral("OS: ")) && header[4].size() > 4);
    EXPECT_EQ(header[5], QStringLiteral("Locale: ") + QLocale::system().name());
    EXPECT_EQ(header[6], QStringLiteral("CWD: ") + QDir::currentPath());
    EXPECT_EQ(header[7], rule);

    launchOnce(folder, QStringLiteral("second run"));
    const QByteArray second = readFileBytes(last);
    // Rotation moves the earlier file byte for byte; the new file holds only its own header and
    // message.
    EXPECT_EQ(readFileBytes(previous), first);
    EXPECT_EQ(headerMessages(linesOf(second)).size(), 8);
    EXPECT_FALSE(second.contains("first run"));
    EXPECT_TRUE(second.contains("second run"));

    launchOnce(folder, QStringLiteral("third run"));
    // Only one older launch is kept: after the third launch neither file holds the first run.
    EXPECT_EQ(readFileBytes(previous), second);
    EXPECT_TRUE(readFileBytes(last).contains("third run"));
}

TEST(AppLogger, AnUnopenableLogWritesNothingAndNeverFails)
{
    QTemporaryDir dir;
    // A file where the folder should be, so the folder cannot be made.
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    ASSERT_TRUE(writeFileBytes(blocker, "user data"));
    // Folders at both log paths: the old one cannot be removed, the new one not created.
    const QString occupied = dir.path() + QStringLiteral("/occupied");
    // A folder named like the log file blocks both opening it and rotating it.
    ASSERT_TRUE(QDir().mkpath(occupied + QStringLiteral("/last-launch.log")));
    ASSERT_TRUE(QDir().mkpath(occupied + QStringLiteral("/previous-launch.log/kept")));

    for (const QString &folder : {blocker + QStringLiteral("/MirrowdaleNative"), occupied}) {
        SCOPED_TRACE(folder.toStdString());
        AppLogger logger(folder);
        logger.startNewLaunch();
        logger.log(AppLogger::Level::Error, QStringLiteral("lost"), APPLOG_HERE);
        logger.writeFatalSync(QStringLiteral("also lost"));
        // flush still reports success when nothing could be written.
        EXPECT_TRUE(logger.flush(5000));
    }
    // The blocking file and the occupying folders come through untouched, and no other entry
    // appears in the occupied folder.
    EXPECT_EQ(readFileBytes(blocker), QByteArray("user data"));
    EXPECT_TRUE(QFileInfo(occupied + QStringLiteral("/last-launch.log")).isDir());
    EXPECT_TRUE(QFileInfo(occupied + QStringLiteral("/previous-launch.log/kept")).isDir());
    EXPECT_EQ(QDir(occupied).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
}

TEST(AppLogger, LinesFromManyThreadsArriveWholeAndInOrder)
{
    QTemporaryDir dir;
    AppLogger logger(dir.path());
    logger.startNewLaunch();
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread logs its own numbered sequence; lines from different threads may interleave.
        threads.emplace_back([&logger, t] {
            for (int n = 0; n < kLines; ++n)
                logger.log(AppLogger::Level::Info, QStringLiteral("thread %1 line %2").arg(t).arg(n), APPLOG_HERE);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_TRUE(logger.flush(10000));

    const QList<QByteArray> lines = linesOf(readFileBytes(logger.logPath()));
    // 8 header lines plus 8 × 400 = 3200 logged lines, 3208 in all.
    ASSERT_EQ(lines.size(), 8 + kThreads * kLines);
    const QRegularExpression line(QStringLiteral(
        R"(^\[[-0-9: .]{23}\] \[INFO\] thread (\d) line (\d+)  · \(AppLoggerTest\.cpp:\d+ operator\(\)\(\)\)$)"));
    // next[t] is the line number expected next from thread t, which checks order within each
    // thread, not across threads.
    std::vector<int> next(kThreads, 0);
    for (int i = 8; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].constData();
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[t]++) << "thread " << t;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

TEST(AppLogger, AFailedHandleWriteIsAppendedOnceAndNeverOverwritten)
{
    QTemporaryDir dir;
    AppLogger logger(dir.path());
    logger.startNewLaunch();
    logger.log(AppLogger::Level::Info, QStringLiteral("before"), APPLOG_HERE);
    ASSERT_TRUE(logger.flush(5000));

    logger.breakHandleForTesting();
    logger.log(AppLogger::Level::Warn, QStringLiteral("retried"), APPLOG_HERE);
    ASSERT_TRUE(logger.flush(5000));
    logger.writeFatalSync(QStringLiteral("fatal retried"));
    logger.repairHandleForTesting();
    // The handle works again: its next line must land after the retried ones, not on them.
    logger.log(AppLogger::Level::Info, QStringLiteral("after"), APPLOG_HERE);
    ASSERT_TRUE(logger.flush(5000));

    const QList<QByteArray> lines = linesOf(readFileBytes(logger.logPath()));
    // Lines logged while the handle is broken still land once it works again: 8 header lines plus
    // before, retried, the fatal entry and after make 12.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_TRUE(lines[8].contains("] [INFO] before  \xC2\xB7 ("));
    EXPECT_TRUE(lines[9].contains("] [WARN] retried  \xC2\xB7 ("));
    // The synchronous fatal entry ends at its message, without the source suffix that logged lines
    // carry.
    EXPECT_TRUE(lines[10].endsWith("] [FATAL] fatal retried"));
    EXPECT_TRUE(lines[11].contains("] [INFO] after  \xC2\xB7 ("));
}

TEST(AppLogger, ALineThatIsNotValidUnicodeIsDroppedAlone)
{
    QTemporaryDir dir;
    AppLogger logger(dir.path());
    logger.startNewLaunch();
    // An unpaired high surrogate cannot be encoded as UTF-8, so each of the three write paths
    // below receives invalid text.
    const QChar loneSurrogate(char16_t(0xD800));
    logger.log(AppLogger::Level::Info, QStringLiteral("broken ") + loneSurrogate, APPLOG_HERE);
    logger.appendLine(QStringLiteral("also broken ") + loneSurrogate + QLatin1Char('\n'));
    logger.writeFatalSync(QStringLiteral("fatal broken ") + loneSurrogate);
    logger.log(AppLogger::Level::Info, QStringLiteral("intact"), APPLOG_HERE);
    ASSERT_TRUE(logger.flush(5000));

    const QList<QByteArray> lines = linesOf(readFileBytes(logger.logPath()));
    // Only the header and the intact line remain: each broken line is dropped without taking its
    // neighbours along.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[8].contains("] [INFO] intact  \xC2\xB7 ("));
}

namespace {

// Forked death tests share this process's folder paths with the child.
class AppLoggerCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fast style forks without re-running the binary, so the child writes under this
        // fixture's temporary folder; TearDown puts the saved flag back.
        m_savedStyle = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, m_savedStyle); }

    QTemporaryDir m_dir;
    std::string m_savedStyle;
};

// Starts a launch in `folder` and returns once the header is on disk.
AppLogger *startedLogger(const QString &folder)
{
    auto *logger = new AppLogger(folder);
    logger->startNewLaunch();
    logger->log(AppLogger::Level::Info, QStringLiteral("about to fail"), APPLOG_HERE);
    // Flushing before returning puts the header and this line on disk before the crash, so the
    // child's log holds them whatever the fatal path writes.
    logger->flush(5000);
    return logger;
}

// A volatile read on each call keeps the stop test from being dropped; at -1 it never matches, so
// the recursion runs until the stack is gone.
volatile int g_recursionLimit = -1;

int recurse(int depth)
{
    // A 1 KiB volatile frame per call, with its first byte used after the recursive call, so each
    // level needs real stack and the call cannot become a jump.
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == g_recursionLimit)
        return 0;
    return recurse(depth + 1) + frame[0];
}

// The fault is the point: the sanitizer build must let it reach the signal handler.
__attribute__((no_sanitize("undefined"))) void writeThroughNull()
{
    volatile int *volatile pointer = nullptr;
    *pointer = 1;
}

} // namespace

TEST_F(AppLoggerCrash, AFatalSignalAppendsItsEntryAndEndsTheProcessBySameSignal)
{
    const struct {
        const char *name;
        void (*crash)();
        int signal;
        const char *entry; // Linux's numbers
    } cases[] = {
        {"raised SIGSEGV", [] { raise(SIGSEGV); }, SIGSEGV, "\n[FATAL] Caught signal 11\n"},
        {"null write", writeThroughNull, SIGSEGV, "\n[FATAL] Caught signal 11\n"},
        // Needs the alternate signal stack: the thread's own stack is used up.
        {"stack overflow", [] { recurse(0); }, SIGSEGV, "\n[FATAL] Caught signal 11\n"},
        {"SIGBUS", [] { raise(SIGBUS); }, SIGBUS, "\n[FATAL] Caught signal 7\n"},
        {"abort", [] { abort(); }, SIGABRT, "\n[FATAL] Caught signal 6\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = m_dir.path() + QLatin1Char('/') + QString::fromLatin1(c.name);
        // The child logs and then crashes; the parent checks only the terminating signal and sets
        // no requirement on stderr.
        EXPECT_EXIT(
            {
                startedLogger(folder);
                c.crash();
            },
            ::testing::KilledBySignal(c.signal), "");
        const QByteArray log = readFileBytes(folder + QStringLiteral("/last-launch.log"));
        EXPECT_TRUE(log.contains("] [INFO] about to fail  \xC2\xB7 (AppLoggerTest.cpp:"));
        // The log must end right after the flushed line's source suffix with exactly the signal
        // entry, e.g. a blank line then "[FATAL] Caught signal 11" for SIGSEGV.
        EXPECT_TRUE(log.endsWith(QByteArray(" startedLogger())\n") + c.entry)) << log.right(200).constData();
    }
}

TEST_F(AppLoggerCrash, AnUncaughtExceptionWritesItsReportThenTheAbortEntry)
{
    // For a thrown int the reason reads nil; for runtime_error it is the what() text, x.
    const struct {
        const char *name;
        void (*escape)();
        const char *report;
    } cases[] = {
        {"runtime_error", [] { throw std::runtime_error("x"); },
         "Uncaught NSException: std::runtime_error\n  reason: x\n  userInfo: {}\n  stack:\n"},
        {"int", [] { throw 42; }, "Uncaught NSException: int\n  reason: nil\n  userInfo: {}\n  stack:\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = m_dir.path() + QLatin1Char('/') + QString::fromLatin1(c.name);
        // Escaping a thread's function ends in std::terminate, as it would in the running program.
        EXPECT_EXIT(
            {
                startedLogger(folder);
                std::thread(c.escape).join();
            },
            ::testing::KilledBySignal(SIGABRT), "");
        const QString log = QString::fromUtf8(readFileBytes(folder + QStringLiteral("/last-launch.log")));
        // One FATAL entry with every stack frame indented by two spaces, then the abort's entry
        // after an empty line.
        const QRegularExpression tail(QStringLiteral(R"(startedLogger\(\)\)\n\[[-0-9: .]{23}\] \[FATAL\] )")
                                      + QRegularExpression::escape(QString::fromLatin1(c.report))
                                      + QStringLiteral(R"((  [^\n]+\n)+\n\[FATAL\] Caught signal 6\n$)"));
        EXPECT_TRUE(tail.match(log).hasMatch()) << log.right(600).toStdString();
        // The report appears once, so the abort that follows does not write it again.
        EXPECT_EQ(log.count(QStringLiteral("Uncaught NSException")), 1);
    }
}
