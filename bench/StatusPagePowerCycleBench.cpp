// Switches one status page off and on again and again, as a user does with its power control,
// and prints this process's RssAnon after each cycle: switching a page off must give back what
// the live page held, so once warm the figure stays where it was.
//
// Beside it, the number of live QObjects: a page, view or connection object left behind by a
// cycle shows there before it shows in the memory figure.
//
// Usage: bench_status_page_power_cycle [cycles] [--no-trim]
//   cycles     default 50; offscreen unless QT_QPA_PLATFORM is set (xcb under xvfb-run works too)
//   --no-trim  read RssAnon as it is, without first handing freed heap back to the system

#include "app/MainTab.h"
#include "app/views/MainContainer.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagePool.h"
#include "statuspages/StatusPagesStore.h"
#include "statuspages/views/StatusPagesRegistration.h"
#include "statuspages/views/WebEngineModule.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>

#include <malloc.h>
#include <unistd.h>

using bench::rssAnonKiB;

// Qt's object hooks (the ones debugging tools use): called for every QObject made and destroyed.
namespace QHooks {
enum HookIndex { AddQObject = 3, RemoveQObject = 4 };
}
extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace {

std::atomic<qint64> liveObjects{0};

void objectAdded(QObject *)
{
    ++liveObjects;
}

void objectRemoved(QObject *)
{
    --liveObjects;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets deferred deletions and the engine's own clean-up run before a reading.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int cycles = 50;
    bool trim = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-trim") == 0)
            trim = false;
        else
            cycles = std::max(2, std::atoi(argv[i]));
    }
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[QHooks::RemoveQObject] = reinterpret_cast<quintptr>(&objectRemoved);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    WebEngineModule::setPath(QStringLiteral(CORVENMOOR_WEBENGINE_MODULE));
    QApplication app(argc, argv);

    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &requests] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                ++requests;
                QByteArray body = "<html><head><title>Estado</title></head><body><h1>Todo bien</h1>";
                for (int i = 0; i < 200; ++i)
                    body += "<p>Servicio " + QByteArray::number(i) + ": operativo</p>";
                body += "</body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());

    TabContent::Registry tabs;
    registerStatusPageViews(tabs);
    UserDefaults defaults(home.filePath(QStringLiteral("bench.conf")));
    StatusPagesStore store;
    store.add(QStringLiteral("Local"), url, false);
    const QString id = store.pages().first().id;
    defaults.setValue(MainTabs::activeTabKey, QStringLiteral("page:") + id);

    MainContainer::Options options;
    options.tabs = &tabs;
    MainContainer container(nullptr, store, defaults, options);
    container.resize(900, 700);
    container.show();
    auto *pool = qobject_cast<StatusPagePool *>(container.pagePool());
    if (!pool) {
        std::fprintf(stderr, "no page pool\n");
        return 1;
    }
    const auto loaded = [&] { return pool->holds(id) && pool->navigationState(id) == StatusPagePool::PageState{}; };
    if (!waitUntil(loaded)) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    settle(500);

    std::printf("cycle  RssAnon(kB)  change(kB)  QObjects\n");
    qint64 previous = rssAnonKiB();
    QList<qint64> readings{previous};
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        store.setEnabled(id, false);
        if (!waitUntil([&] { return !pool->holds(id); })) {
            std::fprintf(stderr, "cycle %d: the page was not discarded\n", cycle);
            return 1;
        }
        settle(100);
        const int before = requests;
        store.setEnabled(id, true);
        if (!waitUntil([&] { return requests > before && loaded(); })) {
            std::fprintf(stderr, "cycle %d: the page did not load again\n", cycle);
            return 1;
        }
        settle(300);
        if (!qEnvironmentVariableIsSet("BENCH_NO_TRIM"))
            if (trim)
            ::malloc_trim(0); // freed heap handed back, so what stays is what is still held
        const qint64 now = rssAnonKiB();
        std::printf("%5d  %11lld  %+10lld  %8lld\n", cycle, static_cast<long long>(now),
                    static_cast<long long>(now - previous), static_cast<long long>(liveObjects.load()));
        std::fflush(stdout);
        readings << now;
        previous = now;
    }
    // Warm: the first fifth of the cycles fills caches, pools and the engine's own state. Both
    // the average and the median change are shown: a leak moves the average, while a block the
    // allocator takes once (a new arena for a new thread) moves the average only.
    const int warm = std::max(1, cycles / 5);
    QList<qint64> changes;
    for (int cycle = warm + 1; cycle <= cycles; ++cycle)
        changes << readings.at(cycle) - readings.at(cycle - 1);
    std::sort(changes.begin(), changes.end());
    const qint64 total = readings.at(cycles) - readings.at(warm);
    const double median = changes.size() % 2 ? double(changes.at(changes.size() / 2))
                                              : (changes.at(changes.size() / 2 - 1) + changes.at(changes.size() / 2)) / 2.0;
    std::printf("RssAnon once warm (cycles %d-%d): %+lld kB in all, %.1f kB a cycle on average, %.1f kB a cycle "
                "median (goal: under 50 kB a cycle)\n",
                warm + 1, cycles, static_cast<long long>(total), double(total) / double(cycles - warm), median);
    return 0;
}
