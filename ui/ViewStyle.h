#pragma once

#include "ui/BaseStyle.h"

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

using BaseStyle::accent;
using BaseStyle::body;
using BaseStyle::caption;
using BaseStyle::font;
using BaseStyle::headline;
using BaseStyle::monospaced;
using BaseStyle::primary;
using BaseStyle::secondary;
using BaseStyle::small;
using BaseStyle::subheadline;
using BaseStyle::title3;
using BaseStyle::setTextColor;
using BaseStyle::withOpacity;

// The system colours the rows use beyond the fixed palette and the shared status colours.
QColor systemPurple();
QColor systemGray();

// A label that never interprets its value as rich text.
void makePlain(QLabel *label);
// Empties a layout, nested layouts included. Its widgets go later, since a button may be
// emptying the very layout it sits in.
void clearLayout(QLayout *layout);
// A colour as a style-sheet value, alpha included.
QString cssColor(const QColor &color);
// The accent-filled button ("+ Add Folder", "✓ Commit"); `padding` as in a style sheet.
void makeProminent(QPushButton *button, const QString &padding);

} // namespace ViewStyle
