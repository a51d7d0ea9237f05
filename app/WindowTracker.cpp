/*
 * Decides whether a main window is visible and unminimised, using window descriptions from
 * injected Platform callbacks, and announces the flag only when it changes. When a window takes
 * the focus, the flag is recomputed and then, if a main window is visible, a focused panel-owned
 * window is hidden and the first main window is focused. Every platform action is optional: a
 * missing callback makes that step do nothing.
 */
#include "app/WindowTracker.h"

WindowTracker::WindowTracker(Platform platform, QObject *parent) : QObject(parent), m_platform(std::move(platform))
{
    // With an empty Platform the list is empty, the flag stays false and nothing is emitted.
    refreshMainWindowVisible();
}

WindowTracker &WindowTracker::shared()
{
    // Starts with an empty Platform; setPlatform does not recompute, so the flag updates on the
    // next refresh.
    static WindowTracker *instance = new WindowTracker; // kept for the whole run
    return *instance;
}

bool WindowTracker::isMainWindow(const Window &window)
{
    // Either rule suffices, and the object-name test is case-sensitive.
    return window.canBecomeMain
        && (window.title == QLatin1String("Corvenmoor") || window.objectName.contains(QLatin1String("main")));
}

bool WindowTracker::computeMainWindowVisible(const QList<Window> &windows)
{
    for (const Window &window : windows) {
        // A visible but minimised main window does not count.
        if (isMainWindow(window) && window.visible && !window.minimized)
            return true;
    }
    return false;
}

QList<WindowTracker::Window> WindowTracker::windows() const
{
    return m_platform.windows ? m_platform.windows() : QList<Window>{};
}

void WindowTracker::refreshMainWindowVisible()
{
    const bool visible = computeMainWindowVisible(windows());
    if (visible == m_mainWindowVisible)
        return;
    m_mainWindowVisible = visible;
    Q_EMIT mainWindowVisibleChanged(visible);
}

void WindowTracker::focusMainWindow()
{
    // The first main window in the platform's order wins, even if it is hidden.
    for (const Window &window : windows()) {
        if (isMainWindow(window)) {
            if (m_platform.focus)
                m_platform.focus(window.handle);
            return;
        }
    }
}

void WindowTracker::windowBecameKey(QObject *handle)
{
    // Recomputing first lets the panel rule see the window that just took the focus.
    refreshMainWindowVisible();
    hideMenuBarPopoverWhenMainVisible(handle);
}

void WindowTracker::hideMenuBarPopoverWhenMainVisible(QObject *handle)
{
    // With a null handle or no visible main window, the panel stays up.
    if (!handle || !m_mainWindowVisible)
        return;
    for (const Window &window : windows()) {
        if (window.handle != handle)
            continue;
        // Only the panel and what it opened; the main window's own forms stay usable.
        if (!window.panelOwned)
            return;
        // Without a hide callback, the main window is still focused.
        if (m_platform.hide)
            m_platform.hide(handle);
        focusMainWindow();
        return;
    }
}
