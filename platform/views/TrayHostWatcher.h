#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QDBusServiceWatcher;

// Whether a tray host is there to hold the program's icon, followed for the whole run: a panel
// may start after the program (a race at login) or restart while it runs. The answer is read
// again when the StatusNotifier watcher's D-Bus name changes hands or its hosts come and go,
// when an XEmbed tray takes or leaves its `_NET_SYSTEM_TRAY_S<n>` selection (its MANAGER
// announcement, the destruction of its window), and every few seconds while no host is there,
// in case one came up unannounced.
class TrayHostWatcher : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<bool()>;
    static constexpr int pollWhileAbsentMs = 3000;

    // `probe` answers "is there a tray host now"; by default QSystemTrayIcon's own test.
    explicit TrayHostWatcher(Probe probe = {}, QObject *parent = nullptr);
    ~TrayHostWatcher() override;

    bool isAvailable() const { return m_available; }

public Q_SLOTS:
    // Reads the probe again; announces the new answer only when it changed.
    void recheck();

Q_SIGNALS:
    void availableChanged(bool available);

private:
    void recheckSoon();

    Probe m_probe;
    bool m_available = false;
    QTimer m_poll;
    bool m_recheckQueued = false;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    std::unique_ptr<QAbstractNativeEventFilter> m_x11Filter;
};
