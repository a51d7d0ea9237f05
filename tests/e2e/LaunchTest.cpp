#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

// The program as a user starts it, on the offscreen platform, in `home`.
class Program {
public:
    explicit Program(const TempHome &home, QString executable = QStringLiteral(CORVENMOOR_EXECUTABLE))
        : m_logPath(home.dataFolder() + QStringLiteral("/last-launch.log")), m_executable(std::move(executable))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.home());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // With a display and no session bus, D-Bus would autolaunch a bus (dbus-x11) that outlives
        // the test; without the bus the suite's run provides, the program gets none.
        if (!environment.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(home.home());
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    }

    // Sets a variable of the program's environment; before launch().
    void setEnvironment(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        environment.insert(name, value);
        m_process.setProcessEnvironment(environment);
    }

    // Starts it and waits until its own launch is complete (the log may still be the last run's).
    void launch()
    {
        m_process.start(m_executable, {QStringLiteral("--from-test")});
        ASSERT_TRUE(m_process.waitForStarted());
        m_pid = m_process.processId();
        ASSERT_TRUE(waitUntil(
            [this] {
                const QByteArray log = readFileBytes(m_logPath);
                return (log.contains("] [INFO] Pid: " + QByteArray::number(m_pid) + "  ")
                        && log.contains("] [INFO] Initial setup complete"))
                       || m_process.state() == QProcess::NotRunning;
            },
            30000));
        ASSERT_EQ(m_process.state(), QProcess::Running);
    }

    // Runs it to its end, for a launch that is expected to stop by itself.
    void runToEnd()
    {
        m_process.start(QStringLiteral(CORVENMOOR_EXECUTABLE));
        ASSERT_TRUE(m_process.waitForStarted());
        m_pid = m_process.processId();
        ASSERT_TRUE(m_process.waitForFinished(30000));
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
    }

    // `kill`, as a user or the session manager would: a clean quit.
    void terminate()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        ASSERT_TRUE(m_process.waitForFinished(30000));
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
    }

    qint64 pid() const { return m_pid; }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    qint64 m_pid = 0;
    QString m_logPath;
    QString m_executable;
    QProcess m_process;
};

// Checks the eight header lines of a launch log and the two launch lines after them.
void expectLaunchLog(const QByteArray &log, qint64 pid, const QString &startFolder)
{
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_GE(lines.size(), 10) << log.constData();
    const QString time = QStringLiteral(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] )");
    const QString header = QStringLiteral(R"(  · \(AppLogger\.cpp:\d+ startNewLaunch\(\)\)$)");
    const QString launched = QStringLiteral(R"(  · \(AppStartup\.cpp:\d+ applicationDidFinishLaunching\(\)\)$)");
    const QString rule = QString(64, QLatin1Char('='));
    const QString expected[] = {
        rule,
        QStringLiteral("Corvenmoor Native — launch"),
        QStringLiteral("Pid: %1").arg(pid),
        QStringLiteral("Args: %1 --from-test").arg(QStringLiteral(CORVENMOOR_EXECUTABLE)),
        QStringLiteral("OS: "),
        QStringLiteral("Locale: "),
        QStringLiteral("CWD: ") + startFolder,
        rule,
    };
    for (int i = 0; i < 8; ++i) {
        const QString pattern = QLatin1Char('^') + time + QRegularExpression::escape(expected[i])
                                + (i == 4 || i == 5 ? QStringLiteral(".+") : QString()) + header;
        EXPECT_TRUE(QRegularExpression(pattern).match(QString::fromUtf8(lines[i])).hasMatch())
            << "line " << i + 1 << ": " << lines[i].constData();
    }
    EXPECT_TRUE(QRegularExpression(QLatin1Char('^') + time + QStringLiteral("applicationDidFinishLaunching") + launched)
                    .match(QString::fromUtf8(lines[8])).hasMatch())
        << lines[8].constData();
    EXPECT_TRUE(QRegularExpression(QLatin1Char('^') + time + QStringLiteral("Initial setup complete") + launched)
                    .match(QString::fromUtf8(lines[9])).hasMatch())
        << lines[9].constData();
}

} // namespace

