/*
 * Paints terminal rows onto a QPainter, in cells laid out by the grid that setFont derives from
 * the font. For each row, paintRow fills the background spans first, then draws underline and
 * strike bars, then the text. Glyphs the font has are gathered by style and colour and drawn after
 * the loop as one glyph run per batch. Any other text goes through drawFallback, which caches
 * laid-out glyph runs by text and style. The per-style raw fonts, the ASCII glyph tables and that
 * cache are all built lazily and dropped by setFont. enterDoubleSize saves the painter, and its
 * caller must restore it.
 */
#include "platform/views/TerminalPainter.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTransform>

#include <vector>

void TerminalPainter::setFont(const QFont &font)
{
    m_font = font;
    // Kerning is turned off and the monospace hint set, so glyphs stay in their columns; the grid
    // is then measured from this adjusted font.
    m_font.setKerning(false);
    m_font.setStyleHint(QFont::Monospace);
    m_grid = TerminalGrid::forFont(m_font);
    const QFontMetricsF metrics(m_font);
    m_underline = metrics.underlinePos();
    // The line is at least one pixel thick, so underline and strike bars never vanish at small
    // sizes.
    m_lineWidth = qMax<qreal>(1, metrics.lineWidth());
    m_strike = metrics.strikeOutPos();
    // Every cache was built from the previous font; clearing the ready flags makes each one
    // rebuild on its next use.
    m_rawReady.fill(false);
    m_asciiReady.fill(false);
    m_shaped.clear();
}

void TerminalPainter::drawFallback(QPainter &painter, const QPointF &at, const QString &text, int style,
                                   const QColor &color)
{
    QString key = text;
    // The style (0 to 3) becomes one trailing character, so bold "é" is cached under "é1", apart
    // from regular "é0".
    key += QChar(u'0' + style);
    auto found = m_shaped.constFind(key);
    if (found == m_shaped.constEnd()) {
        // A screen of many different characters (a page of CJK text) would lay out without end.
        if (m_shaped.size() >= 2048)
            m_shaped.clear();
        // One unbounded line is laid out; its ascent is kept so later draws skip layout entirely.
        QTextLayout layout(text, styledFont(style));
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        found = m_shaped.insert(key, Shaped{layout.glyphRuns(), line.isValid() ? line.ascent() : 0});
    }
    painter.setPen(color);
    // Glyph runs are placed from the layout's top, so the origin moves up by the ascent to put the
    // baseline at at.y().
    const QPointF origin(at.x(), at.y() - found->ascent);
    for (const QGlyphRun &run : found->runs)
        painter.drawGlyphRun(origin, run);
}

QFont TerminalPainter::styledFont(int style) const
{
    QFont font = m_font;
    font.setBold(style & Bold);
    font.setItalic(style & Italic);
    return font;
}

// Style is a bit set (Bold 1, Italic 2), so it indexes the four-entry arrays; each raw font is
// built once.
const QRawFont &TerminalPainter::rawFont(int style)
{
    if (!m_rawReady[size_t(style)]) {
        m_raw[size_t(style)] = QRawFont::fromFont(styledFont(style));
        m_rawReady[size_t(style)] = true;
    }
    return m_raw[size_t(style)];
}

// The glyph of a single character in the font itself; 0 when the font lacks it (a fallback
// font then draws it).
quint32 TerminalPainter::glyphFor(int style, const QString &text)
{
    const QRawFont &raw = rawFont(style);
    // Without a valid raw font every character returns 0 and is drawn by drawFallback.
    if (!raw.isValid())
        return 0;
    if (text.size() == 1 && text.at(0).unicode() < 128) {
        auto &table = m_ascii[size_t(style)];
        if (!m_asciiReady[size_t(style)]) {
            // All 128 codes are looked up at once on first use; a code the font lacks, or one
            // mapping to more than one glyph, stores 0.
            for (char16_t c = 0; c < 128; ++c) {
                const QChar ch(c);
                quint32 glyph = 0;
                int count = 1;
                if (!raw.glyphIndexesForChars(&ch, 1, &glyph, &count) || count != 1)
                    glyph = 0;
                table[c] = glyph;
            }
            m_asciiReady[size_t(style)] = true;
        }
        return table[text.at(0).unicode()];
    }
    // Two UTF-16 units that are not a surrogate pair, or more than two, mean a base character with
    // marks.
    if (text.size() > 2 || (text.size() == 2 && !text.at(0).isHighSurrogate()))
        return 0; // a base character with marks: shaped by drawText
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    // A surrogate pair must map to exactly one glyph; anything else is left to drawFallback.
    if (!raw.glyphIndexesForChars(text.constData(), int(text.size()), glyphs, &count) || count != 1)
        return 0;
    return glyphs[0];
}

