// The companion server under load, each figure beside a minimal one-thread epoll server in C
// (bench_epoll_anchor) that sends the same bytes, in the same run.
//
// 1. Throughput: wrk against "GET /health" with the token at 50, 200 and 1,000 connections,
//    the server and the anchor in turn, a few rounds each; requests per second (median of the
//    rounds) and every socket error or non-200 answer wrk saw. Then the same for "GET /snapshot"
//    of a workspace of 1,000 repositories, the anchor sending the bytes of the server's own
//    answer. Target: the server within 2x the anchor.
// 2. Framing: four client processes without the token, each sending complete 1 MiB requests
//    one after another for a while. Reported: requests answered, the CPU time of the server's
//    I/O thread (where every such request is framed and answered) and of the clients. Target:
//    the server's below the clients'.
// 3. Floods: four flood processes for a while, of one of four kinds (connections that send
//    nothing, one byte each, a complete request with the socket held, clients trickling a
//    byte every 100 ms), while one real client asks for "/health" one request after another.
//    Reported: the real requests answered within 1 s, the slowest, and the most descriptors
//    the serving process held (sampled every 20 ms).
//
//   bench_companion_load [seconds per wrk run = 3 (0: no wrk)] [rounds = 3] [flood seconds = 12]
//                        [flood connections per process = 1000] [framing seconds = 10]
//
// Exit status: 0 when every figure was measured and met its target, 2 when a target was missed,
// 1 when something could not be measured (no wrk, a run that reported nothing, a client that
// failed).
//
// The same program plays the flood processes, the framing clients and the real client (--flood,
// --bulk, --real); with --serve <port> it only runs the server, for trying a load tool by hand.

#include "companion/HTTPServer.h"
#include "companion/ServerCoordinator.h"
#include "tests/companion/LoopbackClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A non-blocking socket connecting to 127.0.0.1:port, or -1.
int startConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---------------------------------------------------------------------------------------------
// Flood process

enum class FloodKind { silent, oneByte, heldRequest, trickle };

const char *floodName(FloodKind kind)
{
    switch (kind) {
    case FloodKind::silent: return "send nothing";
    case FloodKind::oneByte: return "one byte each";
    case FloodKind::heldRequest: return "request, socket held";
    case FloodKind::trickle: return "trickle";
    }
    return "";
}

