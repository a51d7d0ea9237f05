#pragma once

class QWidget;

// Keeps a top-level window out of the taskbar and the pager, or puts it back, through the
// window manager's `_NET_WM_STATE_SKIP_TASKBAR` and `_NET_WM_STATE_SKIP_PAGER` states on X11.
// The window stays an ordinary window (a tool window would also leave the taskbar on some
// desktops, but it is transient, and what a taskbar makes of it varies). The choice is kept
// with the window and applied again every time it is shown, since a window manager drops
// these states when a window is unmapped. Wayland has no such hint: there the window keeps
// its taskbar entry.
namespace TaskbarHint {

void setSkipTaskbar(QWidget *window, bool skip);
// The choice last made for the window (false when none was made).
bool skipsTaskbar(const QWidget *window);

} // namespace TaskbarHint
