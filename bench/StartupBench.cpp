// Cold start of the program against a bare Qt Widgets window (BareWindow.cpp), launched in
// turn under the same X server: the time from the launch to the mapping of the first window,
// then, with no status page on and both idle, the private memory of each (RssAnon + VmSwap)
// and whether any part of Qt WebEngine is mapped in the program.
//
//   xvfb-run -a build/bench/bench_startup [runs [program]]
//
// 15 runs by default; `program` measures another build of the program (an older one, say).
// Exits 2 when the program's idle memory is past 1.5 times the bare window's (median of the runs'
// pairs) or Qt WebEngine is mapped; 1 when it cannot measure. The start is printed as wall-clock
// time and as CPU time to the mapped window: on a loaded machine only the CPU time compares
// (with `program` naming an older build, between builds).
//
// Each program runs in a private home; the program's first launch (which writes its first
// files) is not counted.
#include "BenchSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

struct Display {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
};

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

std::optional<Display> openDisplay()
{
    Display d;
    d.c = xcb_connect(nullptr, nullptr);
    if (!d.c || xcb_connection_has_error(d.c))
        return std::nullopt;
    d.root = xcb_setup_roots_iterator(xcb_get_setup(d.c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(d.c, d.root, XCB_CW_EVENT_MASK, &mask);
    d.pidAtom = intern(d.c, "_NET_WM_PID");
    xcb_flush(d.c);
    return d;
}

qint64 windowPid(const Display &d, xcb_window_t window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        d.c, xcb_get_property(d.c, 0, window, d.pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    qint64 pid = -1;
    if (reply && reply->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    free(reply);
    return pid;
}

// Waits until a top-level window of `pid` is mapped; the wall-clock time then, or nothing.
std::optional<double> waitForMappedWindow(const Display &d, qint64 pid, double deadlineMs)
{
    pollfd fd{xcb_get_file_descriptor(d.c), POLLIN, 0};
    while (bench::wallMs() < deadlineMs) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(d.c)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
            free(event);
            if (mapped && windowPid(d, window) == pid)
                return bench::wallMs();
        }
        ::poll(&fd, 1, 50);
    }
    return std::nullopt;
}

QString procText(qint64 pid, const char *file)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

qint64 statusKiB(qint64 pid, const QString &field)
{
    for (const QString &line : procText(pid, "status").split(QLatin1Char('\n'))) {
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
    }
    return -1;
}

// CPU time the process's threads have used so far, in ms (the scheduler's nanosecond counts; a
// loaded machine stretches the wall-clock start but not this).
double cpuMs(qint64 pid)
{
    double ns = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray file = "task/" + task.toLatin1() + "/schedstat";
        ns += procText(pid, file.constData()).section(QLatin1Char(' '), 0, 0).toDouble();
    }
    return ns / 1e6;
}

struct Run {
    double startMs = -1;
    double startCpuMs = -1;
    qint64 privateKiB = -1; // RssAnon + VmSwap
    qint64 rssKiB = -1;
    bool webEngineMapped = false;
};

// Starts `program`, times it to its mapped window and, when asked, lets it settle and reads
// its memory; then ends it and waits for it.
std::optional<Run> launch(const Display &d, const QString &program, const QString &home, bool measureIdle = true)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const double start = bench::wallMs();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return std::nullopt;
    const std::optional<double> mapped = waitForMappedWindow(d, process.processId(), start + 30000);
    Run run;
    if (mapped) {
        run.startCpuMs = cpuMs(process.processId());
        run.startMs = *mapped - start;
    }
    if (mapped && measureIdle) {
        // Idle: the launch's own work (the helper sweep, the first paint) is over.
        const double settle = bench::wallMs() + 2000;
        while (bench::wallMs() < settle)
            process.waitForFinished(100);
        const qint64 anon = statusKiB(process.processId(), QStringLiteral("RssAnon"));
        const qint64 swap = statusKiB(process.processId(), QStringLiteral("VmSwap"));
        run.privateKiB = anon < 0 || swap < 0 ? -1 : anon + swap;
        run.rssKiB = statusKiB(process.processId(), QStringLiteral("VmRSS"));
        run.webEngineMapped = procText(process.processId(), "maps").contains(QLatin1String("WebEngine"));
    }
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!mapped)
        return std::nullopt;
    return run;
}

