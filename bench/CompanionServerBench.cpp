// Load on the companion server over loopback: many "/health" requests over concurrent
// connections, then "/snapshot" with a large workspace. Prints requests per second and the
// 99th-percentile latency, checks that every request was answered, and compares open
// descriptors and resident memory before and after. The clients run in a child process, so
// the descriptors and memory counted here are the server's alone.
//
// Last, "/health" one request at a time while a flood of clients holds connections open,
// trickling a byte now and then and reconnecting when the server drops them.
//
//   bench_companion [health requests = 20000] [connections = 64] [snapshot requests = 2000]
//                   [repositories = 500] [flood clients = 300]

#include "companion/HTTPServer.h"
#include "companion/ServerCoordinator.h"
#include "tests/companion/LoopbackClient.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Serves a fixed workspace for the benchmark. The snapshot is built once in the constructor, and
// each call to makeServerSnapshot only restamps its time, so every "/snapshot" answer carries the
// same repositories.
class BenchCoordinator : public QObject, public ServerCoordinator {
public:
    // Builds one station with one watched folder and `repositories` repositories, each with two
    // modified files, one staged file and one untracked file. Ahead and behind cycle through 0..2
    // and 0..4; repo-7, for example, gets ahead 1 (7 % 3) and behind 2 (7 % 5). A value of zero or
    // less leaves the list empty.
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
    // The time is refreshed on each call, so every answer is stamped with the moment it was made;
    // main also calls this once to print the encoded body size.
    ServerSnapshot makeServerSnapshot() override
    {
        snapshot.generatedAt = QDateTime::currentDateTimeUtc();
        return snapshot;
    }
    // Every action completes at once with success and no work, so only the server's own handling
    // is measured.
    void handleAction(const ActionRequest &, ActionDone done) override { done(true, std::nullopt); }

    ServerSnapshot snapshot;
};

// Counts every open descriptor of this process, of any kind; main only prints this, because
// request threads may add descriptors of their own.
qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size();
}

// What the server itself opens: listening and accepted sockets.
qsizetype openSockets()
{
    qsizetype count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        // On Linux, a socket descriptor's link under /proc/self/fd reads "socket:[inode]". The
        // clients live in a forked child, so only the server's sockets are counted here.
        if (QFile::symLinkTarget(fds.filePath(name)).contains(QLatin1String("socket:")))
            ++count;
    }
    return count;
}

long residentKiB()
{
    // Resident memory in KiB, as bench::statusKiB reports the VmRSS field.
    return long(bench::statusKiB("VmRSS"));
}

// Holds one latency for each request attempted, failed ones included, and the count of requests
// whose answer was missing, wrong or incomplete.
struct Outcome {
    std::vector<double> latenciesMs;
    int failures = 0;
};

