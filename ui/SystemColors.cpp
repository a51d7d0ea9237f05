/*
 * Fixed RGB values for the four status colours, independent of palette and theme.
 */
#include "ui/SystemColors.h"

namespace SystemColors {

QColor green() { return QColor::fromRgb(52, 199, 89); }
QColor yellow() { return QColor::fromRgb(255, 204, 0); }
QColor orange() { return QColor::fromRgb(255, 149, 0); }
QColor red() { return QColor::fromRgb(255, 59, 48); }

} // namespace SystemColors
