/*
 * Shows the tray panel beside the tray icon and closes it the way a menu closes. showForIcon picks
 * a screen, asks placement for the top-left corner and activates the window; toggleForIcon uses
 * the time since the last hide to tell apart a click that just closed the panel. Every application
 * focus change reaches focusWindowChanged, which hides the panel once the focus lands outside it,
 * with belongsToPanel counting popups opened from the panel as inside. showEvent and hideEvent
 * reset the focus flag that gates this, and hideEvent starts the timer toggleForIcon reads.
 */
#include "platform/views/TrayPanelWindow.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

TrayPanelWindow::TrayPanelWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("trayPanel"));
    // The role property is what belongsToPanel looks for to recognise this window as the panel.
    setProperty(roleProperty, QString::fromLatin1(roleValue));
    setWindowTitle(QStringLiteral("Corvenmoor — panel"));
    setFixedSize(panelSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TrayPanelWindow::focusWindowChanged);
}

void TrayPanelWindow::setContent(QWidget *content)
{
    // The previous content is deleted on a later turn of the event loop, not at once; a null
    // content leaves the panel empty.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

QPoint TrayPanelWindow::placement(const QRect &iconGeometry, const QPoint &pointer, const QRect &available,
                                  const QSize &size)
{
    // Example: an available area of 1920 × 1080 at the origin and the 640 × 760 panel give maxX
    // 1280 and maxY 320; an icon at (1850, 0) of 24 × 24 has centre x 1861, so x 1541 clamps to
    // 1280, and since the icon is in the top half, y is its bottom plus one, 24.
    const int maxX = std::max(available.left(), available.right() - size.width() + 1);
    const int maxY = std::max(available.top(), available.bottom() - size.height() + 1);
    if (!iconGeometry.isValid() || iconGeometry.isEmpty()) {
        // The tray host keeps the icon's place to itself: take the screen corner nearest to
        // the pointer, which has just clicked the icon.
        const bool right = !available.contains(pointer) || pointer.x() >= available.center().x();
        const bool bottom = available.contains(pointer) && pointer.y() > available.center().y();
        return QPoint(right ? maxX : available.left(), bottom ? maxY : available.top());
    }
    const bool iconAtBottom = iconGeometry.center().y() > available.center().y();
    const int x = iconGeometry.center().x() - size.width() / 2;
    const int y = iconAtBottom ? iconGeometry.top() - size.height() : iconGeometry.bottom() + 1;
    return QPoint(std::clamp(x, available.left(), maxX), std::clamp(y, available.top(), maxY));
}

bool TrayPanelWindow::belongsToPanel(const QWidget *widget)
{
    // Each step takes the widget's top-level window and checks its role, then moves to the widget
    // that window hangs from or, for a parentless window, to the object in its popover-of
    // property; the walk returns false when there is none or that object is not a widget.
    for (const QWidget *w = widget; w;) {
        const QWidget *top = w->window();
        if (top->property(roleProperty).toString() == QLatin1String(roleValue))
            return true;
        // Popups (menus, the add-page form) hang from a widget inside the window that opened them.
        const QWidget *opener = top->parentWidget();
        if (!opener) {
            if (const QObject *of = top->property("corvenmoorPopoverOf").value<QObject *>())
                opener = qobject_cast<const QWidget *>(of);
        }
        w = opener;
    }
    return false;
}

void TrayPanelWindow::showForIcon(const QRect &iconGeometry)
{
    QScreen *screen = QGuiApplication::screenAt(iconGeometry.center());
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(placement(iconGeometry, QCursor::pos(), screen->availableGeometry()));
    show();
    raise();
    activateWindow();
}

void TrayPanelWindow::toggleForIcon(const QRect &iconGeometry)
{
    if (isVisible()) {
        hide();
        return;
    }
    // A click on the icon first takes the focus from the open panel, which hides it; the
    // click itself then means "close", not "open again".
    if (m_sinceHidden.isValid() && m_sinceHidden.elapsed() < 300)
        return;
    showForIcon(iconGeometry);
}

void TrayPanelWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_hadFocus = false;
    Q_EMIT appeared();
}

void TrayPanelWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_hadFocus = false;
    m_sinceHidden.start();
}

void TrayPanelWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TrayPanelWindow::focusWindowChanged()
{
    if (!isVisible())
        return;
    QWindow *focus = QGuiApplication::focusWindow();
    QWidget *focusWidget = nullptr;
    if (focus) {
        // Maps the focused native window back to its top-level widget; focus in another
        // application leaves focusWidget null, which counts as outside the panel.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == focus) {
                focusWidget = top;
                break;
            }
        }
    }
    if (focusWidget && belongsToPanel(focusWidget)) {
        m_hadFocus = true;
        return;
    }
    // Only once the panel has had the focus: showing it may report the old focus first.
    if (m_hadFocus)
        hide();
}