// What is not needed before its first use is not made: an idle program with its window up holds
// little more than a bare window does.
constexpr double maxMemoryRatio = 1.5;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::optional<Display> display = openDisplay();
    if (!display) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 2;
    }
    QTemporaryDir programHome;
    QTemporaryDir bareHome;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(CORVENMOOR_EXECUTABLE);
    const QString bare = QStringLiteral(BARE_WINDOW_EXECUTABLE);

    // Each one's first files (and caches in its home) are written by a launch that is not counted.
    if (!launch(*display, program, programHome.path(), false) || !launch(*display, bare, bareHome.path(), false)) {
        std::fprintf(stderr, "a program showed no window\n");
        return 1;
    }
    std::vector<double> programMs, bareMs, wallRatios, programCpuMs, bareCpuMs, startRatios;
    std::vector<double> programPrivate, barePrivate, memoryRatios, rss;
    bool webEngineMapped = false;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> b = launch(*display, bare, bareHome.path());
        const std::optional<Run> p = launch(*display, program, programHome.path());
        if (!b || !p) {
            std::fprintf(stderr, "run %d: a program showed no window\n", i + 1);
            return 1;
        }
        if (b->privateKiB <= 0 || p->privateKiB <= 0) {
            std::fprintf(stderr, "run %d: no memory figure in /proc\n", i + 1);
            return 1;
        }
        bareMs.push_back(b->startMs);
        programMs.push_back(p->startMs);
        wallRatios.push_back(p->startMs / b->startMs);
        bareCpuMs.push_back(b->startCpuMs);
        programCpuMs.push_back(p->startCpuMs);
        startRatios.push_back(p->startCpuMs / b->startCpuMs);
        barePrivate.push_back(double(b->privateKiB));
        programPrivate.push_back(double(p->privateKiB));
        memoryRatios.push_back(double(p->privateKiB) / double(b->privateKiB));
        rss.push_back(double(p->rssKiB));
        webEngineMapped = webEngineMapped || p->webEngineMapped;
    }
    const double startRatio = bench::median(startRatios);
    const double memoryRatio = bench::median(memoryRatios);
    std::printf("start to mapped window, %d runs in turn: wall clock\n", runs);
    std::printf("  bare Qt window   median %7.1f ms\n", bench::median(bareMs));
    std::printf("  Corvenmoor       median %7.1f ms\n", bench::median(programMs));
    std::printf("  ratio            median %7.2f (of each run's pair), ratio of medians %.2f\n",
                bench::median(wallRatios), bench::median(programMs) / bench::median(bareMs));
    std::printf("start to mapped window: CPU time of all threads\n");
    std::printf("  bare Qt window   median %7.1f ms\n", bench::median(bareCpuMs));
    std::printf("  Corvenmoor       median %7.1f ms\n", bench::median(programCpuMs));
    std::printf("  ratio            median %7.2f (of each run's pair)\n", startRatio);
    std::printf("idle, no status page on: private memory (RssAnon + VmSwap)\n");
    std::printf("  bare Qt window   median %7.2f MiB\n", bench::median(barePrivate) / 1024);
    std::printf("  Corvenmoor       median %7.2f MiB\n", bench::median(programPrivate) / 1024);
    std::printf("  ratio            median %7.2f (of each run's pair), target at most %.2f\n", memoryRatio,
                maxMemoryRatio);
    std::printf("  Corvenmoor VmRSS median %7.1f MiB\n", bench::median(rss) / 1024);
    std::printf("  Qt WebEngine mapped: %s\n", webEngineMapped ? "yes" : "no");
    std::printf("idle memory ratio %.2f (target at most %.2f); start CPU ratio %.2f\n", memoryRatio, maxMemoryRatio,
                startRatio);
    return memoryRatio > maxMemoryRatio || webEngineMapped ? 2 : 0;
}