namespace {
// Faint text as xterm draws it: two thirds of each component of the colour.
QColor faint(const QColor &color)
{
    // Full 255 gives 255*257 = 65535, times 2 over 3 is 43690, shifted right by 8 is 170.
    auto part = [](int c) { return (c * 257 * 2 / 3) >> 8; };
    return QColor(part(color.red()), part(color.green()), part(color.blue()));
}
} // namespace

void TerminalPainter::colorsOf(const TerminalScreen::Cell &cell, const Colors &colors, QColor &fg, QColor &bg)
{
    fg = cell.foreground.isValid() ? cell.foreground : colors.foreground;
    bg = cell.background;
    if (cell.reverse) {
        // An invalid background means the default; it is made concrete before the swap, so
        // reversed text never gets an invalid foreground.
        const QColor back = bg.isValid() ? bg : colors.background;
        bg = fg;
        fg = back;
    }
    // Faint applies after the swap, so dim reversed text dims the colour it is drawn in.
    if (cell.dim)
        fg = faint(fg);
}

bool TerminalPainter::enterDoubleSize(QPainter &painter, int row, const TerminalScreen::Cell &cell) const
{
    if (!cell.doubleWidth)
        return false;
    // The line's cells are laid out at half the columns: each is drawn two columns wide, and a
    // double-height line shows the top or bottom half of text twice as tall.
    painter.save();
    const int top = m_grid.top(row);
    // Clipped to the row's height, so glyphs scaled to twice the height cannot spill into
    // neighbouring rows.
    painter.setClipRect(QRect(0, top, painter.device()->width(), m_grid.cellHeight), Qt::IntersectClip);
    qreal scaleY = 1;
    qreal dy = 0;
    if (cell.doubleHeight == 1 || cell.doubleHeight == 2) {
        scaleY = 2;
        // A y maps to 2y + dy. For the top half, y = top stays at top and the cell's midpoint
        // lands at the row's bottom. For the bottom half, the midpoint lands at top.
        dy = -top - (cell.doubleHeight == 2 ? m_grid.cellHeight : 0);
    }
    // An x at the left margin keeps its place while everything right of it doubles.
    painter.setTransform(QTransform(2, 0, 0, scaleY, -TerminalGrid::margin, dy), true);
    return true;
}

