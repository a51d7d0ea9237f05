#include "app/views/AppDelegate.h"

#include "app/AppStartup.h"
#include "app/PerformanceMonitor.h"
#include "app/WindowTracker.h"
#include "app/shared/Palette.h"
#include "app/views/AppStatusBar.h"
#include "app/views/MainContainer.h"
#include "app/views/ServerSettingsView.h"
#include "app/views/ShellWindows.h"
#include "app/views/TabContent.h"
#include "git/views/RepoListView.h"
#include "app/views/MainWindow.h"
#include "app/views/MenuBarRoot.h"
#include "git/AppState.h"
#include "git/models/RepoInfo.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/SymbolIcon.h"
#include "platform/views/TaskbarHint.h"
#include "platform/views/TrayPanelWindow.h"
#include "platform/views/UpdateInfoWindow.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWindow>

namespace {

const QString hideDockIconKey = QStringLiteral("Corvenmoor.hideDockIcon");

// Show, hide and state changes of our own top-level windows reach the tracker.
class WindowEventFilter : public QObject {
public:
    explicit WindowEventFilter(WindowTracker &tracker, QObject *parent) : QObject(parent), m_tracker(tracker) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow()) {
                // After the event has been handled, so a hidden window reads as hidden.
                QMetaObject::invokeMethod(&m_tracker, &WindowTracker::refreshMainWindowVisible,
                                          Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    WindowTracker &m_tracker;
};

QWidget *widgetForWindow(QWindow *window)
{
    if (!window)
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window)
            return top;
    }
    return nullptr;
}

} // namespace

AppDelegate::AppDelegate(Objects objects, QObject *parent) : QObject(parent), m_objects(objects)
{
    if (m_objects.updater)
        connect(m_objects.updater, &Updater::checkRequested, this, &AppDelegate::showUpdateWindow);
}