TEST(Launch, TwoLaunchesRotateTheLogAndALaunchWhileRunningLeavesItAlone)
{
    TempHome home;
    const QString last = home.dataFolder() + QStringLiteral("/last-launch.log");
    const QString previous = home.dataFolder() + QStringLiteral("/previous-launch.log");

    Program first(home);
    first.launch();
    // After the header the program no longer works in the folder it was started from.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(first.pid())).symLinkTarget(), QStringLiteral("/"));
    first.terminate();
    const QByteArray firstLog = readFileBytes(last);
    expectLaunchLog(firstLog, first.pid(), home.home());
    // A clean quit (SIGTERM goes through the normal quit path) still logs its termination line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(\] \[INFO\] applicationWillTerminate  · \(\S+:\d+ \w+\(\)\)$)"),
                                   QRegularExpression::MultilineOption)
                    .match(QString::fromUtf8(firstLog)).hasMatch())
        << firstLog.right(300).constData();
    EXPECT_FALSE(QFile::exists(previous));

    Program second(home);
    second.launch();
    EXPECT_EQ(readFileBytes(previous), firstLog);
    const QByteArray secondLog = readFileBytes(last);
    expectLaunchLog(secondLog, second.pid(), home.home());

    // A launch while one runs hands over to it and exits before touching either log. The
    // running one may still be adding its own lines, so its log is only required to have
    // grown in place: same file, same start, no header of another run.
    const ino_t lastFile = inodeOf(last);
    Program third(home);
    third.runToEnd();
    EXPECT_EQ(readFileBytes(previous), firstLog);
    const QByteArray afterThird = readFileBytes(last);
    EXPECT_EQ(inodeOf(last), lastFile);
    EXPECT_TRUE(afterThird.startsWith(secondLog));
    EXPECT_EQ(afterThird.count("Corvenmoor Native \xE2\x80\x94 launch"), 1);
    EXPECT_FALSE(afterThird.contains("Pid: " + QByteArray::number(third.pid()) + "  "));

    second.terminate();
    EXPECT_EQ(readFileBytes(previous), firstLog);
    EXPECT_TRUE(readFileBytes(last).startsWith(secondLog));
}

namespace {

// A status page switched on and shown at launch, at `url`.
void showPageAtLaunch(const TempHome &home, const QString &url)
{
    ASSERT_TRUE(writeFileBytes(home.dataFolder() + QStringLiteral("/status-pages.json"),
                               R"([{"id": "P1", "name": "Local", "url": ")" + url.toUtf8()
                                   + R"(", "builtin": false, "enabled": true, "isFlutter": false}])"));
    ASSERT_TRUE(writeFileBytes(home.configHome() + QStringLiteral("/Corvenmoor/Corvenmoor.conf"),
                               "[General]\nCorvenmoor.activeTab=page:P1\n"));
}

QByteArray mapsOf(qint64 pid)
{
    return readFileBytes(QStringLiteral("/proc/%1/maps").arg(pid));
}

} // namespace

// The web engine costs nothing to a run that shows no page: none of it is mapped. The first
// page shown loads it.
// Started where there is no display (a console or SSH login), the program says why and stops
// before it touches anything: no abort in the platform plugin, no lock file left behind.
TEST(Launch, WithoutAGraphicalSessionItSaysSoAndLeavesNothing)
{
    TempHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVENMOOR_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("no graphical session"));
    EXPECT_FALSE(QFileInfo::exists(home.dataFolder() + QStringLiteral("/corvenmoor.lock")));
}

TEST(Launch, TheWebEngineIsLoadedWithTheFirstLivePageAndNotBefore)
{
    TempHome home;
    const QString log = home.dataFolder() + QStringLiteral("/last-launch.log");
    {
        Program program(home);
        program.launch();
        // The launch's own late work (the helper sweep) is over once its report is written.
        ASSERT_TRUE(waitUntil([&] { return readFileBytes(log).contains("WebKit janitor"); }, 30000));
        const QByteArray maps = mapsOf(program.pid());
        ASSERT_FALSE(maps.isEmpty());
        EXPECT_FALSE(maps.contains("WebEngine")) << maps.constData();
        EXPECT_FALSE(maps.contains("corvenmoor-webengine"));
        program.terminate();
    }

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                const QByteArray body = "<html><body>Todo bien</body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        }
    });
    showPageAtLaunch(home, QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
    Program program(home);
    program.launch();
    ASSERT_TRUE(waitUntil([&] { return readFileBytes(log).contains("WebPage 127.0.0.1: finished"); }, 60000))
        << readFileBytes(log).constData();
    const QByteArray maps = mapsOf(program.pid());
    EXPECT_TRUE(maps.contains("/corvenmoor-webengine.so"));
    EXPECT_TRUE(maps.contains("libQt6WebEngineCore.so"));
    program.terminate();
}

