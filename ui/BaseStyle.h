#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The fonts and colours every view starts from, by role. Sizes are logical pixels: the views
// are laid out in compact proportions, so fonts are sized in pixels rather than in points (a
// point is 1.33 px at 96 dpi and would blow every row up).
namespace BaseStyle {

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// The system's fixed-pitch face at `pixelSize`.
QFont monospaced(int pixelSize, QFont::Weight weight = QFont::Normal);

// Text styles.
QFont title3();      // 15 bold: a window's title
QFont headline();    // 13 semibold: a section's title
QFont body();        // 13
QFont subheadline(); // 11
QFont caption();     // 10: explanations under a control
QFont small();       // 9: the status bar's labels

// `color` with its alpha replaced by `opacity` (0…1).
QColor withOpacity(const QColor &color, double opacity);

// How strongly secondary text shows the window text colour.
inline constexpr double secondaryOpacity = 0.55;

// Colours by role, from the application's palette or, given a widget, from its own.
QColor primary();
QColor primary(const QWidget *widget);
// Secondary text: the window text, faded; `opacity` applies on top of the fading.
QColor secondary(double opacity = 1.0);
QColor secondary(const QWidget *widget, double opacity = 1.0);
QColor accent(double opacity = 1.0);
QColor accent(const QWidget *widget, double opacity = 1.0);
// The keyboard focus drawn around a control: the accent made light enough to stand out at
// least 3:1 from the dark window and from an active tab's accent tint.
QColor focusRing();

// What removes something: destructive menu entries and buttons.
QColor destructive();

// Sets the window, text and button text colours of `widget`.
void setTextColor(QWidget *widget, const QColor &color);

} // namespace BaseStyle
