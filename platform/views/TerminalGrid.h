#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QRect>

#include <cmath>

// Where the cells of a terminal are: everything that turns a row and column into pixels, or
// pixels into a cell, goes through here, so text, cursor, selection, find matches and mouse
// reports all agree. The cell width is the font's real advance, a fraction of a pixel wide in
// most fonts; column n starts at n times that width, however long the run of text before it.
struct TerminalGrid {
    static constexpr int margin = 2;

    qreal cellWidth = 8;
    int cellHeight = 16;
    int ascent = 12;

    static TerminalGrid forFont(const QFont &font)
    {
        const QFontMetricsF metrics(font);
        TerminalGrid grid;
        grid.cellWidth = qMax<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
        grid.cellHeight = qMax(1, int(std::ceil(metrics.height())));
        grid.ascent = int(std::round(metrics.ascent()));
        return grid;
    }

    // Where column n's text starts.
    qreal x(int column) const { return margin + column * cellWidth; }
    // The pixel edge before column n: neighbouring cells share their edge, so fills leave no gaps.
    int left(int column) const { return int(std::round(x(column))); }
    int top(int row) const { return margin + row * cellHeight; }
    int baseline(int row) const { return top(row) + ascent; }
    QRect cellRect(int row, int column, int width = 1) const
    {
        return QRect(left(column), top(row), left(column + width) - left(column), cellHeight);
    }

    // The cell under a point (unbounded; callers clamp to the screen).
    int columnAt(qreal px) const { return int(std::floor((px - margin) / cellWidth)); }
    int rowAt(qreal py) const { return int(std::floor((py - margin) / qreal(cellHeight))); }
    // The boundary between cells nearest to a point, for where a selection starts or ends.
    int boundaryAt(qreal px) const { return int(std::floor((px - margin) / cellWidth + 0.5)); }

    int columnsIn(int width) const { return int((width - 2 * margin) / cellWidth); }
    int rowsIn(int height) const { return (height - 2 * margin) / cellHeight; }
};