// Without its module, or with one that does not load, the program runs and the page says why.
TEST(Launch, AMissingOrBrokenWebEngineModuleLeavesThePageWithItsReason)
{
    struct Case {
        const char *name;
        QByteArray module; // empty: no module beside the program
        const char *reason;
    };
    const Case cases[] = {
        {"missing", QByteArray(), "No se encontró el módulo del motor web"},
        {"broken", QByteArray("not a library"), "No se pudo cargar el módulo del motor web"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // The program alone in a folder of its own, where it looks for its module.
        const QString folder = home.home() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString executable = folder + QStringLiteral("/corvenmoor");
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVENMOOR_EXECUTABLE), executable));
        if (!c.module.isEmpty()) {
            ASSERT_TRUE(writeFileBytes(folder + QStringLiteral("/corvenmoor-webengine.so"), c.module));
        }
        showPageAtLaunch(home, QStringLiteral("http://127.0.0.1:9/"));
        const QString log = home.dataFolder() + QStringLiteral("/last-launch.log");

        Program program(home, executable);
        program.launch();
        ASSERT_TRUE(waitUntil([&] { return readFileBytes(log).contains("WebPage 127.0.0.1 failed: "); }, 30000))
            << readFileBytes(log).constData();
        const QString failure = QString::fromUtf8(readFileBytes(log))
                                    .section(QStringLiteral("WebPage 127.0.0.1 failed: "), 1)
                                    .section(u'\n', 0, 0);
        EXPECT_TRUE(failure.startsWith(QStringLiteral("WebEngineModule -1 — ") + QString::fromUtf8(c.reason)))
            << failure.toStdString();
        EXPECT_FALSE(mapsOf(program.pid()).contains("WebEngine"));
        program.terminate();
    }
}

