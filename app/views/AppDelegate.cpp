#include "app/views/AppDelegate.h"

#include "app/AppStartup.h"
#include "app/PerformanceMonitor.h"
#include "app/WindowTracker.h"
#include "app/views/AppStatusBar.h"
#include "app/views/SettingsWindows.h"
#include "app/views/ShellWindows.h"
#include "app/views/TrayPresence.h"
#include "platform/UserDefaults.h"
#include "platform/views/TaskbarHint.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>

namespace {
const QString hideDockIconKey = QStringLiteral("Corvenmoor.hideDockIcon");
}

AppDelegate::AppDelegate(ShellServices services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    m_tray = new TrayPresence(m_services, WindowTracker::shared(),
                              TrayPresence::Actions{
                                  [this] { openMainWindow(); },
                                  [this] { showMainWindow(); },
                                  [this] { quit(); },
                              },
                              this);
    connect(m_tray, &TrayPresence::availabilityChanged, this, &AppDelegate::trayAvailabilityChanged);
    m_windows = new SettingsWindows(m_services, [this](bool hide) { applyDockPolicy(hide); }, this);
    QCoreApplication::instance()->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    delete m_windows; // before the services it reads go
    delete m_tray;
    if (m_mainWindow)
        delete m_mainWindow.data();
}

void AppDelegate::registerStatusBar(ShellServices &services)
{
    services.statusBar = [](AppState *app) -> QWidget * { return new AppStatusBar(PerformanceMonitor::shared(), app); };
}

AppDelegate::LogEntry AppDelegate::janitorReport(const WebKitSweepResult &r)
{
    if (r.skipped)
        return {AppLogger::Level::Warn, QStringLiteral("WebKit janitor: skipped (responsibility symbol unavailable)")};
    if (r.reaped < 1)
        return {AppLogger::Level::Info,
                QString::asprintf("WebKit janitor: clean (scanned %d pids, %d webkit alive)", r.scanned, r.webkit)};
    return {AppLogger::Level::Info,
            QString::asprintf("WebKit janitor: reaped %d orphan(s), freed ~%.0f MB (scanned %d pids, %d webkit, "
                              "%d abandoned)",
                              r.reaped, r.freedMB, r.scanned, r.webkit, r.abandoned)};
}

bool AppDelegate::hidesDockIcon(const UserDefaults &defaults)
{
    return defaults.boolValue(hideDockIconKey, false);
}

void AppDelegate::showSettings(QWidget *over)
{
    if (m_settings)
        m_settings(over);
    else
        m_windows->showSettings(over);
}

void AppDelegate::applyDockPolicy(bool hideDockIcon)
{
    m_hideDockIcon = hideDockIcon;
    if (m_mainWindow)
        TaskbarHint::setSkipTaskbar(m_mainWindow, skipsTaskbar());
}

bool AppDelegate::trayAvailable() const
{
    return m_tray->isAvailable();
}

bool AppDelegate::skipsTaskbar() const
{
    // Out of the taskbar only while a tray icon can bring the program back.
    return m_hideDockIcon && trayAvailable();
}

void AppDelegate::trayAvailabilityChanged(bool available)
{
    // Without a tray host nothing could bring a closed window back: quit with the last window.
    qApp->setQuitOnLastWindowClosed(!available);
    // The taskbar entry is the way back while no icon is there.
    applyDockPolicy(m_hideDockIcon);
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_hideDockIcon = hidesDockIcon(*m_services.defaults);
    logLifecycle();
    m_tray->trackWindows();
    // Living in the tray means no main window at launch; otherwise it comes up in front, before
    // the look for a tray host (a round trip to the session bus) so as not to wait for it.
    // Without a tray host the program could not be reached at all: the window comes up anyway.
    if (!m_hideDockIcon)
        showMainWindow();
    m_tray->watchHosts(m_trayProbe);
    if (m_hideDockIcon && !trayAvailable())
        showMainWindow();
    launchJanitorTask();
    m_tray->installStatusItem();
    // The quit and taskbar rules for the host found at launch; hosts that come or go later
    // run them again.
    trayAvailabilityChanged(trayAvailable());
    // "applicationDidFinishLaunching" and "Initial setup complete", written by the launch
    // sequence once the steps above have run; the sweep's report always follows them.
    AppStartup::applicationDidFinishLaunching();
}

