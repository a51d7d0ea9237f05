#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The fonts and colours every subsystem's views start from. Sizes are logical pixels: the
// views are laid out in compact proportions, so fonts are sized in pixels rather than in
// points (a point is 1.33 px at 96 dpi and would blow every row up).
namespace BaseStyle {

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// `color` with its alpha replaced by `opacity` (0…1).
QColor withOpacity(const QColor &color, double opacity);

QColor primary();
// The toolkit's "secondary" text colour: the window text, faded.
QColor secondary();
QColor accent();

// Sets the window, text and button text colours of `widget`.
void setTextColor(QWidget *widget, const QColor &color);

} // namespace BaseStyle
