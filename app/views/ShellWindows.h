#pragma once

#include "app/WindowTracker.h"

#include <QList>

class QWidget;

// How the shell sees the application's top-level widgets. Every place that looks for the main
// window (the tracker, "Abrir ventana", a second launch, the tray panel's buttons) goes through
// here, so that they all agree on which window that is: an XEmbed tray icon, for one, is a
// visible top-level widget of its own and must never pass for it.
namespace ShellWindows {

// What the window tracker knows of a top-level widget.
WindowTracker::Window describe(QWidget *top);
// The application's top-level windows, as the tracker sees them.
QList<WindowTracker::Window> windows();
// The main-window test, applied to a widget.
bool isMainWindow(QWidget *top);
// The first window that passes the test, visible or not; nullptr when there is none.
QWidget *findMainWindow();
// Shows the window, restores it when minimised, raises it and asks for the focus.
void bringForward(QWidget *window);

} // namespace ShellWindows