void AppDelegate::logLifecycle()
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        AppLogger::shared().log(AppLogger::Level::Info, QStringLiteral("applicationWillTerminate"),
                                {__FILE__, __LINE__, "applicationWillTerminate"});
        leaveScreen();
        AppLogger::shared().flush(1000);
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            AppLogger::shared().log(AppLogger::Level::Info, QStringLiteral("applicationDidBecomeActive"),
                                    {__FILE__, __LINE__, "applicationDidBecomeActive"});
        else if (state == Qt::ApplicationInactive)
            AppLogger::shared().log(AppLogger::Level::Info, QStringLiteral("applicationDidResignActive"),
                                    {__FILE__, __LINE__, "applicationDidResignActive"});
    });
}

void AppDelegate::leaveScreen()
{
    // The quit may still wait for Git runs that change a repository; meanwhile nothing of the
    // program stays on screen, and a tray host that turns up does not bring the icon back.
    if (m_tray->hosts())
        m_tray->hosts()->blockSignals(true);
    if (QSystemTrayIcon *icon = m_tray->icon())
        icon->hide();
    m_tray->dismissPanel();
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
}

void AppDelegate::launchJanitorTask()
{
    Sweep sweep = m_sweep ? m_sweep : Sweep([] {
        WebKitSweepResult result;
        result.skipped = true;
        return result;
    });
    QThread *thread = QThread::create([sweep] {
        const WebKitSweepResult result = sweep();
        QMetaObject::invokeMethod(
            qApp,
            [result] {
                const LogEntry entry = janitorReport(result);
                AppLogger::shared().log(entry.level, entry.message,
                                        {__FILE__, __LINE__, "applicationDidFinishLaunching"});
                // The sweep read every process's files: what it freed goes back to the system.
                AppStartup::releaseLaunchMemory();
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

MainWindow *AppDelegate::showMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = new MainWindow(m_services,
                                      MainWindow::Actions{
                                          [this](QWidget *over) { showSettings(over); },
                                          [this] { quit(); },
                                      });
        TaskbarHint::setSkipTaskbar(m_mainWindow, skipsTaskbar());
        m_mainWindow->resize(1100, 760);
    }
    ShellWindows::bringForward(m_mainWindow);
    return m_mainWindow;
}

void AppDelegate::openMainWindow()
{
    if (QWidget *main = ShellWindows::findMainWindow()) {
        ShellWindows::bringForward(main);
        return;
    }
    if (m_services.openMainWindow) {
        m_services.openMainWindow();
        return;
    }
    // Nothing else would open it: the menu item must never be a dead end.
    showMainWindow();
}

void AppDelegate::handleReopen()
{
    // Whatever else is on screen (the panel, a settings window, an XEmbed tray icon, which is
    // a visible window of ours too), a second launch is the user asking for the main window.
    if (QWidget *main = ShellWindows::findMainWindow())
        ShellWindows::bringForward(main);
    else
        showMainWindow();
}

bool AppDelegate::quit()
{
    if (!mayQuit(false))
        return false;
    // The quit event is delivered within quit() while the event loop runs: it is not checked again.
    m_quitDecided = true;
    QCoreApplication::quit();
    m_quitDecided = false;
    return true;
}

bool AppDelegate::mayQuit(bool bringWindowBack)
{
    if (m_askingToQuit)
        return false; // the question is on screen already
    if (!m_services.retryFailedSaves)
        return true;
    const QStringList unsaved = m_services.retryFailedSaves();
    if (unsaved.isEmpty())
        return true;
    // After the last window closed, the question comes over the main window brought back: the
    // user sees what is unsaved, and closing the question leaves a window on screen (else that
    // would count as the last window closing again).
    if (bringWindowBack)
        showMainWindow();
    m_askingToQuit = true;
    const bool anyway = m_quitQuestion ? m_quitQuestion(unsaved) : askQuitAnyway(unsaved);
    m_askingToQuit = false;
    return anyway;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Every quit ends in this event; "Salir" has decided already and a signal cannot be asked.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_quitDecided
        && !AppStartup::quitRequestedBySignal() && !mayQuit(true))
        return true;
    return QObject::eventFilter(watched, event);
}

bool AppDelegate::askQuitAnyway(const QStringList &unsavedFiles)
{
    QWidget *over = m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.data() : nullptr;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Corvenmoor"),
                    QStringLiteral("No se pudo guardar %1. ¿Salir igual?").arg(unsavedFiles.join(QStringLiteral(", "))),
                    QMessageBox::NoButton, over);
    box.setTextFormat(Qt::PlainText);
    QPushButton *leave = box.addButton(QStringLiteral("Salir igual"), QMessageBox::DestructiveRole);
    QPushButton *stay = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.exec();
    return box.clickedButton() == leave;
}
