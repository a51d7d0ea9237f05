#pragma once

#include "platform/views/TerminalGrid.h"
#include "platform/views/TerminalScreen.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRawFont>

#include <array>

class QPainter;

// Draws a terminal's rows on its grid. Characters the font has are laid out as glyph runs with
// one position per character, each at its own column; the rest (characters from fallback
// fonts, combining sequences) are drawn one by one at their column.
class TerminalPainter {
public:
    struct Colors {
        QColor foreground;
        QColor background;
        QColor selection;
    };

    void setFont(const QFont &font);
    const QFont &font() const { return m_font; }
    const TerminalGrid &grid() const { return m_grid; }

    // One row of cells at screen row `row`; the columns [selectedFrom, selectedTo) are selected.
    void paintRow(QPainter &painter, const QList<TerminalScreen::Cell> &cells, int row, const Colors &colors,
                  int selectedFrom = 0, int selectedTo = 0);
    // A block over the cell when `focused`, else its outline, in the cell's text colour (its
    // background colour when the cell is reversed, as on a reverse screen).
    void paintCursor(QPainter &painter, int row, int column, const TerminalScreen::Cell &under, bool focused,
                     const Colors &colors);

    // The colours a cell is drawn in: reverse and faint applied, the selection not.
    static void colorsOf(const TerminalScreen::Cell &cell, const Colors &colors, QColor &fg, QColor &bg);

private:
    // Saves the painter and sets it up to draw a cell of a double-width or double-height line
    // at its size; false (and nothing done) for a cell of an ordinary line.
    bool enterDoubleSize(QPainter &painter, int row, const TerminalScreen::Cell &cell) const;

    enum Style { Regular = 0, Bold = 1, Italic = 2 };
    static int styleOf(const TerminalScreen::Cell &cell) { return (cell.bold ? Bold : 0) | (cell.italic ? Italic : 0); }
    QFont styledFont(int style) const;
    const QRawFont &rawFont(int style);
    quint32 glyphFor(int style, const QString &text);

    // Draws text the font itself lacks (from a fallback font: emoji, say, or with marks) as
    // drawText would, from its glyphs as laid out the first time: laying text out again costs
    // far more than drawing its glyphs (colour emoji are pictures decoded to measure them).
    void drawFallback(QPainter &painter, const QPointF &at, const QString &text, int style, const QColor &color);

    struct Shaped {
        QList<QGlyphRun> runs;
        qreal ascent = 0;
    };

    QFont m_font;
    TerminalGrid m_grid;
    QHash<QString, Shaped> m_shaped; // by style and text
    std::array<QRawFont, 4> m_raw;
    std::array<bool, 4> m_rawReady{};
    std::array<std::array<quint32, 128>, 4> m_ascii{};
    std::array<bool, 4> m_asciiReady{};
    qreal m_underline = 1;
    qreal m_lineWidth = 1;
    qreal m_strike = 4;
};
