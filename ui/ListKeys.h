#pragma once

#include <QtGlobal>

#include <optional>

// The keys that move along a list built of widgets (rows of buttons in a scroll area).
namespace ListKeys {

// The row Up, Down, Home or End moves to from row `at` of `count` (an `at` of -1, from outside
// the list, enters it at the top); nothing for another key or an empty list.
std::optional<qsizetype> target(qsizetype at, qsizetype count, int key);

} // namespace ListKeys
