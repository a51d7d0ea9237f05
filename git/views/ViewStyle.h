#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

// Small helpers shared by the dashboard's widgets. Sizes are logical pixels: the
// dashboard is laid out in compact proportions, so fonts are sized in pixels rather than
// in points (a point is 1.33 px at 96 dpi and would blow every row up).
namespace ViewStyle {

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(int pixelSize);

// `color` with its alpha replaced by `opacity` (0…1).
QColor withOpacity(const QColor &color, double opacity);

// The toolkit's "secondary" text colour: the window text, faded.
QColor secondary();
QColor primary();
QColor accent();
// The system colours the rows use beyond the fixed palette and the shared status colours.
QColor systemPurple();
QColor systemGray();

// A label that never interprets its value as rich text.
void makePlain(QLabel *label);
void setTextColor(QWidget *widget, const QColor &color);
// Empties a layout, nested layouts included. Its widgets go later, since a button may be
// emptying the very layout it sits in.
void clearLayout(QLayout *layout);
// A colour as a style-sheet value, alpha included.
QString cssColor(const QColor &color);
// The accent-filled button ("+ Add Folder", "✓ Commit"); `padding` as in a style sheet.
void makeProminent(QPushButton *button, const QString &padding);

} // namespace ViewStyle
