#include "platform/views/TrayHostWatcher.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

namespace {

const QString statusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// An XEmbed tray announces itself with a MANAGER client message on the root window once it owns
// its selection, and leaves by destroying the window that owns it (the toolkit watches that
// window for us). Both are rare, so any client message or destruction just asks for a re-read.
class X11TrayEvents : public QAbstractNativeEventFilter {
public:
    explicit X11TrayEvents(std::function<void()> changed) : m_changed(std::move(changed)) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE || type == XCB_DESTROY_NOTIFY)
            m_changed();
        return false; // never consumed: the toolkit handles the same events
    }

private:
    std::function<void()> m_changed;
};

} // namespace

TrayHostWatcher::TrayHostWatcher(Probe probe, QObject *parent)
    : QObject(parent), m_probe(probe ? std::move(probe) : Probe(&QSystemTrayIcon::isSystemTrayAvailable))
{
    m_available = m_probe();

    m_poll.setInterval(pollWhileAbsentMs);
    connect(&m_poll, &QTimer::timeout, this, &TrayHostWatcher::recheck);
    if (!m_available)
        m_poll.start();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_serviceWatcher = new QDBusServiceWatcher(statusNotifierWatcher, bus,
                                                   QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayHostWatcher::recheckSoon);
        for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(statusNotifierWatcher, QStringLiteral("/StatusNotifierWatcher"), statusNotifierWatcher,
                        QString::fromLatin1(signal), this, SLOT(recheck()));
    }

    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_x11Filter = std::make_unique<X11TrayEvents>([this] { recheckSoon(); });
        QCoreApplication::instance()->installNativeEventFilter(m_x11Filter.get());
    }
}

TrayHostWatcher::~TrayHostWatcher()
{
    if (m_x11Filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_x11Filter.get());
}

void TrayHostWatcher::recheckSoon()
{
    // After the event at hand has been handled, so the toolkit has taken note of the tray first;
    // a burst of events costs one re-read.
    if (m_recheckQueued)
        return;
    m_recheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_recheckQueued = false;
            recheck();
        },
        Qt::QueuedConnection);
}

void TrayHostWatcher::recheck()
{
    const bool available = m_probe();
    if (available)
        m_poll.stop();
    else if (!m_poll.isActive())
        m_poll.start();
    if (available == m_available)
        return;
    m_available = available;
    Q_EMIT availableChanged(available);
}