void TerminalPainter::paintRow(QPainter &painter, const QList<TerminalScreen::Cell> &cells, int row,
                               const Colors &colors, int selectedFrom, int selectedTo)
{
    struct Batch {
        int style;
        QColor color;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    std::vector<Batch> batches;
    const qreal baseline = m_grid.baseline(row);
    const int columns = int(cells.size());
    // Only the first cell decides, so the whole line is drawn doubled or not; an empty row never
    // saves the painter.
    const bool doubled = columns > 0 && enterDoubleSize(painter, row, cells.first());

    // Backgrounds first, in spans of one colour.
    int spanStart = 0;
    QColor spanColor;
    auto fillSpan = [&](int end) {
        // An invalid colour (the default background) fills nothing, leaving the widget's own
        // background.
        if (spanColor.isValid() && end > spanStart)
            painter.fillRect(m_grid.cellRect(row, spanStart, end - spanStart), spanColor);
    };
    auto colorsAt = [&](const TerminalScreen::Cell &cell, int column, QColor &fg, QColor &bg) {
        colorsOf(cell, colors, fg, bg);
        // Selection replaces only the background; the text keeps its colour.
        if (column >= selectedFrom && column < selectedTo)
            bg = colors.selection;
    };
    // Neighbouring cells of one colour share a fill: backgrounds A, A, B give one rect over
    // columns 0 to 1 and one over column 2.
    for (int column = 0; column < columns; ++column) {
        QColor fg, bg;
        colorsAt(cells.at(column), column, fg, bg);
        if (bg != spanColor) {
            fillSpan(column);
            spanStart = column;
            spanColor = bg;
        }
    }
    fillSpan(columns);

    for (int column = 0; column < columns; ++column) {
        const TerminalScreen::Cell &cell = cells.at(column);
        QColor fg, bg;
        colorsAt(cell, column, fg, bg);
        // A wide character's bars span all its columns, and a width of 0 still gets one.
        const int width = qMax(1, cell.width);
        // Concealed cells also lose their underline and strike, so only their background shows.
        if (cell.concealed)
            continue; // blanks, in the cell's colours
        if (cell.underline || cell.strike) {
            const QRect box = m_grid.cellRect(row, column, width);
            if (cell.underline)
                painter.fillRect(QRectF(box.left(), baseline + m_underline, box.width(), m_lineWidth), fg);
            if (cell.strike)
                painter.fillRect(QRectF(box.left(), baseline - m_strike, box.width(), m_lineWidth), fg);
        }
        if (cell.text.isEmpty() || cell.text == QStringLiteral(" "))
            continue;
        const int style = styleOf(cell);
        const QPointF at(m_grid.x(column), baseline);
        if (const quint32 glyph = glyphFor(style, cell.text)) {
            // Batches match on both style and colour, searched linearly; rows usually hold few
            // combinations.
            auto batch = std::find_if(batches.begin(), batches.end(),
                                      [&](const Batch &b) { return b.style == style && b.color == fg; });
            if (batch == batches.end())
                batch = batches.insert(batches.end(), Batch{style, fg, {}, {}});
            batch->glyphs.append(glyph);
            // Each glyph keeps its own column position, so the run is drawn at origin (0, 0) with
            // absolute positions.
            batch->positions.append(at);
            continue;
        }
        // Fallback text is painted immediately, before any batched glyph.
        drawFallback(painter, at, cell.text, style, fg);
    }
    for (const Batch &batch : batches) {
        QGlyphRun run;
        run.setRawFont(rawFont(batch.style));
        run.setGlyphIndexes(batch.glyphs);
        run.setPositions(batch.positions);
        painter.setPen(batch.color);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    if (doubled)
        painter.restore();
}

void TerminalPainter::paintCursor(QPainter &painter, int row, int column, const TerminalScreen::Cell &under,
                                  bool focused, const Colors &colors)
{
    // The cell with its colours swapped, so the cursor shows on any cell, a reversed one too.
    QColor fg, bg;
    colorsOf(under, colors, fg, bg);
    // The block takes the text colour and its character takes the background, so a reversed cell
    // shows un-reversed under the cursor.
    const QColor block = fg;
    const QColor text = bg.isValid() ? bg : colors.background;
    const bool doubled = enterDoubleSize(painter, row, under);
    const QRect box = m_grid.cellRect(row, column, qMax(1, under.width));
    if (!focused) {
        painter.setPen(block);
        painter.setBrush(Qt::NoBrush);
        // Shrunk by one pixel, so the pen's right and bottom edges stay inside the cell.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    } else {
        painter.fillRect(box, block);
        if (!under.text.isEmpty() && under.text != QStringLiteral(" ") && !under.concealed) {
            painter.setFont(styledFont(styleOf(under)));
            painter.setPen(text);
            // The cursor's character is drawn with drawText in the styled font, bypassing the
            // glyph caches.
            painter.drawText(QPointF(m_grid.x(column), m_grid.baseline(row)), under.text);
        }
    }
    if (doubled)
        painter.restore();
}
