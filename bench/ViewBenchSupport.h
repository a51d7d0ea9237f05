#pragma once

// What the benchmarks of the views share: running the event loop until a step's work is done,
// the shared settings in the temporary home, and a database view on screen.

#include "database/DBStore.h"
#include "database/views/DBView.h"
#include "platform/UserDefaults.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace bench {

// Runs what is queued, deletions included.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Runs `step` and everything it queued; returns the main thread's CPU time in ms.
inline double cpuOf(const std::function<void()> &step)
{
    const double start = threadCpuMs();
    step();
    settle();
    QCoreApplication::processEvents(); // and what that posted in turn
    return threadCpuMs() - start;
}

namespace detail {
struct TemporaryHome {
    TemporaryHome() { useTemporaryHome(dir); }
    QTemporaryDir dir;
};
} // namespace detail

// The application of a view benchmark: its home, the XDG folders and the shared settings are in a
// temporary folder made before the application object, so it never touches the user's data.
class Application : private detail::TemporaryHome, public QApplication {
public:
    Application(int &argc, char **argv) : QApplication(argc, argv)
    {
        UserDefaults::resetSharedForTesting(dir.path() + QStringLiteral("/.config/bench.conf"));
    }
    QString home() const { return dir.path(); }
};

// A database view of `store` at a desktop window's size, shown and settled.
inline std::unique_ptr<DBView> shownDBView(DBStore *store, DBService::Options options = {})
{
    auto view = std::make_unique<DBView>(store, nullptr, nullptr, std::move(options));
    view->resize(1100, 760);
    view->show();
    settle();
    return view;
}

} // namespace bench
