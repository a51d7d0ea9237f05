#pragma once

#include "companion/HTTPServer.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppState;
class PerformanceMonitor;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class UserDefaults;

// "Ajustes": the performance figures, the switch that keeps the program in the tray, and the
// companion server's controls (state, start/stop, port, token) with the addresses a companion
// device can reach. Fixed at 480 × 480; Escape and the close button dismiss it and leave the
// server as it is.
class ServerSettingsView : public QDialog {
    Q_OBJECT
public:
    static constexpr quint16 fallbackPort = 7878;
    static inline const QString hideDockIconKey = QStringLiteral("Corvenmoor.hideDockIcon");

    // One entry of the system's interface list, as far as the address filter needs it.
    struct InterfaceRecord {
        QString name;                      // empty: the entry has no name
        std::optional<int> family;         // nothing: the entry has no address
        std::optional<QString> numericHost; // nothing: the address could not be turned into text
    };

    // The digits of `text` as a port: Unicode numeric characters are kept, and anything but a
    // plain 0–9 number up to 65535 gives 7878 (0 passes).
    static quint16 sanitizePort(const QString &text);
    static QString serverStatusText(const HTTPServer::State &state);
    static QColor serverStatusColor(const HTTPServer::State &state);
    // IPv4, not loopback ("lo…"), converted, each address once in first-seen order.
    static QStringList filterIPv4(const QList<InterfaceRecord> &records);
    // The machine's IPv4 addresses from getifaddrs.
    static QStringList ipv4Addresses();

    // How the program leaves or rejoins the taskbar, given by whoever opens the settings. It is
    // called with the switch's new value after the value is stored.
    using DockPolicyHandler = std::function<void(bool hideDockIcon)>;
    void setDockPolicyHandler(DockPolicyHandler handler) { m_dockPolicy = std::move(handler); }

    // `defaults` null means UserDefaults::shared(); `monitor` null means the shared monitor;
    // `addresses` empty means ipv4Addresses().
    ServerSettingsView(AppState *app, HTTPServer &server, QWidget *parent = nullptr,
                       UserDefaults *defaults = nullptr, PerformanceMonitor *monitor = nullptr,
                       std::function<QStringList()> addresses = {});

    // Stores the switch's value and applies it.
    void setHideDockIcon(bool hide);

    QStringList localIPs() const { return m_localIPs; }
    // The scrolling column below the header.
    QScrollArea *column() const { return m_scroll; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshState();
    void refreshToken();
    void refreshPortField();
    void rebuildAddresses();
    void noDefaultButtons();

    QPointer<AppState> m_app;
    HTTPServer &m_server;
    UserDefaults &m_defaults;
    std::function<QStringList()> m_addressSource;
    QStringList m_localIPs;

    QScrollArea *m_scroll;
    QCheckBox *m_hideDock;
    QLabel *m_stateText;
    QPushButton *m_startStop;
    QLineEdit *m_port;
    QLabel *m_token;
    QVBoxLayout *m_addressRows;
    QWidget *m_addressBox;
    DockPolicyHandler m_dockPolicy;
    bool m_failureSaid = false;
};
