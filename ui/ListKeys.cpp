/*
 * Maps Up, Down, Home and End to a clamped target row.
 */
#include "ui/ListKeys.h"

#include <Qt>

#include <algorithm>

namespace ListKeys {

std::optional<qsizetype> target(qsizetype at, qsizetype count, int key)
{
    if (count <= 0)
        return std::nullopt;
    switch (key) {
    case Qt::Key_Up:
        // Up from row 0 or -1 gives 0; Down from the last row stays there.
        return std::max<qsizetype>(0, at - 1);
    case Qt::Key_Down:
        return std::min<qsizetype>(count - 1, at + 1);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    default:
        return std::nullopt;
    }
}

} // namespace ListKeys
