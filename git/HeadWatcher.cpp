/*
 * Runs one non-blocking inotify instance whose descriptor a QSocketNotifier watches on the owner's
 * event loop. Each activation drains every queued event and emits headChanged() at most once.
 * m_watches counts how many add() calls share each watch descriptor. readEvents uses it to drop
 * the events of cleared watches and to forget watches the kernel removed.
 */
#include "git/HeadWatcher.h"

#include "common/NativePath.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr uint32_t headMask = IN_ATTRIB | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;
}

HeadWatcher::HeadWatcher(QObject *parent) : QObject(parent)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify no notifier is made; add() then always fails and descriptor() stays -1.
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HeadWatcher::readEvents);
}

HeadWatcher::~HeadWatcher()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HeadWatcher::add(const QString &path)
{
    if (m_fd < 0)
        return false;
    const int wd = ::inotify_add_watch(m_fd, NativePath::encode(path).constData(), headMask);
    if (wd < 0)
        return false;
    // inotify returns the same descriptor for an inode already watched, so the map counts entries
    // per descriptor while m_entries counts every successful add.
    ++m_watches[wd];
    ++m_entries;
    return true;
}

void HeadWatcher::clear()
{
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it)
        ::inotify_rm_watch(m_fd, it.key()); // fails harmlessly for a watch the kernel already dropped
    m_watches.clear();
    m_entries = 0;
}

void HeadWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[4096];
    bool relevant = false;
    for (;;) {
        // Reads until the non-blocking descriptor has nothing left, so one activation empties the
        // queue.
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t offset = 0; offset < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            // Each record is the fixed header plus len bytes of name, which is 0 for a watched
            // file itself.
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            // A full kernel queue dropped events, possibly some of ours: rescan to be safe.
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = relevant || !m_watches.isEmpty();
                continue;
            }
            // Events of watches removed by clear() may still be queued: they belong to a
            // set that no longer exists.
            if (!m_watches.contains(event->wd))
                continue;
            if (event->mask & IN_IGNORED) {
                // IN_IGNORED means the kernel dropped the watch, so its descriptor is forgotten
                // and later events carrying that number are skipped.
                m_watches.remove(event->wd);
                continue;
            }
            if (event->mask & headMask)
                relevant = true;
        }
    }
    if (relevant)
        Q_EMIT headChanged();
}
