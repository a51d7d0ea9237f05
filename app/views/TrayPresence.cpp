#include "app/views/TrayPresence.h"

#include "app/WindowTracker.h"
#include "app/views/MenuBarRoot.h"
#include "app/views/ShellServices.h"
#include "app/views/ShellWindows.h"
#include "git/AppState.h"
#include "platform/views/TrayPanelWindow.h"
#include "ui/Accessibility.h"
#include "ui/Palette.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>

namespace {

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

TrayPresence::TrayPresence(ShellServices &services, WindowTracker &tracker, Actions actions, QObject *parent)
    : QObject(parent), m_services(services), m_tracker(tracker), m_actions(std::move(actions))
{
}

TrayPresence::~TrayPresence()
{
    delete m_panel;
    delete m_menu;
}

void TrayPresence::watchHosts(TrayHostWatcher::Probe probe)
{
    m_hosts = new TrayHostWatcher(std::move(probe), this);
    connect(m_hosts, &TrayHostWatcher::availableChanged, this, [this](bool available) {
        if (m_tray) {
            // An icon shown while no host was there was never handed to one: showing it again
            // now does. One whose host has gone is taken down, to be handed to the next host.
            m_tray->hide();
            if (available) {
                updateIcon();
                m_tray->show();
            }
        }
        Q_EMIT availabilityChanged(available);
    });
}

bool TrayPresence::isAvailable() const
{
    return m_hosts && m_hosts->isAvailable();
}

void TrayPresence::trackWindows()
{
    WindowTracker &tracker = m_tracker;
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

void TrayPresence::installStatusItem()
{
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("statusItemMenu"));
    m_menu->addAction(QStringLiteral("Abrir ventana"), this, [this] {
        if (m_actions.openMainWindow)
            m_actions.openMainWindow();
    });
    m_menu->addSeparator();
    QAction *quitAction = m_menu->addAction(QStringLiteral("Salir"), this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("Corvenmoor"));
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    updateIcon();
    if (m_services.app)
        connect(m_services.app, &AppState::reposChanged, this, &TrayPresence::updateIcon);
    if (isAvailable())
        m_tray->show();
}

std::optional<RepoInfo::HealthColor> TrayPresence::worstHealth(const QList<RepoInfo> &repos)
{
    // Worst first: what most needs the user's attention.
    static const RepoInfo::HealthColor order[] = {RepoInfo::HealthColor::conflict, RepoInfo::HealthColor::behind,
                                                  RepoInfo::HealthColor::dirty, RepoInfo::HealthColor::ahead,
                                                  RepoInfo::HealthColor::clean};
    std::optional<RepoInfo::HealthColor> worst;
    auto rank = [](RepoInfo::HealthColor h) { return int(std::find(std::begin(order), std::end(order), h) - order); };
    for (const RepoInfo &repo : repos) {
        if (!worst || rank(repo.health()) < rank(*worst))
            worst = repo.health();
    }
    return worst;
}

QString TrayPresence::symbolFor(std::optional<RepoInfo::HealthColor> health)
{
    switch (health.value_or(RepoInfo::HealthColor::clean)) {
    case RepoInfo::HealthColor::conflict:
        return QStringLiteral("exclamationmark.triangle.fill");
    case RepoInfo::HealthColor::behind:
        return QStringLiteral("arrow.down.circle.fill");
    case RepoInfo::HealthColor::dirty:
        return QStringLiteral("pencil.circle.fill");
    case RepoInfo::HealthColor::ahead:
        return QStringLiteral("arrow.up.circle.fill");
    case RepoInfo::HealthColor::clean:
        break;
    }
    return QStringLiteral("checkmark.circle");
}

void TrayPresence::updateIcon()
{
    const auto health = worstHealth(m_services.app ? m_services.app->repos() : QList<RepoInfo>{});
    const QString symbol = symbolFor(health);
    m_symbol = symbol;
    // Without a host nothing shows the icon: its images are made when one comes. Tray hosts
    // flicker on every new icon: it is set only when the symbol changes.
    if (!m_tray || !isAvailable() || symbol == m_iconSymbol)
        return;
    m_iconSymbol = symbol;
    // In the health's own colour, so the symbol reads on light and dark panels alike.
    const QColor color = Palette::healthColor(health.value_or(RepoInfo::HealthColor::clean));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(SymbolIcon::pixmap(symbol, size, color));
    m_tray->setIcon(icon);
}

TrayPanelWindow *TrayPresence::panel()
{
    if (m_panel)
        return m_panel;
    m_panel = new TrayPanelWindow;
    // A top-level of its own, not a pane of something else.
    Accessibility::setRole(m_panel, QAccessible::Window);
    m_root = new MenuBarRoot(m_services, m_tracker,
                             MenuBarRoot::Actions{
                                 [this] {
                                     if (m_actions.showMainWindow)
                                         m_actions.showMainWindow();
                                 },
                                 [this] { dismissPanel(); },
                                 [this] {
                                     if (m_actions.quit)
                                         m_actions.quit();
                                 },
                             });
    m_panel->setContent(m_root);
    connect(m_panel, &TrayPanelWindow::appeared, this, [this] {
        m_root->appeared();
        loadReposIfEmpty();
    });
    return m_panel;
}

void TrayPresence::togglePanel()
{
    panel()->toggleForIcon(m_tray ? m_tray->geometry() : QRect());
}

void TrayPresence::dismissPanel()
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

void TrayPresence::loadReposIfEmpty()
{
    // Nothing scans at launch: the first look at the panel does, when nothing was scanned yet
    // (the main window's first look may have started that scan, or it found nothing).
    AppState *app = m_services.app;
    if (app && app->repos().isEmpty() && !app->loading() && !app->activeFoldersScanned())
        app->refresh();
}
