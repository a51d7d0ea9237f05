#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class TerminalScreen;

// A line's text with, for each character, the cells it covers: wide characters take two cells
// and one character, so positions in the text and columns differ.
struct TerminalLineText {
    QString text;
    QList<int> start; // first column of each character
    QList<int> end;   // one past its last column

    TerminalLineText(const TerminalScreen &screen, int line);
    // The character covering a column, or the one after it; text.size() past the end.
    qsizetype indexAt(int column) const;
    // The character covering a column, or -1.
    qsizetype indexCovering(int column) const;
};

// What the user has selected on a terminal and how it becomes clipboard text. Positions count
// lines from the first line ever kept, so they stay on their text while old history leaves.
class TerminalSelection {
public:
    struct Position {
        qint64 line = 0;
        int column = 0; // the boundary before this column
        bool operator==(const Position &) const = default;
    };

    bool active() const { return m_active; }
    void set(Position anchor, Position head);
    void clear() { m_active = false; }
    Position anchor() const { return m_anchor; }
    Position head() const { return m_head; }
    // Start and end in reading order.
    std::pair<Position, Position> ordered() const;
    // The selected columns [from, to) of a line; from == to when none.
    std::pair<int, int> columnsOn(qint64 line, int columns) const;

    // The selected text: wrapped rows run on, other lines end with a line feed.
    QString text(const TerminalScreen &screen) const;

    // The word of the cell at `column` of `line`: a run of anything but blanks and common
    // separators, which goes on across rows the text wrapped over, from (fromLine, fromColumn)
    // to the end column toColumn of toLine.
    struct Word {
        int fromLine = 0;
        int fromColumn = 0;
        int toLine = 0;
        int toColumn = 0;
    };
    static std::optional<Word> wordAt(const TerminalScreen &screen, int line, int column);

private:
    bool m_active = false;
    Position m_anchor;
    Position m_head;
};
