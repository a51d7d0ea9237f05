/*
 * Fills the tray panel with one of two contents, switching whenever the main window's visibility
 * changes: an empty placeholder while the main window is visible, otherwise a compact
 * MainContainer whose header carries three HeaderIconButtons. WindowTracker says whether the main
 * window is visible, and its signal triggers each rebuild. The Actions callbacks carry out showing
 * the main window, dismissing the panel and quitting. Opening the main window is a two-step
 * sequence: the showMainWindow callback runs at once, and 100 ms later the window is raised and
 * the tracker refreshed. That refresh can in turn flip visibility and rebuild the panel.
 */
#include "app/views/MenuBarRoot.h"

#include "app/WindowTracker.h"
#include "app/views/MainContainer.h"
#include "app/views/ShellServices.h"
#include "app/views/ShellWindows.h"
#include "ui/ShellStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Accessibility.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

HeaderIconButton::HeaderIconButton(const QString &symbol, int symbolSize, const QString &help, QWidget *parent)
    : QToolButton(parent), m_symbol(symbol), m_symbolSize(symbolSize)
{
    // At 28 × 28 the focus ring's radius of width / 2 = 14 makes it a full circle around the
    // button.
    setFixedSize(28, 28);
    Accessibility::setHelp(this, help);
    setFocusPolicy(Qt::TabFocus);
    setAutoRaise(true);
}

void HeaderIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The fill is stronger while the button is held down (0.2 instead of 0.1), which is the only
    // pressed feedback since the button paints itself.
    ShellStyle::paintCircleLabel(p, this, isDown() ? 0.2 : 0.1, 0.2, m_symbol, m_symbolSize, ShellStyle::primary(this));
    if (Accessibility::showsFocus(this))
        Accessibility::paintFocusRing(p, this, QRectF(rect()), width() / 2.0);
}

MenuBarRoot::MenuBarRoot(ShellServices &services, WindowTracker &tracker, Actions actions, QWidget *parent)
    : QWidget(parent), m_services(services), m_tracker(tracker), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("menuBarRoot"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each visibility flip swaps the whole content. A panel that is on screen when the main window
    // becomes visible also hands focus over and closes itself.
    connect(&m_tracker, &WindowTracker::mainWindowVisibleChanged, this, [this] {
        rebuild();
        // The 1 × 1 view "appears" only when the panel is on screen.
        if (m_tracker.mainWindowVisible() && window()->isVisible())
            focusMainWindowAndClosePanel();
    });
    rebuild();
}

void MenuBarRoot::rebuild()
{
    // The old content is hidden at once but deleted only later, so a click handler still running
    // inside it is not cut off.
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    // Cleared before either branch, so container() is null whenever the placeholder is showing.
    m_container = nullptr;
    if (m_tracker.mainWindowVisible()) {
        auto *empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("mainWindowVisiblePlaceholder"));
        m_content = empty;
    } else {
        auto *header = new QWidget;
        auto *buttons = new QHBoxLayout(header);
        buttons->setContentsMargins(10, 0, 4, 0);
        buttons->setSpacing(8);
        m_pin = new HeaderIconButton(
            QStringLiteral("pin.fill"), 13,
            QStringLiteral("Anclar — abre la vista actual en la ventana principal (no se cierra al perder foco)"), header);
        m_gear = new HeaderIconButton(QStringLiteral("gearshape"), 14, QStringLiteral("Abrir ventana / Ajustes"), header);
        m_power = new HeaderIconButton(QStringLiteral("power"), 14, QStringLiteral("Salir"), header);
        for (HeaderIconButton *b : {m_pin.data(), m_gear.data(), m_power.data()})
            buttons->addWidget(b);
        connect(m_pin, &QToolButton::clicked, this, &MenuBarRoot::pinAction);
        connect(m_gear, &QToolButton::clicked, this, &MenuBarRoot::openMainWindow);
        connect(m_power, &QToolButton::clicked, this, [this] {
            if (m_actions.quit)
                m_actions.quit();
        });
        // Starts from the shared options and overrides only what the narrow panel needs: vertical
        // notes, a status bar and the header buttons after the tab row.
        MainContainer::Options options = m_services.containerOptions();
        options.headerTrailing = header;
        options.notesOrientation = Qt::Vertical;
        options.showStatusBar = true;
        m_container = new MainContainer(m_services.app, *m_services.pages, *m_services.defaults, options, this);
        m_content = m_container;
    }
    layout()->addWidget(m_content);
    m_content->show();
}

void MenuBarRoot::registerOpenMainWindowAction()
{
    // The stored callback holds a guarded pointer, so a call made after this root is destroyed
    // does nothing.
    m_services.openMainWindow = [root = QPointer<MenuBarRoot>(this)] {
        if (root)
            root->openMainWindow();
    };
}

void MenuBarRoot::appeared()
{
    registerOpenMainWindowAction();
    if (m_tracker.mainWindowVisible())
        focusMainWindowAndClosePanel();
}

void MenuBarRoot::focusMainWindowAndClosePanel()
{
    m_tracker.focusMainWindow();
    // Dismissal waits for the event loop to come round again, so the panel is not torn down while
    // the event that led here is still being handled.
    QTimer::singleShot(0, this, [this] {
        if (m_actions.dismissMenuBarPopover)
            m_actions.dismissMenuBarPopover();
    });
}

void MenuBarRoot::pinAction()
{
    openMainWindow();
    // The same deferred dismissal as focusMainWindowAndClosePanel; the delayed raise queued by
    // openMainWindow still runs afterwards because it belongs to this root, not to the panel's
    // visibility.
    QTimer::singleShot(0, this, [this] {
        if (m_actions.dismissMenuBarPopover)
            m_actions.dismissMenuBarPopover();
    });
}

void MenuBarRoot::openMainWindow()
{
    if (m_actions.showMainWindow)
        m_actions.showMainWindow();
    // Not cancellable: two quick requests each bring the window forward.
    QTimer::singleShot(100, this, &MenuBarRoot::bringMainWindowToFront);
}

void MenuBarRoot::bringMainWindowToFront()
{
    // If no main window is found, only the tracker is refreshed; that refresh is also what may
    // emit the visibility change that rebuilds this panel.
    if (QWidget *main = ShellWindows::findMainWindow())
        ShellWindows::bringForward(main);
    m_tracker.refreshMainWindowVisible();
}
