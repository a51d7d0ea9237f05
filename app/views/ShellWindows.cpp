#include "app/views/ShellWindows.h"

#include "platform/views/TrayPanelWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace ShellWindows {

WindowTracker::Window describe(QWidget *top)
{
    WindowTracker::Window w;
    w.handle = top;
    w.title = top->windowTitle();
    w.objectName = top->objectName();
    // An ordinary window the window manager looks after. Dialogs, popups, tool windows other
    // than a main window, and windows that bypass the window manager (the XEmbed tray icon)
    // cannot be the main window.
    w.canBecomeMain = top->isWindow()
        && (top->windowType() == Qt::Window || qobject_cast<QMainWindow *>(top) != nullptr)
        && !top->windowFlags().testFlag(Qt::BypassWindowManagerHint);
    w.visible = top->isVisible();
    w.minimized = top->isMinimized();
    w.panelOwned = TrayPanelWindow::belongsToPanel(top);
    return w;
}

QList<WindowTracker::Window> windows()
{
    QList<WindowTracker::Window> result;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isWindow())
            result << describe(top);
    }
    return result;
}

bool isMainWindow(QWidget *top)
{
    return top && WindowTracker::isMainWindow(describe(top));
}

QWidget *findMainWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (isMainWindow(top))
            return top;
    }
    return nullptr;
}

void bringForward(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace ShellWindows
