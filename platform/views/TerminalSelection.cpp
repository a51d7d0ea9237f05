#include "platform/views/TerminalSelection.h"

#include "platform/views/TerminalScreen.h"

TerminalLineText::TerminalLineText(const TerminalScreen &screen, int line)
{
    const QList<TerminalScreen::Cell> cells = screen.lineCells(line);
    for (int column = 0; column < cells.size(); ++column) {
        const TerminalScreen::Cell &cell = cells.at(column);
        if (cell.text.isEmpty()) {
            if (column > 0 && cells.at(column - 1).width == 2)
                continue; // the right half of a wide character
            text += QLatin1Char(' ');
            start << column;
            end << column + 1;
            continue;
        }
        for (qsizetype i = 0; i < cell.text.size(); ++i) {
            start << column;
            end << column + qMax(1, cell.width);
        }
        text += cell.text;
    }
}

qsizetype TerminalLineText::indexAt(int column) const
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (end.at(i) > column)
            return i;
    }
    return text.size();
}

qsizetype TerminalLineText::indexCovering(int column) const
{
    const qsizetype i = indexAt(column);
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

std::optional<std::pair<int, int>> TerminalSelection::wordAt(const TerminalScreen &screen, int line, int column)
{
    const TerminalLineText cells(screen, line);
    const qsizetype index = cells.indexCovering(column);
    auto isWord = [&](qsizetype i) {
        if (i < 0 || i >= cells.text.size())
            return false;
        const QChar c = cells.text.at(i);
        return !c.isSpace() && !QStringLiteral("\"'`()[]{}<>|;,").contains(c);
    };
    if (!isWord(index))
        return std::nullopt;
    qsizetype first = index, last = index;
    while (isWord(first - 1))
        --first;
    while (isWord(last + 1))
        ++last;
    return std::pair{cells.start.at(first), cells.end.at(last)};
}
