#pragma once

#include <QPalette>

class QApplication;

// One look on every desktop: Qt's Fusion style with one dark palette. The program's fixed
// colours (the pastel health colours, the white overlays at 5 % and 15 % behind an open row and
// a count badge) were made for a dark surface; on a desktop's light palette they cannot be read.
namespace Appearance {

// The dark palette: body text at least 7:1 against the window and base colours, the health
// colours and secondary text at least 4.5:1, also on an open row's faint white overlay.
QPalette palette();

// Fusion (with fields outlined so they show on the dark window) and the menu style on top, and
// the dark palette, for the whole application.
void apply(QApplication &app);

} // namespace Appearance
