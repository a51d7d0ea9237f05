#pragma once

#include <QColor>

// The desktop's standard status colours, shared by every view that marks a figure or a
// state as good, warning or failed, so the same state looks the same everywhere.
namespace SystemColors {

QColor green();
QColor yellow();
QColor orange();
QColor red();

} // namespace SystemColors
