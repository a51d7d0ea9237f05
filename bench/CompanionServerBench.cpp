// Load on the companion server over loopback: many "/health" requests over concurrent
// connections, then "/snapshot" with a large workspace. Prints requests per second and the
// 99th-percentile latency, checks that every request was answered, and compares open
// descriptors and resident memory before and after.
//
//   bench_companion [health requests = 20000] [connections = 64] [snapshot requests = 2000]
//                   [repositories = 500]

#include "companion/HTTPServer.h"
#include "companion/ServerCoordinator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class BenchCoordinator : public QObject, public ServerCoordinator {
public:
    explicit BenchCoordinator(int repositories)
    {
        snapshot.stations = {Station(QStringLiteral("s1"), QStringLiteral("Trabajo"), 0,
                                     {WatchedFolder{QStringLiteral("/home/u/src"), QDateTime::currentDateTimeUtc()}})};
        snapshot.activeStationId = QStringLiteral("s1");
        for (int i = 0; i < repositories; ++i) {
            RepoInfo repo;
            repo.name = QStringLiteral("repo-%1").arg(i);
            repo.path = QStringLiteral("/home/u/src/") + repo.name;
            repo.watchedFolder = QStringLiteral("/home/u/src");
            repo.branch = QStringLiteral("main");
            repo.ahead = i % 3;
            repo.behind = i % 5;
            repo.modified = {FileChange{QStringLiteral("src/main.c"), QStringLiteral("M")},
                             FileChange{QStringLiteral("README.md"), QStringLiteral("M")}};
            repo.staged = {FileChange{QStringLiteral("lib/a.c"), QStringLiteral("A")}};
            repo.untracked = {QStringLiteral("notes.txt")};
            snapshot.repos.push_back(repo);
        }
        snapshot.hostname = QStringLiteral("box");
        snapshot.version = QStringLiteral("1.0.0");
    }
    ServerSnapshot makeServerSnapshot() override
    {
        snapshot.generatedAt = QDateTime::currentDateTimeUtc();
        return snapshot;
    }
    void handleAction(const ActionRequest &, ActionDone done) override { done(true, std::nullopt); }

    ServerSnapshot snapshot;
};

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size();
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Outcome {
    std::vector<double> latenciesMs;
    int failures = 0;
};

// One request on a new connection; true when the answer starts as expected and is complete.
bool oneRequest(quint16 port, const QByteArray &request, const QByteArray &expectedStart, std::vector<char> &buffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
    QByteArray answer;
    for (;;) {
        const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (count <= 0)
            break;
        answer.append(buffer.data(), count);
    }
    ::close(fd);
    const qsizetype blank = answer.indexOf("\r\n\r\n");
    const qsizetype lengthAt = answer.indexOf("Content-Length: ");
    if (!answer.startsWith(expectedStart) || blank < 0 || lengthAt < 0)
        return false;
    const qsizetype length = answer.mid(lengthAt + 16, answer.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
    return answer.size() - blank - 4 == length;
}

// Spreads `total` requests over `connections` client threads while the main thread serves
// the server's event loop.
Outcome load(quint16 port, const QByteArray &request, const QByteArray &expectedStart, int total, int connections,
             double &seconds)
{
    std::vector<Outcome> perThread(connections);
    std::atomic<int> next{0};
    std::atomic<int> running{connections};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&, t] {
            std::vector<char> buffer(256 * 1024);
            while (next.fetch_add(1) < total) {
                const auto begin = Clock::now();
                const bool ok = oneRequest(port, request, expectedStart, buffer);
                perThread[t].latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                if (!ok)
                    ++perThread[t].failures;
            }
            --running;
        });
    }
    while (running.load() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto &thread : threads)
        thread.join();
    Outcome all;
    for (const Outcome &o : perThread) {
        all.latenciesMs.insert(all.latenciesMs.end(), o.latenciesMs.begin(), o.latenciesMs.end());
        all.failures += o.failures;
    }
    return all;
}

void report(const char *label, const Outcome &outcome, double seconds)
{
    std::vector<double> sorted = outcome.latenciesMs;
    std::sort(sorted.begin(), sorted.end());
    const double p50 = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    std::printf("%-10s %6zu requests  %8.0f req/s  p50 %6.2f ms  p99 %6.2f ms  unanswered/bad %d\n", label,
                sorted.size(), sorted.size() / seconds, p50, p99, outcome.failures);
}

// Connections close a moment after their answer; give them that moment.
qsizetype settledDescriptors(qsizetype target)
{
    QDeadlineTimer deadline(5000);
    while (openDescriptors() != target && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return openDescriptors();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int healthTotal = args.value(1, QStringLiteral("20000")).toInt();
    const int connections = args.value(2, QStringLiteral("64")).toInt();
    const int snapshotTotal = args.value(3, QStringLiteral("2000")).toInt();
    const int repositories = args.value(4, QStringLiteral("500")).toInt();

    BenchCoordinator coordinator(repositories);
    HTTPServer server;
    server.setCoordinator(&coordinator);
    server.setPort(47000 + static_cast<quint16>(::getpid() % 5000));
    server.start();
    QDeadlineTimer ready(5000);
    while (!server.state().isRunning() && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!server.state().isRunning()) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.state().message()));
        return 1;
    }
    const QByteArray auth = "x-station-token: " + server.token().toUtf8() + "\r\n\r\n";
    const QByteArray health = "GET /health HTTP/1.1\r\n" + auth;
    const QByteArray snapshot = "GET /snapshot HTTP/1.1\r\n" + auth;
    std::printf("snapshot body: %lld bytes for %d repositories\n",
                static_cast<long long>(coordinator.makeServerSnapshot().encode().size()), repositories);

    // A warm-up round so the request threads and allocator pools exist before measuring.
    double seconds = 0;
    load(server.port(), health, "HTTP/1.1 200 OK", 2000, connections, seconds);
    const qsizetype descriptorsBefore = settledDescriptors(openDescriptors());
    const long rssBefore = residentKiB();

    int failures = 0;
    for (int round = 1; round <= 3; ++round) {
        const Outcome outcome = load(server.port(), health, "HTTP/1.1 200 OK", healthTotal, connections, seconds);
        failures += outcome.failures;
        report("/health", outcome, seconds);
        std::printf("           after round %d: VmRSS %ld KiB (%+ld)\n", round, residentKiB(), residentKiB() - rssBefore);
    }
    const Outcome snapshots = load(server.port(), snapshot, "HTTP/1.1 200 OK", snapshotTotal, connections, seconds);
    failures += snapshots.failures;
    report("/snapshot", snapshots, seconds);

    const qsizetype descriptorsAfter = settledDescriptors(descriptorsBefore);
    std::printf("descriptors: %lld before, %lld after;  VmRSS: %ld KiB before, %ld KiB after\n",
                static_cast<long long>(descriptorsBefore), static_cast<long long>(descriptorsAfter), rssBefore,
                residentKiB());
    return failures == 0 && descriptorsAfter == descriptorsBefore ? 0 : 2;
}