// On a display where no GL can be had (an X server without GLX or EGL, as in some remote
// sessions), the first page is drawn in software instead of taking the program down.
TEST(Launch, APageShownOnADisplayWithoutGlLeavesTheProgramRunning)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "needs Xvfb";
    QProcess display;
    display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1024x768x24")});
    ASSERT_TRUE(display.waitForStarted());
    const std::unique_ptr<QProcess, void (*)(QProcess *)> stopDisplay(&display, [](QProcess *p) {
        p->terminate();
        p->waitForFinished();
    });
    QByteArray number;
    ASSERT_TRUE(waitUntil(
        [&] {
            number += display.readAllStandardOutput();
            return number.contains('\n') || display.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_TRUE(number.contains('\n'));

    TempHome home;
    showPageAtLaunch(home, QStringLiteral("data:text/html,Todo%20bien"));
    const QString log = home.dataFolder() + QStringLiteral("/last-launch.log");
    {
        Program program(home);
        program.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setEnvironment(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        program.setEnvironment(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none")); // no GL at all
        program.launch();
        ASSERT_TRUE(waitUntil([&] { return readFileBytes(log).contains("WebPage ?: finished") || !program.running(); },
                              60000))
            << readFileBytes(log).constData();
        ASSERT_TRUE(program.running());
        program.terminate();
    }
}

// Documents that are no regular file, or larger than any the program writes, do not stop the
// start: each is set aside unread and the launch log says so.
TEST(Launch, DocumentsThatAreNoFilesOrTooLargeAreSetAsideAndTheProgramStarts)
{
    TempHome home;
    const QString folder = home.dataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString notes = folder + QStringLiteral("/notes.json");
    const QString databases = folder + QStringLiteral("/db-instances.json");
    const QString pages = folder + QStringLiteral("/status-pages.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(notes).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), databases));
    {
        QFile big(pages);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(64LL * 1024 * 1024 + 1)); // sparse: costs no disk
    }

    Program program(home);
    program.launch();
    const QString log = QString::fromUtf8(readFileBytes(folder + QStringLiteral("/last-launch.log")));
    program.terminate();

    const struct {
        QString path;
        const char *reason;
        mode_t keptType;
    } documents[] = {
        {notes, "is not a regular file (a FIFO)", S_IFIFO},
        {databases, "is not a regular file (a character device)", S_IFLNK},
        {pages, "is too large (67108865 bytes)", S_IFREG},
    };
    for (const auto &d : documents) {
        SCOPED_TRACE(d.path.toStdString());
        const QStringList kept = QDir(folder).entryList({QFileInfo(d.path).fileName() + QStringLiteral(".unreadable-*")},
                                                        QDir::Files | QDir::System);
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = folder + QLatin1Char('/') + kept.first();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(keptPath).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, d.keptType);
        EXPECT_TRUE(log.contains(QStringLiteral("[WARN] Document %1 %2: not read").arg(d.path, QLatin1String(d.reason))))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[WARN] Document %1 set aside as %2").arg(d.path, keptPath)))
            << log.toStdString();
    }
}

// Documents nested far deeper than any the program writes (tens of thousands of objects and
// arrays inside one another overflow the stack as the tree is copied, at 200,000 in any build)
// are set aside unread and the program starts;
// one level short of the deepest the program reads (512, the document itself counting as one),
// each is read as it stands.
TEST(Launch, DeeplyNestedDocumentsAreSetAsideAndTheProgramStarts)
{
    // `levels` of {"a": [{"a": [ ... 0 ... ]}]}.
    const auto nested = [](int levels) {
        QByteArray open;
        QByteArray close;
        for (int level = 0; level < levels; ++level) {
            open += level % 2 == 0 ? "{\"a\": " : "[";
            close += level % 2 == 0 ? '}' : ']';
        }
        std::reverse(close.begin(), close.end());
        return open + "0" + close;
    };
    // Each a document its store reads, with a nested member "x" followed by another.
    const struct {
        const char *name;
        QByteArray before;
        int levelsAround; // of the document itself, around "x"
    } documents[] = {
        {"notes.json",
         R"({"version": 1, "folders": [{"id": "g", "name": "Globales", "order": 0, "isGlobal": true, "notes": []}], "x": )",
         1},
        {"stations.json", R"({"version": 1, "activeStationId": "a", "stations": [{"id": "a", "name": "A", "order": 0}], "x": )",
         1},
        {"db-instances.json", R"([{"id": "a", "name": "A", "engine": "postgres", "host": "h", "port": 1, "database": "d",
            "username": "u", "password": "p", "sslMode": "prefer", "x": )",
         2},
        {"status-pages.json", R"([{"id": "p", "name": "P", "url": "https://p", "enabled": false, "isFlutter": false, "x": )",
         2},
    };
    for (const int levels : {200000, 50000, 511}) {
        SCOPED_TRACE(levels);
        TempHome home;
        const QString folder = home.dataFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const auto &d : documents) {
            const QByteArray after = d.levelsAround == 1 ? ", \"y\": 1}" : ", \"y\": 1}]";
            ASSERT_TRUE(writeFileBytes(folder + QLatin1Char('/') + QLatin1String(d.name),
                                       d.before + nested(levels - d.levelsAround) + after));
        }

        Program program(home);
        ASSERT_NO_FATAL_FAILURE(program.launch()); // a program that died has nothing to terminate
        const QString log = QString::fromUtf8(readFileBytes(folder + QStringLiteral("/last-launch.log")));
        program.terminate();

        for (const auto &d : documents) {
            SCOPED_TRACE(d.name);
            const QString path = folder + QLatin1Char('/') + QLatin1String(d.name);
            const QStringList kept =
                QDir(folder).entryList({QLatin1String(d.name) + QStringLiteral(".unreadable-*")}, QDir::Files);
            if (levels > 512) {
                ASSERT_EQ(kept.size(), 1);
                EXPECT_TRUE(log.contains(QStringLiteral("[WARN] Document %1 nests deeper than 512 levels: not read").arg(path)))
                    << log.toStdString();
                EXPECT_TRUE(log.contains(
                    QStringLiteral("[WARN] Document %1 set aside as %2/%3").arg(path, folder, kept.first())))
                    << log.toStdString();
            } else {
                EXPECT_TRUE(kept.isEmpty());
                EXPECT_FALSE(log.contains(QStringLiteral("Document %1 ").arg(path))) << log.toStdString();
            }
        }
    }
}