// Keeps `count` connections to the port for `seconds`: as soon as the server drops one, the
// next one is on its way.
int floodMain(FloodKind kind, quint16 port, int seconds, int count)
{
    raiseDescriptorLimit();
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    struct Slot {
        int fd = -1;
        bool connected = false;
    };
    std::vector<Slot> slots(count);
    auto open = [&](int index) {
        Slot &slot = slots[index];
        slot.fd = startConnect(port);
        slot.connected = false;
        if (slot.fd < 0)
            return;
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLRDHUP;
        event.data.u32 = std::uint32_t(index);
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, slot.fd, &event);
    };
    auto reopen = [&](int index) {
        if (slots[index].fd >= 0)
            ::close(slots[index].fd);
        open(index);
    };
    for (int i = 0; i < count; ++i)
        open(i);

    static const char request[] = "GET /health HTTP/1.1\r\nHost: flood\r\n\r\n";
    static const char trickleHead[] = "GET /health HTTP/1.1\r\nX-Slow: ";
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto nextTrickle = Clock::now();
    std::vector<epoll_event> events(1024);
    while (Clock::now() < end) {
        const int ready = ::epoll_wait(epoll, events.data(), int(events.size()), 20);
        for (int i = 0; i < ready; ++i) {
            const int index = int(events[i].data.u32);
            Slot &slot = slots[index];
            const std::uint32_t what = events[i].events;
            if (what & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) {
                reopen(index);
                continue;
            }
            if (!slot.connected && (what & EPOLLOUT)) {
                slot.connected = true;
                if (kind == FloodKind::oneByte)
                    ::send(slot.fd, "G", 1, MSG_NOSIGNAL);
                else if (kind == FloodKind::heldRequest)
                    ::send(slot.fd, request, sizeof request - 1, MSG_NOSIGNAL);
                else if (kind == FloodKind::trickle)
                    ::send(slot.fd, trickleHead, sizeof trickleHead - 1, MSG_NOSIGNAL);
                // A held socket is never read: only the server's end is watched for.
                epoll_event event{};
                event.events = kind == FloodKind::heldRequest ? std::uint32_t(EPOLLRDHUP) : EPOLLIN | EPOLLRDHUP;
                event.data.u32 = std::uint32_t(index);
                ::epoll_ctl(epoll, EPOLL_CTL_MOD, slot.fd, &event);
                continue;
            }
            if (what & EPOLLIN) {
                char buffer[4096];
                const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    reopen(index);
            }
        }
        if (kind == FloodKind::trickle && Clock::now() >= nextTrickle) {
            nextTrickle += std::chrono::milliseconds(100);
            for (int i = 0; i < count; ++i) {
                if (slots[i].connected && ::send(slots[i].fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                    reopen(i);
            }
        }
        for (int i = 0; i < count; ++i) {
            if (slots[i].fd < 0)
                open(i); // out of ports or descriptors a moment ago
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Framing client process

double cpuSecondsOfThisProcess()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Complete 1 MiB requests without the token, one after another on new connections, for
// `seconds`; prints the answers received and this process's CPU seconds.
int bulkMain(quint16 port, int seconds)
{
    const QByteArray request = "POST /action HTTP/1.1\r\nHost: bulk\r\nContent-Type: application/json\r\n"
                               "Content-Length: 1048576\r\n\r\n"
        + QByteArray(1024 * 1024, 'a');
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    long answered = 0, failed = 0;
    char buffer[4096];
    while (Clock::now() < end) {
        const int fd = LoopbackClient::connectTo(port);
        if (fd < 0) {
            ++failed;
            continue;
        }
        bool ok = true;
        for (qsizetype at = 0; ok && at < request.size();) {
            const ssize_t n = ::send(fd, request.constData() + at, size_t(request.size() - at), MSG_NOSIGNAL);
            ok = n > 0;
            at += std::max<ssize_t>(n, 0);
        }
        QByteArray answer;
        for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, n);
        ::close(fd);
        if (ok && answer.startsWith("HTTP/1.1 401 Unauthorized\r\n"))
            ++answered;
        else
            ++failed;
    }
    std::printf("%ld %ld %.3f\n", answered, failed, cpuSecondsOfThisProcess());
    return 0;
}

// CPU seconds a thread of this process has run, by the thread's name; -1 when there is none.
double threadCpuSeconds(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly))
            return -1;
        // The first field: nanoseconds on a CPU.
        return schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The workspace "/snapshot" reads: 1,000 repositories, a few with local changes, made the way
// the application state makes them (its lists shared, the time taken at each request).

class WorkspaceCoordinator : public QObject, public ServerCoordinator {
public:
    explicit WorkspaceCoordinator(int repositories)
    {
        const QString folder = QStringLiteral("/home/u/src");
        m_snapshot.stations = {Station(QStringLiteral("6F1C2A9E-6A43-4C1B-9B43-5A4F2B8C1D20"), QStringLiteral("Trabajo"),
                                       0, {WatchedFolder{folder, QDateTime::currentDateTimeUtc()}})};
        m_snapshot.activeStationId = m_snapshot.stations[0].id;
        for (int i = 0; i < repositories; ++i) {
            RepoInfo repo;
            repo.name = QStringLiteral("repo-%1").arg(i);
            repo.path = folder + QLatin1Char('/') + repo.name;
            repo.watchedFolder = folder;
            repo.branch = QStringLiteral("main");
            repo.ahead = i % 7 == 0 ? 1 : 0;
            repo.behind = i % 11 == 0 ? 2 : 0;
            if (i % 6 == 0)
                repo.modified = {FileChange{QStringLiteral("src/main.c"), QStringLiteral("M")}};
            if (i % 5 == 0)
                repo.staged = {FileChange{QStringLiteral("lib/a.c"), QStringLiteral("A")}};
            if (i % 3 == 0)
                repo.untracked = {QStringLiteral("notes.txt")};
            m_snapshot.repos.push_back(repo);
        }
        m_snapshot.hostname = QStringLiteral("box");
        m_snapshot.version = QStringLiteral("1.0.0");
    }
    ServerSnapshot makeServerSnapshot() override
    {
        ServerSnapshot snapshot = m_snapshot;
        snapshot.generatedAt = QDateTime::currentDateTimeUtc();
        return snapshot;
    }
    void handleAction(const ActionRequest &, ActionDone done) override { done(true, std::nullopt); }

private:
    ServerSnapshot m_snapshot;
};

// ---------------------------------------------------------------------------------------------
// Real client process

// One "/health" request on a new connection; the milliseconds it took, or -1 when it failed
// or took longer than `limitMs`.
double oneHealthRequest(quint16 port, const QByteArray &request, int limitMs)
{
    const auto start = Clock::now();
    const int fd = startConnect(port);
    if (fd < 0)
        return -1;
    auto waitFor = [&](short events) {
        const int left = limitMs - int(msSince(start));
        if (left <= 0)
            return false;
        pollfd ready{fd, events, 0};
        return ::poll(&ready, 1, left) == 1;
    };
    double result = -1;
    QByteArray answer;
    if (waitFor(POLLOUT)) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0 && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            char buffer[4096];
            while (!LoopbackClient::holdsWholeAnswer(answer) && waitFor(POLLIN)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                answer.append(buffer, n);
            }
            if (LoopbackClient::holdsWholeAnswer(answer) && answer.startsWith("HTTP/1.1 200 OK\r\n"))
                result = msSince(start);
        }
    }
    ::close(fd);
    return result;
}

