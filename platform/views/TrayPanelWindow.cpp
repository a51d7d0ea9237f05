#include "platform/views/TrayPanelWindow.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

TrayPanelWindow::TrayPanelWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("trayPanel"));
    setProperty(roleProperty, QString::fromLatin1(roleValue));
    setWindowTitle(QStringLiteral("Corvenmoor — panel"));
    setFixedSize(panelSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TrayPanelWindow::focusWindowChanged);
}

void TrayPanelWindow::setContent(QWidget *content)
{
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

QPoint TrayPanelWindow::placement(const QRect &iconGeometry, const QPoint &pointer, const QRect &available,
                                  const QSize &size)
{
    QRect anchor = iconGeometry;
    if (!anchor.isValid() || anchor.isEmpty()) {
        if (available.contains(pointer))
            anchor = QRect(pointer, QSize(1, 1));
        else
            return QPoint(available.right() - size.width() + 1, available.top());
    }
    const bool iconAtBottom = anchor.center().y() > available.center().y();
    int x = anchor.center().x() - size.width() / 2;
    int y = iconAtBottom ? anchor.top() - size.height() : anchor.bottom() + 1;
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() - size.width() + 1));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() - size.height() + 1));
    return QPoint(x, y);
}

bool TrayPanelWindow::belongsToPanel(const QWidget *widget)
{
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
    if (isVisible())
        hide();
    else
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
}

void TrayPanelWindow::focusWindowChanged()
{
    if (!isVisible())
        return;
    QWindow *focus = QGuiApplication::focusWindow();
    QWidget *focusWidget = nullptr;
    if (focus) {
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
