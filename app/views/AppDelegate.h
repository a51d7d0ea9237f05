#pragma once

#include "app/AppLogger.h"
#include "app/views/MainWindow.h"
#include "platform/views/TrayHostWatcher.h"
#include "statuspages/WebKitSweepResult.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppState;

class MenuBarRoot;
class QMenu;
class QSystemTrayIcon;
class StatusPagesStore;
class TrayPanelWindow;
class Updater;
class UserDefaults;
struct RepoInfo;

// The program's lifecycle and its windows: the launch steps and their log lines, the tray icon
// with its menu and panel, the main window (created on demand, again after it was closed),
// bringing it forward on request and on a second launch, and the update window.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Objects {
        AppState *app = nullptr;
        StatusPagesStore *pages = nullptr;
        UserDefaults *defaults = nullptr;
        Updater *updater = nullptr;
    };
    using Sweep = std::function<WebKitSweepResult()>;
    using SettingsPresenter = std::function<void(QWidget *over)>;

    explicit AppDelegate(Objects objects, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The sweep run once after launch, away from the main thread. Without one, the launch
    // reports the sweep as skipped.
    void setSweep(Sweep sweep) { m_sweep = std::move(sweep); }
    // Opens the settings over a window (sheet) or on their own (nullptr).
    void setSettingsPresenter(SettingsPresenter presenter) { m_settings = std::move(presenter); }
    // How the launch asks whether a tray host is there; by default the system's own answer.
    void setTrayProbe(TrayHostWatcher::Probe probe) { m_trayProbe = std::move(probe); }

    // The tools' views, the status bar and the settings window, registered with the shell.
    static void registerViews();

    // Logs, applies the taskbar policy (shows the main window unless the program lives in the
    // tray), starts the window tracker and the sweep, installs the tray icon and its menu.
    void applicationDidFinishLaunching();

    // "Abrir ventana": shows, restores, raises and activates the main window; opens a new one
    // when none exists.
    void openMainWindow();
    // A second launch of the program: shows, restores, raises and activates the main window,
    // creating it when none exists.
    void handleReopen();
    // Creates the main window if needed, shows it and brings it forward.
    MainWindow *showMainWindow();
    void quit();
    // What a check for updates shows: the update window, brought forward when it is open.
    void showUpdateWindow();
    // The settings switch "hide Dock icon": the main window leaves or rejoins the taskbar.
    void applyDockPolicy(bool hideDockIcon);
    void showSettings(QWidget *over);

    MainWindow *mainWindow() const { return m_mainWindow; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // Follows tray hosts from the launch on; null before it.
    TrayHostWatcher *trayHosts() const { return m_trayHosts; }
    QMenu *statusItemMenu() const { return m_statusMenu; }
    TrayPanelWindow *panel();
    MenuBarRoot *menuBarRoot() const { return m_root; }
    QString traySymbol() const { return m_traySymbol; }
    // Shows the panel (or hides it when it is on screen), as a click on the tray icon does.
    void togglePanel();
    void dismissMenuBarPopover();

    // The tray icon's symbol for the listed repositories: the worst health wins.
    static QString menuBarStatusIcon(const QList<RepoInfo> &repos);
    struct LogEntry {
        AppLogger::Level level;
        QString message;
    };
    static LogEntry janitorReport(const WebKitSweepResult &result);
    // true: the program lives in the tray and its main window stays out of the taskbar.
    static bool hidesDockIcon(const UserDefaults &defaults);

private:
    bool trayAvailable() const;
    bool skipsTaskbar() const;
    void trayAvailabilityChanged(bool available);
    void installStatusItem();
    void updateTrayIcon();
    void loadReposIfEmpty();
    void launchJanitorTask();
    void installWindowTracking();

    Objects m_objects;
    Sweep m_sweep;
    SettingsPresenter m_settings;
    TrayHostWatcher::Probe m_trayProbe;
    TrayHostWatcher *m_trayHosts = nullptr;
    bool m_hideDockIcon = false;
    QPointer<MainWindow> m_mainWindow;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_updateWindow;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_statusMenu = nullptr;
    TrayPanelWindow *m_panel = nullptr;
    MenuBarRoot *m_root = nullptr;
    QString m_traySymbol;
};
