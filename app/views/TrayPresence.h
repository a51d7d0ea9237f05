#pragma once

#include "git/models/RepoInfo.h"
#include "platform/views/TrayHostWatcher.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class MenuBarRoot;
class QMenu;
class QSystemTrayIcon;
class TrayPanelWindow;
class WindowTracker;
struct ShellServices;

// The program's presence outside its main window: the tray icon (its symbol and colour follow
// the repositories' worst health), the icon's menu, the panel it toggles, the tray hosts that
// come and go, and the window tracking the panel relies on.
class TrayPresence : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openMainWindow; // "Abrir ventana"
        std::function<void()> showMainWindow; // the panel's pin and gear
        std::function<void()> quit;
    };

    TrayPresence(ShellServices &services, WindowTracker &tracker, Actions actions, QObject *parent = nullptr);
    ~TrayPresence() override;

    // Starts following tray hosts (by default the system's own answer of whether one is there).
    void watchHosts(TrayHostWatcher::Probe probe);
    // Show, hide, state and focus changes of our windows reach the window tracker.
    void trackWindows();
    // The icon and its menu ("Abrir ventana", "Salir"), shown while a tray host is there.
    void installStatusItem();

    bool isAvailable() const;
    TrayHostWatcher *hosts() const { return m_hosts; }
    QSystemTrayIcon *icon() const { return m_tray; }
    QMenu *menu() const { return m_menu; }
    QString symbol() const { return m_symbol; }
    TrayPanelWindow *panel();
    MenuBarRoot *root() const { return m_root; }
    void togglePanel();
    // Hides the panel and the popups it opened.
    void dismissPanel();

    // The worst health among the repositories, none when there are none.
    static std::optional<RepoInfo::HealthColor> worstHealth(const QList<RepoInfo> &repos);
    // The icon's symbol for a worst health (none: all clean or no repositories).
    static QString symbolFor(std::optional<RepoInfo::HealthColor> health);

Q_SIGNALS:
    // A tray host appeared or went away.
    void availabilityChanged(bool available);

private:
    void updateIcon();
    void loadReposIfEmpty();

    ShellServices &m_services;
    WindowTracker &m_tracker;
    Actions m_actions;
    TrayHostWatcher *m_hosts = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_menu = nullptr;
    TrayPanelWindow *m_panel = nullptr;
    MenuBarRoot *m_root = nullptr;
    QString m_symbol;
    QString m_iconSymbol; // what the icon shows; drawn only while a host can show it
};