// Asks one request after another, 20 ms apart, for `seconds`; prints the latencies (-1: failed).
int realMain(quint16 port, int seconds, const QByteArray &token)
{
    const QByteArray request = "GET /health HTTP/1.1\r\nHost: real\r\nx-station-token: " + token + "\r\n\r\n";
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::string out;
    while (Clock::now() < end) {
        out += std::to_string(oneHealthRequest(port, request, 5000)) + "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The benchmark itself

qsizetype descriptorsOf(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size();
}

void serveFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct WrkRun {
    double requestsPerSecond = 0;
    qint64 requests = 0;
    qint64 socketErrors = 0;
    qint64 non2xx = 0;
    bool ran = false;
};

WrkRun runWrk(const QString &wrk, quint16 port, const QString &path, int connections, int seconds,
              const QByteArray &token)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(wrk, {QStringLiteral("-t%1").arg(std::min(4, connections)), QStringLiteral("-c%1").arg(connections),
                        QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--timeout"), QStringLiteral("5s"),
                        QStringLiteral("-H"), QStringLiteral("x-station-token: ") + QString::fromUtf8(token),
                        QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString output = QString::fromUtf8(process.readAll());
    WrkRun run;
    auto number = [&](const QString &pattern) {
        const auto match = QRegularExpression(pattern).match(output);
        return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
    };
    run.ran = output.contains(QLatin1String("Requests/sec:"));
    run.requestsPerSecond = number(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
    run.requests = qint64(number(QStringLiteral("(\\d+) requests in")));
    const auto errors = QRegularExpression(QStringLiteral("connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)"))
                            .match(output);
    for (int i = 1; errors.hasMatch() && i <= 4; ++i)
        run.socketErrors += errors.captured(i).toLongLong();
    run.non2xx = qint64(number(QStringLiteral("Non-2xx or 3xx responses: (\\d+)")));
    if (!run.ran)
        std::fprintf(stderr, "wrk failed:\n%s\n", qPrintable(output));
    return run;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct FloodOutcome {
    int requests = 0;
    int withinOneSecond = 0;
    int failed = 0;
    double p99 = 0;
    double slowest = 0;
    qsizetype mostDescriptors = 0;
};

FloodOutcome runFlood(FloodKind kind, quint16 port, qint64 servingPid, int seconds, int perProcess,
                      const QByteArray &token)
{
    const QString self = QCoreApplication::applicationFilePath();
    const int processes = 4;
    // The trickle case is 300 clients in all; the others are as many as each process may hold.
    const int count = kind == FloodKind::trickle ? 300 / processes : perProcess;
    std::vector<std::unique_ptr<QProcess>> floods;
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(self, {QStringLiteral("--flood"), QString::number(int(kind)), QString::number(port),
                              QString::number(seconds + 2), QString::number(count)});
        floods.push_back(std::move(process));
    }
    FloodOutcome outcome;
    auto sample = [&] { outcome.mostDescriptors = std::max(outcome.mostDescriptors, descriptorsOf(servingPid)); };
    // Let the flood take hold before the real client comes.
    QElapsedTimer ramp;
    ramp.start();
    while (ramp.elapsed() < 1000) {
        serveFor(20);
        sample();
    }
    QProcess real;
    real.setStandardInputFile(QProcess::nullDevice());
    real.start(self, {QStringLiteral("--real"), QString::number(port), QString::number(seconds - 1),
                      QString::fromUtf8(token)});
    while (real.state() != QProcess::NotRunning) {
        serveFor(20);
        sample();
    }
    for (auto &process : floods) {
        while (process->state() != QProcess::NotRunning)
            serveFor(20);
    }
    std::vector<double> latencies;
    for (const QByteArray &line : real.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const double ms = line.toDouble();
        ++outcome.requests;
        if (ms < 0) {
            ++outcome.failed;
            continue;
        }
        latencies.push_back(ms);
        if (ms <= 1000)
            ++outcome.withinOneSecond;
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        outcome.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        outcome.slowest = latencies.back();
    }
    return outcome;
}

// Waits until the serving process is back to `target` descriptors (its connections closed).
qsizetype settle(qint64 pid, qsizetype target)
{
    QDeadlineTimer deadline(40000);
    while (descriptorsOf(pid) > target && !deadline.hasExpired())
        serveFor(50);
    return descriptorsOf(pid);
}

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int wrkSeconds = args.value(1, QStringLiteral("3")).toInt();
    const int rounds = args.value(2, QStringLiteral("3")).toInt();
    const int floodSeconds = args.value(3, QStringLiteral("12")).toInt();
    const int perProcess = args.value(4, QStringLiteral("1000")).toInt();
    const int framingSeconds = args.value(5, QStringLiteral("10")).toInt();

    WorkspaceCoordinator coordinator(1000);
    HTTPServer server;
    server.setCoordinator(&coordinator);
    server.setPort(LoopbackClient::freePort());
    server.start();
    QDeadlineTimer ready(5000);
    while (!server.state().isRunning() && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!server.state().isRunning()) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.state().message()));
        return 1;
    }
    const QByteArray token = server.token().toUtf8();

    // The server's own "/snapshot" answer, for the second anchor to send.
    auto fetched = std::async(std::launch::async, [port = server.port(), &token] {
        const int fd = LoopbackClient::connectTo(port);
        const QByteArray request = "GET /snapshot HTTP/1.1\r\nx-station-token: " + token + "\r\n\r\n";
        QByteArray answer;
        if (fd < 0)
            return answer;
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, n);
        ::close(fd);
        return answer;
    });
    while (fetched.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        serveFor(10);
    const QByteArray snapshotAnswer = fetched.get();
    QTemporaryFile snapshotFile;
    if (!LoopbackClient::holdsWholeAnswer(snapshotAnswer) || !snapshotAnswer.startsWith("HTTP/1.1 200 OK\r\n")
        || !snapshotFile.open() || snapshotFile.write(snapshotAnswer) != snapshotAnswer.size() || !snapshotFile.flush()) {
        std::fprintf(stderr, "no snapshot answer to give the anchor\n");
        return 1;
    }

    auto startAnchor = [](QProcess &anchor, quint16 port, const QStringList &more) {
        anchor.setStandardInputFile(QProcess::nullDevice());
        anchor.start(QStringLiteral(ANCHOR_EXECUTABLE), QStringList{QString::number(port)} + more);
        return anchor.waitForReadyRead(5000) && anchor.readLine().startsWith("ready");
    };
    QProcess anchor, snapshotAnchor;
    const quint16 anchorPort = LoopbackClient::freePort();
    const quint16 snapshotAnchorPort = LoopbackClient::freePort();
    if (!startAnchor(anchor, anchorPort, {}) || !startAnchor(snapshotAnchor, snapshotAnchorPort, {snapshotFile.fileName()})) {
        std::fprintf(stderr, "anchor did not start\n");
        return 1;
    }
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 anchorPid = anchor.processId();
    const qsizetype selfIdle = descriptorsOf(self);
    const qsizetype anchorIdle = descriptorsOf(anchorPid);
    bool allAnswered = true;
    bool measured = true;

    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrkSeconds > 0 && wrk.isEmpty()) {
        std::printf("wrk not found: no throughput figures\n");
        measured = false;
    } else if (wrkSeconds > 0) {
        // Each figure: the server and its anchor in turn, a few rounds, medians compared.
        auto throughput = [&](const QString &path, quint16 theAnchor, double target) {
            std::printf("GET %s with the token, wrk %d s per run, %d rounds (median req/s)\n", qPrintable(path),
                        wrkSeconds, rounds);
            std::printf("%12s %14s %14s %8s %22s %22s\n", "connections", "server req/s", "anchor req/s", "ratio",
                        "server errors/non-200", "anchor errors/non-200");
            for (int connections : {50, 200, 1000}) {
                std::vector<double> ours, theirs;
                qint64 ourErrors = 0, ourBad = 0, theirErrors = 0, theirBad = 0;
                for (int round = 0; round < rounds; ++round) {
                    const WrkRun a = runWrk(wrk, server.port(), path, connections, wrkSeconds, token);
                    const WrkRun b = runWrk(wrk, theAnchor, path, connections, wrkSeconds, token);
                    measured = measured && a.ran && b.ran && a.requests > 0 && b.requests > 0;
                    ours.push_back(a.requestsPerSecond);
                    theirs.push_back(b.requestsPerSecond);
                    ourErrors += a.socketErrors + (a.ran ? 0 : 1);
                    ourBad += a.non2xx;
                    theirErrors += b.socketErrors + (b.ran ? 0 : 1);
                    theirBad += b.non2xx;
                    settle(self, selfIdle);
                }
                allAnswered = allAnswered && ourErrors == 0 && ourBad == 0;
                const double o = median(ours), t = median(theirs);
                const double ratio = o > 0 ? t / o : 0.0;
                if (target > 0)
                    allAnswered = allAnswered && ratio > 0 && ratio <= target;
                std::printf("%12d %14.0f %14.0f %7.2fx %15lld/%-6lld %15lld/%-6lld\n", connections, o, t, ratio,
                            static_cast<long long>(ourErrors), static_cast<long long>(ourBad),
                            static_cast<long long>(theirErrors), static_cast<long long>(theirBad));
                std::fflush(stdout);
            }
        };
        throughput(QStringLiteral("/health"), anchorPort, 0);
        std::printf("\n/snapshot: %lld bytes (body of %d repositories); target: within 2x the anchor\n",
                    static_cast<long long>(snapshotAnswer.size()), 1000);
        throughput(QStringLiteral("/snapshot"), snapshotAnchorPort, 2.0);
    }
    snapshotAnchor.kill();
    snapshotAnchor.waitForFinished();

    if (framingSeconds > 0) {
        std::printf("\nframing: 4 clients without the token, complete 1 MiB requests, %d s; target: the server's "
                    "CPU below the clients'\n",
                    framingSeconds);
        const QString ioThread = QStringLiteral("mirrow-dale.htt"); // the kernel keeps 15 characters
        const double cpuBefore = threadCpuSeconds(ioThread);
        std::vector<std::unique_ptr<QProcess>> clients;
        for (int i = 0; i < 4; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setStandardInputFile(QProcess::nullDevice());
            process->start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--bulk"), QString::number(server.port()), QString::number(framingSeconds)});
            clients.push_back(std::move(process));
        }
        long answered = 0, failed = 0;
        double clientCpu = 0;
        int reported = 0;
        for (auto &process : clients) {
            while (process->state() != QProcess::NotRunning)
                serveFor(20);
            const QList<QByteArray> fields = process->readAllStandardOutput().trimmed().split(' ');
            if (fields.size() != 3)
                continue;
            ++reported;
            answered += fields[0].toLong();
            failed += fields[1].toLong();
            clientCpu += fields[2].toDouble();
        }
        const double serverCpu = threadCpuSeconds(ioThread) - cpuBefore;
        if (cpuBefore < 0 || reported != 4 || answered == 0) {
            std::printf("could not measure (I/O thread %s, %d of 4 clients reported, %ld answered)\n",
                        cpuBefore < 0 ? "not found" : "found", reported, answered);
            measured = false;
        } else {
            std::printf("%10s %8s %16s %16s %8s\n", "answered", "failed", "server CPU s", "clients' CPU s", "ratio");
            std::printf("%10ld %8ld %16.2f %16.2f %7.2fx\n", answered, failed, serverCpu, clientCpu,
                        clientCpu > 0 ? serverCpu / clientCpu : 0.0);
            allAnswered = allAnswered && failed == 0 && serverCpu < clientCpu;
        }
        std::fflush(stdout);
        settle(self, selfIdle);
    }

    std::printf("\nfloods: 4 processes, %d s; one real client asking for /health every 20 ms\n", floodSeconds);
    std::printf("%-22s %-7s %8s %12s %7s %9s %9s %13s\n", "flood", "target", "requests", "within 1 s", "failed",
                "p99 ms", "max ms", "descriptors");
    for (FloodKind kind : {FloodKind::silent, FloodKind::oneByte, FloodKind::heldRequest, FloodKind::trickle}) {
        for (bool ours : {true, false}) {
            const qint64 pid = ours ? self : anchorPid;
            const FloodOutcome outcome =
                runFlood(kind, ours ? server.port() : anchorPort, pid, floodSeconds, perProcess, token);
            const double share = outcome.requests ? 100.0 * outcome.withinOneSecond / outcome.requests : 0;
            std::printf("%-22s %-7s %8d %5d %5.1f%% %7d %9.1f %9.1f %13lld\n", floodName(kind),
                        ours ? "server" : "anchor", outcome.requests, outcome.withinOneSecond, share, outcome.failed,
                        outcome.p99, outcome.slowest, static_cast<long long>(outcome.mostDescriptors));
            std::fflush(stdout);
            if (ours)
                allAnswered = allAnswered && share >= 99.0 && outcome.mostDescriptors <= 600;
            settle(pid, ours ? selfIdle : anchorIdle);
        }
    }
    anchor.kill();
    anchor.waitForFinished();
    if (!measured)
        return 1;
    return allAnswered ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 6 && std::strcmp(argv[1], "--flood") == 0)
        return floodMain(FloodKind(std::atoi(argv[2])), quint16(std::atoi(argv[3])), std::atoi(argv[4]),
                         std::atoi(argv[5]));
    if (argc >= 4 && std::strcmp(argv[1], "--bulk") == 0)
        return bulkMain(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    if (argc >= 5 && std::strcmp(argv[1], "--real") == 0)
        return realMain(quint16(std::atoi(argv[2])), std::atoi(argv[3]), QByteArray(argv[4]));
    if (argc >= 3 && std::strcmp(argv[1], "--serve") == 0) {
        // Just the server, for trying a load tool by hand; the token is printed.
        QCoreApplication app(argc, argv);
        HTTPServer server;
        server.setPort(quint16(std::atoi(argv[2])));
        server.start();
        std::printf("token %s\n", qPrintable(server.token()));
        std::fflush(stdout);
        return app.exec();
    }
    return benchMain(argc, argv);
}
