#pragma once

#include "platform/views/TerminalPalette.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

// The emulation state of one terminal: libvterm's screen plus the lines scrolled off its
// top (TerminalHistory). Lines are addressed as one list: 0 .. scrollbackLines()-1 are the
// history, oldest first, and the visible screen's rows follow. Rows that the program's text ran
// past the right edge of are remembered as wrapped, so that text taken from the screen keeps
// such a line whole.
class TerminalScreen {
public:
    struct Cell {
        QString text; // empty for the right half of a wide character and for blank cells
        int width = 1;
        QColor foreground;
        QColor background; // invalid: the default background (given as a colour on a reverse screen)
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool reverse = false;
        bool strike = false;
        bool dim = false;         // faint: drawn at reduced intensity
        bool concealed = false;   // drawn as blanks (the text is still there to copy)
        bool doubleWidth = false; // on a double-width (or double-height) line: each cell is two columns wide
        int doubleHeight = 0;     // 1: the top half of double-height text, 2: its bottom half
    };

    // xterm's default colour for an index of its 256-colour palette (TerminalPalette). Bold text
    // in one of the first eight is drawn in the bright eight, as xterm does.
    static QColor xtermColor(int index) { return TerminalPalette::xtermColor(index); }

    TerminalScreen(int rows, int columns, int scrollbackLimit = 10000);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    // Bytes the emulation answers with (replies to queries, encoded keys and pastes).
    std::function<void(const QByteArray &)> onOutput;
    // Something visible changed.
    std::function<void()> onChanged;
    std::function<void(const QString &)> onTitle;
    std::function<void()> onBell;

    // Feeds output of the program.
    void write(const QByteArray &bytes);
    void resize(int rows, int columns);

    int rows() const;
    int columns() const;
    int scrollbackLines() const;
    int totalLines() const { return scrollbackLines() + rows(); }
    // Lines dropped from the top of the full history so far.
    qint64 droppedLines() const;
    bool altScreen() const;
    bool cursorVisible() const;
    // Reverse screen (DECSCNM): the default colours are swapped in every cell, as in xterm;
    // cells with colours of their own keep them.
    bool reverseScreen() const;
    // What the program asked to hear of the mouse: 0 nothing, 1 clicks, 2 also drags, 3 all moves.
    int mouseMode() const;
    // The cursor's row on the screen (not counting the history) and its column.
    int cursorRow() const;
    int cursorColumn() const;

    Cell cell(int line, int column) const;
    // Every cell of a line, columns() of them.
    QList<Cell> lineCells(int line) const;
    // Whether the line's text goes on in the next line (the program's output wrapped there).
    bool wrapsToNext(int line) const;
    // One line's text without its trailing blanks.
    QString lineText(int line) const;
    // The text between two positions (inclusive start, exclusive end column on the last
    // line). A wrapped line runs on into the next one; every other line ends with "\n" and
    // loses its trailing blanks.
    QString text(int fromLine, int fromColumn, int toLine, int toColumn) const;
    // Memory held by the history's lines.
    std::size_t historyBytes() const;

    void setDefaultColors(const QColor &foreground, const QColor &background);

    // Keyboard input, encoded by the emulation into onOutput.
    void keyboardKey(int vtermKey, int vtermModifiers);
    void keyboardChar(uint ucs4, int vtermModifiers);
    // A keypad key whose bytes follow the keypad mode (see TerminalInput::Action::Keypad).
    void keypadKey(char applicationFinal, const QString &numeric, int vtermModifiers);
    // Bytes of a key, typed as they are (keys whose xterm bytes the emulation does not make).
    void keyboardBytes(const QByteArray &bytes);
    // Mouse reports for a program that asked for them (screen row and column; button 1-3,
    // 4 and 5 for the wheel).
    void mouseMove(int row, int column, int vtermModifiers);
    void mouseButton(int button, bool pressed, int vtermModifiers);
    // Text pasted by the user, bracketed when the program asked for that. ESC, DEL and the other
    // C0 controls but tab, CR and LF are dropped first, so that pasted text can neither end the
    // brackets early nor act as keys (the program sees no command run before Return); then line
    // breaks become Return, as when they are typed.
    void paste(const QByteArray &utf8);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
