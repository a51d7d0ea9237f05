#pragma once

#include "ui/BaseStyle.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Fonts, colours and symbols of the notes views. Sizes are logical pixels.
namespace NotesStyle {

using BaseStyle::accent;
using BaseStyle::font;
using BaseStyle::primary;
using BaseStyle::secondary;
using BaseStyle::setTextColor;
using BaseStyle::withOpacity;

// A label showing the named symbol at `size` px in `color`.
QLabel *symbolLabel(const QString &symbol, int size, const QColor &color, QWidget *parent = nullptr);
// The symbol as an icon: the shared symbol table where it knows the name, else the closest
// freedesktop theme icon, else a painted stand-in so a button is never blank.
QIcon symbolIcon(const QString &symbol, int size, const QColor &color);
// A label that never interprets its value as rich text, in the given font and colour.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

} // namespace NotesStyle
