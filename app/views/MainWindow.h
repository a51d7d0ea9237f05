#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

class AppState;
class MainContainer;
class QMenuBar;
struct ShellServices;

// The main window: title "Corvenmoor", object name "main", at least 720 × 600, the workbench's
// main container, a gear button "Ajustes" that opens the settings sheet, and a small menu bar
// ("Corvenmoor": check for updates, settings, quit). The first time it is shown with watched
// folders and nothing listed or being scanned, it starts the first scan. Deleted when closed; opening it again
// builds a fresh one. Should Qt make its native window anew while it is shown (it does when the
// first web page's GL-drawn view comes into it), the window keeps its state, place and size.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Actions {
        // Opens the settings as a sheet over a window, or as a window of their own (nullptr).
        std::function<void(QWidget *over)> showSettings;
        std::function<void()> quit;
    };

    MainWindow(const ShellServices &services, Actions actions, QWidget *parent = nullptr);

    MainContainer *container() const { return m_container; }
    // The menu bar, which shares the window's top row with the gear (the base class's would
    // replace that row with a bar of its own).
    QMenuBar *menuBar() const { return m_menuBar; }
    QAction *settingsAction() const { return m_settings; }
    QAction *gearAction() const { return m_gear; }
    QAction *quitAction() const { return m_quit; }
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The scan a first look at the dashboard needs: nothing else scans by itself on a desktop
    // without a tray, and an empty list would otherwise claim that nothing was found.
    void scanIfNothingListed();

    QPointer<AppState> m_app;
    bool m_shownBefore = false;
    MainContainer *m_container = nullptr;
    WId m_nativeWindow = 0; // the native window the window was shown in
    QMenuBar *m_menuBar = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_gear = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_checkForUpdates = nullptr;
};
