// The companion server under load, each figure beside a minimal one-thread epoll server in C
// (bench_epoll_anchor) that sends the same bytes for "/health", in the same run.
//
// 1. Throughput: wrk against "GET /health" with the token at 50, 200 and 1,000 connections,
//    the server and the anchor in turn, a few rounds each; requests per second (median of the
//    rounds) and every socket error or non-200 answer wrk saw.
// 2. Floods: four flood processes for a while, of one of four kinds (connections that send
//    nothing, one byte each, a complete request with the socket held, clients trickling a
//    byte every 100 ms), while one real client asks for "/health" one request after another.
//    Reported: the real requests answered within 1 s, the slowest, and the most descriptors
//    the serving process held (sampled every 20 ms).
//
//   bench_companion_load [seconds per wrk run = 3 (0: no wrk)] [rounds = 3] [flood seconds = 12]
//                        [flood connections per process = 1000]
//
// The same program plays the flood processes and the real client (--flood, --real); with
// --serve <port> it only runs the server, for trying a load tool by hand.

#include "companion/HTTPServer.h"
#include "tests/companion/LoopbackClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

WrkRun runWrk(const QString &wrk, quint16 port, int connections, int seconds, const QByteArray &token)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(wrk, {QStringLiteral("-t%1").arg(std::min(4, connections)), QStringLiteral("-c%1").arg(connections),
                        QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--timeout"), QStringLiteral("5s"),
                        QStringLiteral("-H"), QStringLiteral("x-station-token: ") + QString::fromUtf8(token),
                        QStringLiteral("http://127.0.0.1:%1/health").arg(port)});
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

    HTTPServer server;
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

    QProcess anchor;
    const quint16 anchorPort = LoopbackClient::freePort();
    anchor.setStandardInputFile(QProcess::nullDevice());
    anchor.start(QStringLiteral(ANCHOR_EXECUTABLE), {QString::number(anchorPort)});
    if (!anchor.waitForReadyRead(5000) || !anchor.readLine().startsWith("ready")) {
        std::fprintf(stderr, "anchor did not start\n");
        return 1;
    }
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 anchorPid = anchor.processId();
    const qsizetype selfIdle = descriptorsOf(self);
    const qsizetype anchorIdle = descriptorsOf(anchorPid);
    bool allAnswered = true;

    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        std::printf("wrk not found: throughput skipped\n");
    } else if (wrkSeconds > 0) {
        std::printf("GET /health with the token, wrk %d s per run, %d rounds (median req/s)\n", wrkSeconds, rounds);
        std::printf("%12s %14s %14s %8s %22s %22s\n", "connections", "server req/s", "anchor req/s", "ratio",
                    "server errors/non-200", "anchor errors/non-200");
        for (int connections : {50, 200, 1000}) {
            std::vector<double> ours, theirs;
            qint64 ourErrors = 0, ourBad = 0, theirErrors = 0, theirBad = 0;
            for (int round = 0; round < rounds; ++round) {
                const WrkRun a = runWrk(wrk, server.port(), connections, wrkSeconds, token);
                const WrkRun b = runWrk(wrk, anchorPort, connections, wrkSeconds, token);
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
            std::printf("%12d %14.0f %14.0f %7.2fx %15lld/%-6lld %15lld/%-6lld\n", connections, o, t,
                        o > 0 ? t / o : 0.0, static_cast<long long>(ourErrors), static_cast<long long>(ourBad),
                        static_cast<long long>(theirErrors), static_cast<long long>(theirBad));
            std::fflush(stdout);
        }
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
    return allAnswered ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 6 && std::strcmp(argv[1], "--flood") == 0)
        return floodMain(FloodKind(std::atoi(argv[2])), quint16(std::atoi(argv[3])), std::atoi(argv[4]),
                         std::atoi(argv[5]));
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
