/*
 * Turns a terminal line's cells into text with a column span for each character, keeps a selection
 * as two positions in absolute lines, and finds the word under a cell. TerminalLineText records
 * where each character starts and ends in columns, and indexAt and indexCovering map a column back
 * to a character. wordAt relies on these lookups to grow a word left and right, stepping into the
 * row above or below while screen.wrapsToNext says the text runs on. The selection stores anchor
 * and head unsorted. ordered sorts them, columnsOn clips them to one line for painting, and text
 * subtracts droppedLines to turn them into screen lines before asking the screen for the text.
 */
#include "platform/views/TerminalSelection.h"

#include "platform/views/TerminalScreen.h"

TerminalLineText::TerminalLineText(const TerminalScreen &screen, int line)
{
    const QList<TerminalScreen::Cell> cells = screen.lineCells(line);
    for (int column = 0; column < cells.size(); ++column) {
        const TerminalScreen::Cell &cell = cells.at(column);
        if (cell.text.isEmpty()) {
            // An empty cell right after a width-2 cell adds no character, so the wide character is
            // one entry spanning both columns: a wide cell at column 0 gives start {0} and end
            // {2}.
            if (column > 0 && cells.at(column - 1).width == 2)
                continue; // the right half of a wide character
            // Any other empty cell becomes a space over one column, so every visible column keeps
            // a character.
            text += QLatin1Char(' ');
            start << column;
            end << column + 1;
            continue;
        }
        // Each UTF-16 unit of a cell's text gets the cell's whole span, and a width of 0 counts as
        // 1 so no span is empty.
        for (qsizetype i = 0; i < cell.text.size(); ++i) {
            start << column;
            end << column + qMax(1, cell.width);
        }
        text += cell.text;
    }
}

qsizetype TerminalLineText::indexAt(int column) const
{
    // Ends rise along the text, so the first end past the column belongs to the covering character
    // or the next one. With end {2,3}, column 1 gives 0, and column 3 gives 2, which is
    // text.size().
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (end.at(i) > column)
            return i;
    }
    return text.size();
}

qsizetype TerminalLineText::indexCovering(int column) const
{
    const qsizetype i = indexAt(column);
    // Gives -1 when the column lies past the last character.
    return i < text.size() && start.at(i) <= column ? i : -1;
}

void TerminalSelection::set(Position anchor, Position head)
{
    m_anchor = anchor;
    m_head = head;
    m_active = true;
}

std::pair<TerminalSelection::Position, TerminalSelection::Position> TerminalSelection::ordered() const
{
    Position a = m_anchor, b = m_head;
    // Swaps when the head comes earlier in reading order, so the caller always gets start before
    // end.
    if (b.line < a.line || (b.line == a.line && b.column < a.column))
        std::swap(a, b);
    return {a, b};
}

std::pair<int, int> TerminalSelection::columnsOn(qint64 line, int columns) const
{
    if (!m_active)
        return {0, 0};
    const auto [a, b] = ordered();
    if (line < a.line || line > b.line)
        return {0, 0};
    const int from = line == a.line ? a.column : 0;
    const int to = line == b.line ? b.column : columns;
    // Lines strictly between the ends get the whole width [0, columns). A start and end at the
    // same spot give {0, 0}.
    return from < to ? std::pair{from, to} : std::pair{0, 0};
}

QString TerminalSelection::text(const TerminalScreen &screen) const
{
    if (!m_active)
        return {};
    const auto [a, b] = ordered();
    const qint64 dropped = screen.droppedLines();
    const int from = int(qMax<qint64>(0, a.line - dropped));
    const int fromColumn = a.line - dropped < 0 ? 0 : a.column;
    const int to = int(b.line - dropped);
    if (to < 0)
        return {};
    return screen.text(from, fromColumn, to, b.column);
}

namespace {
bool isWordCharacter(const TerminalLineText &line, qsizetype i)
{
    if (i < 0 || i >= line.text.size())
        return false;
    const QChar c = line.text.at(i);
    // Blanks, quotes, brackets, pipes, semicolons and commas end a word. Indices outside the text
    // are never word characters, which stops both loops at the line edges.
    return !c.isSpace() && !QStringLiteral("\"'`()[]{}<>|;,").contains(c);
}
} // namespace

std::optional<TerminalSelection::Word> TerminalSelection::wordAt(const TerminalScreen &screen, int line, int column)
{
    TerminalLineText here(screen, line);
    const qsizetype index = here.indexCovering(column);
    if (!isWordCharacter(here, index))
        return std::nullopt;
    Word word{line, 0, line, 0};
    // Back to the word's start, into the rows above while the text wrapped into this one.
    TerminalLineText first = here;
    qsizetype from = index;
    for (;;) {
        while (isWordCharacter(first, from - 1))
            --from;
        if (from > 0 || word.fromLine == 0 || !screen.wrapsToNext(word.fromLine - 1))
            break;
        TerminalLineText above(screen, word.fromLine - 1);
        // Continue only when the row above ends in a word character. The search then resumes from
        // that last character.
        if (!isWordCharacter(above, above.text.size() - 1))
            break;
        first = std::move(above);
        from = first.text.size() - 1;
        --word.fromLine;
    }
    // Turns the character index into its first column, so a wide character is selected whole.
    word.fromColumn = first.start.at(from);
    // On to its end, into the rows below while this one wraps.
    TerminalLineText last = std::move(here);
    qsizetype to = index;
    for (;;) {
        while (isWordCharacter(last, to + 1))
            ++to;
        // Stop when the word ends before the line's last character, at the last line, or when this
        // row does not wrap.
        if (to + 1 < last.text.size() || word.toLine + 1 >= screen.totalLines() || !screen.wrapsToNext(word.toLine))
            break;
        TerminalLineText below(screen, word.toLine + 1);
        if (!isWordCharacter(below, 0))
            break;
        last = std::move(below);
        to = 0;
        ++word.toLine;
    }
    // The end is the column one past the last character, so the Word's range is half-open like the
    // selection's.
    word.toColumn = last.end.at(to);
    return word;
}
