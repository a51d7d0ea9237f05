#pragma once

#include "app/views/MainWindow.h"
#include "app/views/ShellServices.h"
#include "platform/AppLogger.h"
#include "platform/views/TrayHostWatcher.h"
#include "statuspages/WebKitSweepResult.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class SettingsWindows;
class TrayPresence;
class UserDefaults;

// The program's lifecycle: the launch steps and their log lines, the main window (created on
// demand, again after it was closed), bringing it forward on request and on a second launch,
// whether it stays out of the taskbar, and quitting. The tray (TrayPresence) and the settings
// and update windows (SettingsWindows) are its parts; it hands them the shell's services.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using Sweep = std::function<WebKitSweepResult()>;
    using SettingsPresenter = std::function<void(QWidget *over)>;
    // Asked when documents still cannot be saved at "Salir" (their file names): true to quit
    // all the same.
    using QuitQuestion = std::function<bool(const QStringList &unsavedFiles)>;

    // Copies the services; every window made from here on shares the copy.
    explicit AppDelegate(ShellServices services, QObject *parent = nullptr);
    ~AppDelegate() override;

    ShellServices &services() { return m_services; }

    // The sweep run once after launch, away from the main thread. Without one, the launch
    // reports the sweep as skipped.
    void setSweep(Sweep sweep) { m_sweep = std::move(sweep); }
    // Opens the settings over a window (sheet) or on their own (nullptr) instead of the
    // settings windows.
    void setSettingsPresenter(SettingsPresenter presenter) { m_settings = std::move(presenter); }
    // How the launch asks whether a tray host is there; by default the system's own answer.
    void setTrayProbe(TrayHostWatcher::Probe probe) { m_trayProbe = std::move(probe); }
    // Replaces the message box that asks whether to quit with unsaved documents.
    void setQuitQuestion(QuitQuestion question) { m_quitQuestion = std::move(question); }

    // The status bar every container shows, in `services`.
    static void registerStatusBar(ShellServices &services);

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
    // "Salir": a document whose last save failed is saved once more; when that fails too, the
    // user is asked ("No se pudo guardar <file>. ¿Salir igual?") and may stay. True when the
    // quit goes ahead. A quit that comes about otherwise (the last window closed while there is
    // no tray) is checked the same way; staying brings the main window back. A quit asked for
    // by a signal asks nothing.
    bool quit();
    // The settings switch "hide Dock icon": the main window leaves or rejoins the taskbar.
    void applyDockPolicy(bool hideDockIcon);
    void showSettings(QWidget *over);

    MainWindow *mainWindow() const { return m_mainWindow; }
    // The tray icon, its menu and the panel; the tray hosts are followed from the launch on.
    TrayPresence *tray() const { return m_tray; }

    struct LogEntry {
        AppLogger::Level level;
        QString message;
    };
    static LogEntry janitorReport(const WebKitSweepResult &result);
    // true: the program lives in the tray and its main window stays out of the taskbar.
    static bool hidesDockIcon(const UserDefaults &defaults);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mayQuit(bool bringWindowBack);
    bool trayAvailable() const;
    bool skipsTaskbar() const;
    void trayAvailabilityChanged(bool available);
    void logLifecycle();
    // At quit: the windows, the panel and the tray icon go at once.
    void leaveScreen();
    void launchJanitorTask();
    bool askQuitAnyway(const QStringList &unsavedFiles);

    ShellServices m_services;
    Sweep m_sweep;
    SettingsPresenter m_settings;
    TrayHostWatcher::Probe m_trayProbe;
    QuitQuestion m_quitQuestion;
    bool m_askingToQuit = false;
    bool m_quitDecided = false;
    bool m_hideDockIcon = false;
    QPointer<MainWindow> m_mainWindow;
    TrayPresence *m_tray = nullptr;
    SettingsWindows *m_windows = nullptr;
};