void AppDelegate::showUpdateWindow()
{
    // One at a time: asking again brings the open one forward.
    if (!m_updateWindow) {
        m_updateWindow = new UpdateInfoWindow(m_objects.updater->installedVersion());
        m_updateWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_updateWindow->show();
    m_updateWindow->raise();
    m_updateWindow->activateWindow();
}

AppDelegate::~AppDelegate()
{
    if (m_trayHosts)
        ServerSettingsView::setDockPolicyHandler({}); // it would reach a delegate that is gone
    delete m_panel;
    delete m_statusMenu;
    delete m_updateWindow.data();
    if (m_mainWindow)
        delete m_mainWindow.data();
}

QString AppDelegate::menuBarStatusIcon(const QList<RepoInfo> &repos)
{
    bool conflict = false, behind = false, dirty = false, ahead = false;
    for (const RepoInfo &repo : repos) {
        switch (repo.health()) {
        case RepoInfo::HealthColor::conflict: conflict = true; break;
        case RepoInfo::HealthColor::behind: behind = true; break;
        case RepoInfo::HealthColor::dirty: dirty = true; break;
        case RepoInfo::HealthColor::ahead: ahead = true; break;
        case RepoInfo::HealthColor::clean: break;
        }
    }
    if (conflict)
        return QStringLiteral("exclamationmark.triangle.fill");
    if (behind)
        return QStringLiteral("arrow.down.circle.fill");
    if (dirty)
        return QStringLiteral("pencil.circle.fill");
    if (ahead)
        return QStringLiteral("arrow.up.circle.fill");
    return QStringLiteral("checkmark.circle");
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

void AppDelegate::registerViews()
{
    TabContent::registerMain(MainTab::mirrowDale,
                             [](const TabContent::Context &context) { return new RepoListView(context.app); });
    MainContainer::setStatusBarFactory(
        [](AppState *app) -> QWidget * { return new AppStatusBar(PerformanceMonitor::shared(), app); });
}

void AppDelegate::applyDockPolicy(bool hideDockIcon)
{
    m_hideDockIcon = hideDockIcon;
    if (m_mainWindow)
        TaskbarHint::setSkipTaskbar(m_mainWindow, skipsTaskbar());
}

bool AppDelegate::trayAvailable() const
{
    return m_trayHosts && m_trayHosts->isAvailable();
}

bool AppDelegate::skipsTaskbar() const
{
    // Out of the taskbar only while a tray icon can bring the program back.
    return m_hideDockIcon && trayAvailable();
}

void AppDelegate::trayAvailabilityChanged(bool available)
{
    if (m_tray) {
        // An icon shown while no host was there was never handed to one: showing it again now
        // does. One whose host has gone is taken down, to be handed to the next host.
        m_tray->hide();
        if (available)
            m_tray->show();
    }
    // Without a tray host nothing could bring a closed window back: quit with the last window.
    qApp->setQuitOnLastWindowClosed(!available);
    // The taskbar entry is the way back while no icon is there.
    applyDockPolicy(m_hideDockIcon);
}

void AppDelegate::showSettings(QWidget *over)
{
    if (m_settings) {
        m_settings(over);
        return;
    }
    if (!m_objects.app || !m_objects.app->server())
        return;
    if (!over && m_settingsWindow) {
        m_settingsWindow->raise();
        m_settingsWindow->activateWindow();
        return;
    }
    auto *dialog = new ServerSettingsView(m_objects.app, *m_objects.app->server(), over, m_objects.defaults);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Over a window it is a sheet: modal for that window only.
    dialog->setWindowModality(over ? Qt::WindowModal : Qt::NonModal);
    if (!over)
        m_settingsWindow = dialog; // one settings window at a time
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_hideDockIcon = hidesDockIcon(*m_objects.defaults);
    m_trayHosts = new TrayHostWatcher(m_trayProbe, this);
    connect(m_trayHosts, &TrayHostWatcher::availableChanged, this, &AppDelegate::trayAvailabilityChanged);
    ServerSettingsView::setDockPolicyHandler([this](bool hide) { applyDockPolicy(hide); });

    connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
        AppLogger::shared().log(AppLogger::Level::Info, QStringLiteral("applicationWillTerminate"),
                                {__FILE__, __LINE__, "applicationWillTerminate"});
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
    installWindowTracking();
    // Living in the tray means no main window at launch; otherwise it comes up in front.
    // Without a tray host the program could not be reached at all: the window comes up anyway.
    if (!m_hideDockIcon || !trayAvailable())
        showMainWindow();
    launchJanitorTask();
    installStatusItem();
    // "applicationDidFinishLaunching" and "Initial setup complete", written by the launch
    // sequence once the steps above have run; the sweep's report always follows them.
    AppStartup::applicationDidFinishLaunching();
}

void AppDelegate::installWindowTracking()
{
    WindowTracker &tracker = WindowTracker::shared();
    tracker.setPlatform(WindowTracker::Platform{
        &ShellWindows::windows,
        [](QObject *handle) {
            if (auto *w = qobject_cast<QWidget *>(handle))
                ShellWindows::bringForward(w);
        },
        [](QObject *handle) {
            if (auto *w = qobject_cast<QWidget *>(handle))
                w->hide();
        },
    });
    qApp->installEventFilter(new WindowEventFilter(tracker, this));
    connect(qApp, &QGuiApplication::focusWindowChanged, &tracker,
            [&tracker](QWindow *window) { tracker.windowBecameKey(widgetForWindow(window)); });
    connect(qApp, &QGuiApplication::applicationStateChanged, &tracker, [&tracker](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            tracker.refreshMainWindowVisible();
    });
    tracker.refreshMainWindowVisible();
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
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

void AppDelegate::installStatusItem()
{
    m_statusMenu = new QMenu;
    m_statusMenu->setObjectName(QStringLiteral("statusItemMenu"));
    m_statusMenu->addAction(QStringLiteral("Abrir ventana"), this, &AppDelegate::openMainWindow);
    m_statusMenu->addSeparator();
    QAction *quitAction = m_statusMenu->addAction(QStringLiteral("Salir"), this, &AppDelegate::quit);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("Corvenmoor"));
    m_tray->setContextMenu(m_statusMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    updateTrayIcon();
    if (m_objects.app)
        connect(m_objects.app, &AppState::reposChanged, this, &AppDelegate::updateTrayIcon);

    if (trayAvailable())
        m_tray->show();
    // Without a tray host nothing could bring a closed window back: quit with the last window.
    // Tray hosts that come or go later change this (trayAvailabilityChanged).
    qApp->setQuitOnLastWindowClosed(!trayAvailable());
}

void AppDelegate::updateTrayIcon()
{
    const QString symbol = menuBarStatusIcon(m_objects.app ? m_objects.app->repos() : QList<RepoInfo>{});
    // Tray hosts flicker on every new icon: set it only when the symbol changes.
    if (symbol == m_traySymbol)
        return;
    m_traySymbol = symbol;
    if (m_tray) {
        // Tinted with the health colour, so the symbol reads on light and dark panels alike.
        QColor color = Palette::gray();
        if (symbol.startsWith(QLatin1String("exclamationmark")))
            color = Palette::healthColor(RepoInfo::HealthColor::conflict);
        else if (symbol.startsWith(QLatin1String("arrow.down")))
            color = Palette::healthColor(RepoInfo::HealthColor::behind);
        else if (symbol.startsWith(QLatin1String("pencil")))
            color = Palette::healthColor(RepoInfo::HealthColor::dirty);
        else if (symbol.startsWith(QLatin1String("arrow.up")))
            color = Palette::healthColor(RepoInfo::HealthColor::ahead);
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48, 64})
            icon.addPixmap(SymbolIcon::pixmap(symbol, size, color));
        m_tray->setIcon(icon);
    }
}

TrayPanelWindow *AppDelegate::panel()
{
    if (m_panel)
        return m_panel;
    m_panel = new TrayPanelWindow;
    m_root = new MenuBarRoot(m_objects.app, *m_objects.pages, *m_objects.defaults, WindowTracker::shared(),
                             MenuBarRoot::Actions{
                                 [this] { showMainWindow(); },
                                 [this] { dismissMenuBarPopover(); },
                                 [this] { quit(); },
                             });
    m_panel->setContent(m_root);
    connect(m_panel, &TrayPanelWindow::appeared, this, [this] {
        m_root->appeared();
        loadReposIfEmpty();
    });
    return m_panel;
}

void AppDelegate::togglePanel()
{
    panel()->toggleForIcon(m_tray ? m_tray->geometry() : QRect());
}

void AppDelegate::dismissMenuBarPopover()
{
    if (!m_panel)
        return;
    while (QWidget *popup = QApplication::activePopupWidget()) {
        if (!TrayPanelWindow::belongsToPanel(popup))
            break;
        popup->close();
    }
    m_panel->hide();
}

void AppDelegate::loadReposIfEmpty()
{
    if (m_objects.app && m_objects.app->repos().isEmpty())
        m_objects.app->refresh();
}

MainWindow *AppDelegate::showMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = new MainWindow(m_objects.app, *m_objects.pages, *m_objects.defaults, *m_objects.updater,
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
    if (const auto &action = MenuBarRoot::openMainWindowAction()) {
        action();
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

void AppDelegate::quit()
{
    QCoreApplication::quit();
}
