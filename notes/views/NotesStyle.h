#pragma once

#include "ui/BaseStyle.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Fonts and colours of the notes views. Sizes are logical pixels.
namespace NotesStyle {

using BaseStyle::accent;
using BaseStyle::font;
using BaseStyle::primary;
using BaseStyle::secondary;
using BaseStyle::setTextColor;
using BaseStyle::withOpacity;

// A label that never interprets its value as rich text, in the given font and colour.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

} // namespace NotesStyle