// One request on a new connection; true when the answer starts as expected and is complete.
bool oneRequest(quint16 port, const QByteArray &request, const QByteArray &expectedStart, std::vector<char> &buffer)
{
    const int fd = LoopbackClient::connectTo(port);
    if (fd < 0)
        return false;
    ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
    QByteArray answer;
    // The loop ends only when recv returns 0 or an error, so it relies on the server closing the
    // connection after its answer.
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
    // Takes the digits between "Content-Length: " (16 characters) and the next CRLF;
    // "Content-Length: 42\r\n" gives 42. The header name must match in exactly this case.
    const qsizetype length = answer.mid(lengthAt + 16, answer.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
    // The body is whatever follows the blank line. For a 130-byte answer whose blank line starts
    // at 84, the body is 130 - 84 - 4 = 42 bytes, which matches.
    return answer.size() - blank - 4 == length;
}

// Spreads `total` requests over `connections` client threads and waits for them.
Outcome clientLoad(quint16 port, const QByteArray &request, const QByteArray &expectedStart, int total,
                   int connections, double &seconds)
{
    // Each thread writes only its own Outcome, so no locking is needed; the results are merged
    // after every thread has joined.
    std::vector<Outcome> perThread(connections);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&, t] {
            // A 256 KiB receive buffer per thread, reused for all of that thread's requests.
            std::vector<char> buffer(256 * 1024);
            // The shared ticket counter hands out the numbers 0..total-1 exactly once across all
            // threads, so exactly `total` requests run however fast each thread goes. A total of
            // zero or less runs none.
            while (next.fetch_add(1) < total) {
                const auto begin = Clock::now();
                const bool ok = oneRequest(port, request, expectedStart, buffer);
                perThread[t].latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                if (!ok)
                    ++perThread[t].failures;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // The elapsed time covers thread start-up through the last join, so the request rate includes
    // that overhead.
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Outcome all;
    for (const Outcome &o : perThread) {
        all.latenciesMs.insert(all.latenciesMs.end(), o.latenciesMs.begin(), o.latenciesMs.end());
        all.failures += o.failures;
    }
    return all;
}

// Retries writes interrupted by a signal and continues after partial writes. An error or a
// zero-byte write returns false.
bool writeAll(int fd, const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t count = ::write(fd, bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Clients that never finish a request: each sends a byte every 100 ms and connects again when
// the server has dropped it. Returns once all of them are connected the first time.
class Flood {
public:
    Flood(quint16 port, int clients)
    {
        // With no clients, no thread is started; the destructor then finds nothing to join.
        if (clients <= 0)
            return;
        // `ready` lives on the constructor's stack. This is sound only because the constructor
        // waits for it below, and the thread never touches it after setting it.
        std::atomic<bool> ready{false};
        m_thread = std::thread([this, port, clients, &ready] {
            std::vector<int> fds;
            // A failed connect is stored as -1 and retried on the next pass.
            for (int i = 0; i < clients; ++i)
                fds.push_back(LoopbackClient::connectTo(port));
            ready = true;
            static const char head[] = "GET /health HTTP/1.1\r\nX-Slow: ";
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (int &fd : fds) {
                    // A non-blocking one-byte send that succeeds keeps the connection. A send that
                    // fails, including one refused because the send buffer is full, is treated as
                    // a dropped connection and reconnected.
                    if (fd >= 0 && ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                        continue;
                    if (fd >= 0)
                        ::close(fd);
                    fd = LoopbackClient::connectTo(port);
                    // Each new connection starts a request whose header line is never finished;
                    // the later single bytes only extend that header's value. sizeof head - 1
                    // leaves out the terminating NUL.
                    if (fd >= 0)
                        ::send(fd, head, sizeof head - 1, MSG_NOSIGNAL);
                }
            }
            for (int fd : fds) {
                if (fd >= 0)
                    ::close(fd);
            }
        });
        while (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Flood()
    {
        // The flag is checked after each 100 ms sleep, so destruction can wait about that long
        // plus one pass over the sockets.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs the clients in a child process while this process serves the server's event loop; the
// child sends back the seconds, the failures and every latency.
Outcome load(quint16 port, const QByteArray &request, const QByteArray &expectedStart, int total, int connections,
             double &seconds, int floodClients = 0)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    // The fork happens while Qt is running; in the child only the forking thread continues, which
    // is why the child uses only raw sockets and its own threads.
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        // Only this thread exists here: no Qt, just sockets and threads of our own.
        ::close(channel[0]);
        double childSeconds = 0;
        Outcome outcome;
        {
            // The flood is scoped so that its thread is joined and its sockets closed before the
            // results are sent.
            Flood flood(port, floodClients);
            outcome = clientLoad(port, request, expectedStart, total, connections, childSeconds);
        }
        const std::uint64_t count = outcome.latenciesMs.size();
        // Wire format: the seconds as a double, the failures as an int, the latency count as
        // uint64, then that many doubles. Both ends are the same binary, so native layout is used.
        const bool written = writeAll(channel[1], &childSeconds, sizeof childSeconds)
            && writeAll(channel[1], &outcome.failures, sizeof outcome.failures)
            && writeAll(channel[1], &count, sizeof count)
            && writeAll(channel[1], outcome.latenciesMs.data(), count * sizeof(double));
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    ::fcntl(channel[0], F_SETFL, O_NONBLOCK);
    QByteArray data;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(channel[0], chunk, sizeof chunk);
        if (count > 0) {
            data.append(chunk, count);
            continue;
        }
        // End of file: the child has closed its write end, which happens when it exits.
        if (count == 0)
            break;
        if (errno != EAGAIN && errno != EINTR)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    Outcome outcome;
    std::uint64_t count = 0;
    constexpr std::size_t fixed = sizeof(double) + sizeof(int) + sizeof(std::uint64_t);
    // If the child failed or sent less than the fixed header, every request in the round counts as
    // a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || static_cast<std::size_t>(data.size()) < fixed) {
        std::fprintf(stderr, "client process failed\n");
        outcome.failures = total;
        return outcome;
    }
    const char *at = data.constData();
    std::memcpy(&seconds, at, sizeof seconds);
    std::memcpy(&outcome.failures, at + sizeof(double), sizeof(int));
    std::memcpy(&count, at + sizeof(double) + sizeof(int), sizeof count);
    // The latency count is clamped to the doubles actually received. If the child reports 2000 but
    // only 1500 arrive, 1500 latencies are kept and the line below adds 500 failures.
    outcome.latenciesMs.resize(std::min<std::uint64_t>(count, (data.size() - fixed) / sizeof(double)));
    std::memcpy(outcome.latenciesMs.data(), at + fixed, outcome.latenciesMs.size() * sizeof(double));
    // Requests the child never reported count as unanswered.
    outcome.failures += static_cast<int>(total - static_cast<qint64>(outcome.latenciesMs.size()));
    return outcome;
}

void report(const char *label, const Outcome &outcome, double seconds)
{
    std::vector<double> sorted = outcome.latenciesMs;
    std::sort(sorted.begin(), sorted.end());
    // Nearest-rank percentiles on the sorted copy. With 20000 samples p99 is index 19800; with 50
    // samples, 50 * 99 / 100 = 49, the last one.
    const double p50 = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    std::printf("%-10s %6zu requests  %8.0f req/s  p50 %6.2f ms  p99 %6.2f ms  unanswered/bad %d\n", label,
                sorted.size(), sorted.size() / seconds, p50, p99, outcome.failures);
}

// Connections close a moment after their answer; give them that moment.
qsizetype settledSockets(qsizetype target)
{
    // Polls for up to 5 s for the socket count to reach the target, and returns the real count
    // whether or not it got there.
    QDeadlineTimer deadline(5000);
    while (openSockets() != target && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return openSockets();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A missing argument takes the default; a non-numeric one becomes 0 through toInt.
    const int healthTotal = args.value(1, QStringLiteral("20000")).toInt();
    const int connections = args.value(2, QStringLiteral("64")).toInt();
    const int snapshotTotal = args.value(3, QStringLiteral("2000")).toInt();
    const int repositories = args.value(4, QStringLiteral("500")).toInt();
    const int floodClients = args.value(5, QStringLiteral("300")).toInt();

    BenchCoordinator coordinator(repositories);
    HTTPServer server;
    server.setCoordinator(&coordinator);
    server.setPort(LoopbackClient::freePort());
    server.start();
    QDeadlineTimer ready(5000);
    // The server starts asynchronously, so the event loop runs for up to 5 s until it reports
    // running.
    while (!server.state().isRunning() && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!server.state().isRunning()) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.state().message()));
        return 1;
    }
    // The token header is followed by the blank line that ends the headers, so both requests are
    // complete with it.
    const QByteArray auth = "x-station-token: " + server.token().toUtf8() + "\r\n\r\n";
    const QByteArray health = "GET /health HTTP/1.1\r\n" + auth;
    const QByteArray snapshot = "GET /snapshot HTTP/1.1\r\n" + auth;
    std::printf("snapshot body: %lld bytes for %d repositories\n",
                static_cast<long long>(coordinator.makeServerSnapshot().encode().size()), repositories);

    // A warm-up round so the request threads and allocator pools exist before measuring.
    double seconds = 0;
    // The warm-up's outcome is discarded and its seconds are overwritten by the next round.
    load(server.port(), health, "HTTP/1.1 200 OK", 2000, connections, seconds);
    // The baseline of 1 is the listening socket alone; it is taken after the warm-up so that
    // start-up allocations are excluded.
    const qsizetype socketsBefore = settledSockets(1); // the listener
    const qsizetype descriptorsBefore = openDescriptors();
    const long rssBefore = residentKiB();

    int failures = 0;
    for (int round = 1; round <= 3; ++round) {
        const Outcome outcome = load(server.port(), health, "HTTP/1.1 200 OK", healthTotal, connections, seconds);
        failures += outcome.failures;
        report("/health", outcome, seconds);
        std::printf("           after round %d: VmRSS %ld KiB (%+ld)\n", round, residentKiB(), residentKiB() - rssBefore);
    }
    for (int round = 1; round <= 2; ++round) {
        const Outcome outcome = load(server.port(), snapshot, "HTTP/1.1 200 OK", snapshotTotal, connections, seconds);
        failures += outcome.failures;
        report("/snapshot", outcome, seconds);
        std::printf("           after round %d: VmRSS %ld KiB (%+ld)\n", round, residentKiB(), residentKiB() - rssBefore);
    }

    if (floodClients > 0) {
        // A single connection sends 200 requests one at a time while the flood holds its
        // connections, so the latencies show how the server answers under that load.
        const Outcome outcome = load(server.port(), health, "HTTP/1.1 200 OK", 200, 1, seconds, floodClients);
        failures += outcome.failures;
        std::printf("with %d slow clients holding connections:\n", floodClients);
        report("/health", outcome, seconds);
        const double worst = outcome.latenciesMs.empty()
            ? 0
            : *std::max_element(outcome.latenciesMs.begin(), outcome.latenciesMs.end());
        std::printf("           slowest %.2f ms\n", worst);
    }

    const qsizetype socketsAfter = settledSockets(socketsBefore);
    // Every descriptor, for the record: request threads started later each bring one of
    // their own (event notification), so only the sockets decide.
    std::printf("sockets: %lld before, %lld after;  descriptors: %lld before, %lld after;  "
                "VmRSS: %ld KiB before, %ld KiB after\n",
                static_cast<long long>(socketsBefore), static_cast<long long>(socketsAfter),
                static_cast<long long>(descriptorsBefore), static_cast<long long>(openDescriptors()), rssBefore,
                residentKiB());
    // Exits with 0 only when every request was answered correctly and the sockets returned to
    // their baseline, with 2 otherwise; 1 is reserved for a server that did not start.
    return failures == 0 && socketsAfter == socketsBefore ? 0 : 2;
}
