/*
 * Replaces the C library's accept4 for the whole test program. Each call first waits while a test
 * holds the gate closed, then forwards to the next accept4 and counts EMFILE failures. A test
 * closes the gate, sets off a connection, waits with waitForAcceptAtGate until a call sits at the
 * gate, arranges what it needs, then opens it. g_mutex and g_changed carry the signal both ways.
 */
#include "AcceptHook.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <dlfcn.h>
#include <sys/socket.h>

namespace {

std::atomic<int> g_outOfDescriptors{0};

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_gateClosed = false;
bool g_waiting = false;

} // namespace

extern "C" int accept4(int fd, sockaddr *address, socklen_t *length, int flags)
{
    {
        std::unique_lock lock(g_mutex);
        if (g_gateClosed) {
            g_waiting = true;
            g_changed.notify_all();
            g_changed.wait(lock, [] { return !g_gateClosed; });
            g_waiting = false;
        }
    }
    using Accept4 = int (*)(int, sockaddr *, socklen_t *, int);
    // Looked up once, on the first call; RTLD_NEXT finds the accept4 this definition shadows.
    static const auto real = reinterpret_cast<Accept4>(::dlsym(RTLD_NEXT, "accept4"));
    const int result = real(fd, address, length, flags);
    if (result < 0 && errno == EMFILE)
        ++g_outOfDescriptors; // atomics leave errno alone
    return result;
}

namespace AcceptHook {

int acceptsOutOfDescriptors()
{
    return g_outOfDescriptors;
}

void closeGate()
{
    std::lock_guard lock(g_mutex);
    g_gateClosed = true;
}

bool waitForAcceptAtGate()
{
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(20), [] { return g_waiting; });
}

void openGate()
{
    std::lock_guard lock(g_mutex);
    g_gateClosed = false;
    g_changed.notify_all();
}

} // namespace AcceptHook
