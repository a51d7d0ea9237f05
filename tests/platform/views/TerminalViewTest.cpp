/*
 * Tests the terminal in three layers: TerminalInput::map turns a Qt key, its modifiers and its
 * text into an action; TerminalScreen keeps the emulated grid and its history and hands the bytes
 * a key produces to its onOutput callback; TerminalView puts both in a widget with selection,
 * search, scrolling and a child process. The key, screen and view tests feed input straight in and
 * compare what comes out. The shell tests start /bin/sh in the view and poll the screen with
 * waitUntil, because the process answers only when the event loop has read its output.
 */
#include "platform/views/TerminalInput.h"
#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalView.h"

#include "Processes.h"
#include "TempHome.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <vterm_keycodes.h>

namespace {

// Every line of the history and the screen.
QString allText(const TerminalScreen &screen)
{
    return screen.text(0, 0, screen.totalLines() - 1, screen.columns());
}

// Whether a line ends with `text` (a prompt may stand before output that comes after it).
bool screenShows(const TerminalView &view, const QString &text)
{
    // Walks history and screen lines alike, so output that has scrolled off the screen still
    // counts.
    for (int i = 0; i < view.screen().totalLines(); ++i) {
        if (view.screen().lineText(i).endsWith(text))
            return true;
    }
    return false;
}

// Builds a fixed, minimal environment. It gives a known short prompt, a TERM that matches the
// emulation and a PATH of system directories only, so the host's settings cannot change what the
// shell prints.
QStringList plainEnvironment()
{
    return {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"), QStringLiteral("PS1=$ ")};
}

// Checks each key, with the text Qt would report for it, against the exact bytes the terminal must
// send. The path goes through map and then through the screen's emulation wherever map hands the
// key on.
TEST(TerminalInputTest, KeysBecomeTheBytesATerminalSends)
{
    using TerminalInput::Action;
    // key and modifiers are as Qt reports them. text is the event's text, and bytes is what must
    // reach onOutput.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QByteArray bytes;
    };
    // The text field does not always decide the result. Backspace reported as "\x08" still sends
    // DEL, and Ctrl+Minus sends "-" whether Qt reports "-" or "\x1f". Ctrl+PageUp and
    // Ctrl+PageDown expect no bytes at all.
    const QList<Case> cases{
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), "a"},
        {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), "A"},
        {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), "\x03"},       // interrupt reaches the shell
        {Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"), "\x16"},
        {Qt::Key_D, Qt::ControlModifier, QString(), "\x04"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, QString(), "\x1b"},
        {Qt::Key_Backslash, Qt::ControlModifier, QString(), "\x1c"},   // quit
        {Qt::Key_X, Qt::AltModifier, QStringLiteral("x"), "\x1bx"},
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\x08"), "\x7f"},
        {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, QString(), "\x1b[Z"},
        {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), "\x1b"},
        {Qt::Key_Up, Qt::NoModifier, QString(), "\x1b[A"},
        {Qt::Key_Left, Qt::ControlModifier, QString(), "\x1b[1;5D"},
        {Qt::Key_Delete, Qt::NoModifier, QString(), "\x1b[3~"},
        {Qt::Key_PageUp, Qt::NoModifier, QString(), "\x1b[5~"},
        {Qt::Key_F5, Qt::NoModifier, QString(), "\x1b[15~"},
        {Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"), "\xc3\xa9"},
        // What xterm sends where the emulation alone would send nothing or a sequence bash
        // does not know.
        {Qt::Key_Space, Qt::ControlModifier, QStringLiteral(" "), QByteArray(1, '\0')},
        {Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("/"), "\x1f"},      // readline's undo
        {Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("_"), "\x1f"},
        {Qt::Key_Backspace, Qt::ControlModifier, QString(), "\x08"},           // erase a word
        {Qt::Key_Backspace, Qt::AltModifier, QString(), "\x1b\x7f"},
        {Qt::Key_Home, Qt::NoModifier, QString(), "\x1b[H"},
        {Qt::Key_End, Qt::NoModifier, QString(), "\x1b[F"},
        {Qt::Key_Right, Qt::ControlModifier, QString(), "\x1b[1;5C"},
        {Qt::Key_F1, Qt::NoModifier, QString(), "\x1bOP"},
        {Qt::Key_F12, Qt::NoModifier, QString(), "\x1b[24~"},
        // Modified keys as xterm sends them by default, where the emulation would send an
        // extended sequence that bash prints as text.
        {Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Backspace, Qt::ShiftModifier, QString(), "\x7f"},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, QString(), "\x08"},
        {Qt::Key_Tab, Qt::ControlModifier, QString(), "\t"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, QString(), "\x1b[Z"},
        {Qt::Key_2, Qt::ControlModifier, QStringLiteral("2"), QByteArray(1, '\0')},
        {Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("@"), QByteArray(1, '\0')},
        {Qt::Key_QuoteLeft, Qt::ControlModifier, QStringLiteral("`"), QByteArray(1, '\0')},
        {Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral(" "), QByteArray(1, '\0')},
        {Qt::Key_8, Qt::ControlModifier, QStringLiteral("8"), "\x7f"},
        {Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("?"), "\x7f"},
        {Qt::Key_3, Qt::ControlModifier, QStringLiteral("3"), "\x1b"},
        {Qt::Key_I, Qt::ControlModifier, QStringLiteral("\t"), "\t"},
        {Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"), "\n"},
        {Qt::Key_M, Qt::ControlModifier, QStringLiteral("\r"), "\r"},
        {0x0a, Qt::NoModifier, QStringLiteral("\n"), "\n"}, // the Linefeed key, as Qt reports it under X
        {0x0a, Qt::AltModifier, QStringLiteral("\n"), "\x1b\n"},
        {Qt::Key_AsciiTilde, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("~"), "\x1e"},
        {Qt::Key_Escape, Qt::ShiftModifier, QStringLiteral("\x1b"), "\x1b"},
        {Qt::Key_Escape, Qt::ControlModifier, QStringLiteral("\x1b"), "\x1b"},
        {Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x1b"), "\x1b"},
        {Qt::Key_PageUp, Qt::ControlModifier, QString(), ""},   // the window's tab switching
        {Qt::Key_PageDown, Qt::ControlModifier, QString(), ""},
        // Keys whose bytes were already xterm's stay as they were.
        {Qt::Key_Return, Qt::AltModifier, QStringLiteral("\r"), "\x1b\r"},
        {Qt::Key_Escape, Qt::AltModifier, QStringLiteral("\x1b"), "\x1b\x1b"},
        {Qt::Key_Backspace, Qt::AltModifier | Qt::ShiftModifier, QString(), "\x1b\x7f"},
        {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("\x01"), "\x1b\x01"},
        {Qt::Key_Space, Qt::ShiftModifier, QStringLiteral(" "), " "},
        {Qt::Key_Up, Qt::ShiftModifier, QString(), "\x1b[1;2A"},
        {Qt::Key_Up, Qt::AltModifier, QString(), "\x1b[1;3A"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, QString(), "\x1b[1;6D"},
        {Qt::Key_Delete, Qt::ControlModifier, QString(), "\x1b[3;5~"},
        {Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier, QString(), "\x1b[5;6~"},
        {Qt::Key_F5, Qt::ShiftModifier, QString(), "\x1b[15;2~"},
        {Qt::Key_F1, Qt::ControlModifier, QString(), "\x1b[1;5P"},
        // Keys the emulation has no bytes for, as xterm sends them.
        {Qt::Key_F13, Qt::NoModifier, QString(), "\x1b[25~"},
        {Qt::Key_F14, Qt::NoModifier, QString(), "\x1b[26~"},
        {Qt::Key_F15, Qt::NoModifier, QString(), "\x1b[28~"},
        {Qt::Key_F16, Qt::NoModifier, QString(), "\x1b[29~"},
        {Qt::Key_F17, Qt::NoModifier, QString(), "\x1b[31~"},
        {Qt::Key_F18, Qt::NoModifier, QString(), "\x1b[32~"},
        {Qt::Key_F19, Qt::NoModifier, QString(), "\x1b[33~"},
        {Qt::Key_F20, Qt::NoModifier, QString(), "\x1b[34~"},
        {Qt::Key_F13, Qt::ShiftModifier, QString(), "\x1b[25;2~"},
        {Qt::Key_F16, Qt::AltModifier, QString(), "\x1b[29;3~"},
        {Qt::Key_F20, Qt::ControlModifier | Qt::ShiftModifier, QString(), "\x1b[34;6~"},
        {Qt::Key_Minus, Qt::ControlModifier, QStringLiteral("-"), "-"},
        {Qt::Key_Minus, Qt::ControlModifier, QStringLiteral("\x1f"), "-"},
        {Qt::Key_Minus, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("-"), "\x1b-"},
    };
    // A fresh screen per case keeps mode state from one key out of the next.
    for (const Case &c : cases) {
        TerminalScreen screen(24, 80);
        QByteArray sent;
        // Collects everything the emulation emits for this one key.
        screen.onOutput = [&](const QByteArray &bytes) { sent += bytes; };
        // map picks the route. Key goes to the emulation's key encoder and Text to its character
        // input. Bytes bypass the emulation entirely, and Keypad goes to keypadKey. Any other
        // action sends nothing, which is how the Ctrl+PageUp rows expect an empty result.
        const TerminalInput::Mapped mapped = TerminalInput::map(c.key, c.modifiers, c.text);
        if (mapped.action == Action::Key)
            screen.keyboardKey(mapped.key, mapped.modifiers);
        else if (mapped.action == Action::Text)
            for (const char32_t ch : mapped.text.toUcs4())
                screen.keyboardChar(uint(ch), mapped.modifiers);
        else if (mapped.action == Action::Bytes)
            sent += mapped.bytes;
        else if (mapped.action == Action::Keypad)
            screen.keypadKey(char(mapped.key), mapped.text, mapped.modifiers);
        // Names the key and the modifiers so a failing row can be found in the table.
        EXPECT_EQ(sent, c.bytes) << "key " << c.key << " modifiers " << int(c.modifiers);
    }
}

// Keypad keys as xterm sends them (captured from xterm under Xvfb): with NumLock off, the
// application keypad (ESC =) turns Enter and the operators into SS3 sequences; keypad 5 is
// "Begin", a cursor key; the other keypad keys are the cursor and editing keys they stand for.
// With NumLock on every keypad key types its character, in either mode.
TEST(TerminalInputTest, KeypadKeysAreXtermsInBothKeypadModes)
{
    // Every case carries the keypad modifier, as Qt reports it for keys on the numeric keypad.
    const Qt::KeyboardModifiers kp = Qt::KeypadModifier;
    // modes is output written to the screen first, to set the keypad mode. numLock chooses whether
    // the event's native modifiers carry the NumLock bit.
    struct Case {
        const char *modes;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool numLock;
        QString text;
        QByteArray bytes;
    };
    const QList<Case> cases{
        {"\x1b=", Qt::Key_Enter, kp, false, QStringLiteral("\r"), "\x1bOM"},
        {"\x1b=", Qt::Key_Plus, kp, false, QStringLiteral("+"), "\x1bOk"},
        {"\x1b=", Qt::Key_Minus, kp, false, QStringLiteral("-"), "\x1bOm"},
        {"\x1b=", Qt::Key_Asterisk, kp, false, QStringLiteral("*"), "\x1bOj"},
        {"\x1b=", Qt::Key_Slash, kp, false, QStringLiteral("/"), "\x1bOo"},
        {"\x1b=", Qt::Key_Clear, kp, false, QString(), "\x1b[E"},
        {"\x1b=\x1b[?1h", Qt::Key_Clear, kp, false, QString(), "\x1bOE"},
        {"\x1b=", Qt::Key_Up, kp, false, QString(), "\x1b[A"},
        {"\x1b=", Qt::Key_Home, kp, false, QString(), "\x1b[H"},
        {"\x1b=", Qt::Key_Insert, kp, false, QString(), "\x1b[2~"},
        {"\x1b=", Qt::Key_Delete, kp, false, QString(), "\x1b[3~"},
        {"\x1b=", Qt::Key_PageUp, kp, false, QString(), "\x1b[5~"},
        {"\x1b=", Qt::Key_Enter, kp | Qt::ControlModifier, false, QStringLiteral("\r"), "\x1bO5M"},
        {"\x1b=", Qt::Key_Enter, kp | Qt::ShiftModifier, false, QStringLiteral("\r"), "\x1bO2M"},
        {"\x1b=", Qt::Key_Plus, kp | Qt::AltModifier, false, QStringLiteral("+"), "\x1bO3k"},
        {"\x1b=", Qt::Key_Enter, kp, true, QStringLiteral("\r"), "\r"},
        {"\x1b=", Qt::Key_Plus, kp, true, QStringLiteral("+"), "+"},
        {"\x1b=", Qt::Key_Slash, kp, true, QStringLiteral("/"), "/"},
        {"\x1b=", Qt::Key_5, kp, true, QStringLiteral("5"), "5"},
        {"\x1b=", Qt::Key_Period, kp, true, QStringLiteral("."), "."},
        {"\x1b>", Qt::Key_Enter, kp, false, QStringLiteral("\r"), "\r"},
        {"\x1b>", Qt::Key_Plus, kp, false, QStringLiteral("+"), "+"},
        {"\x1b>", Qt::Key_Asterisk, kp, false, QStringLiteral("*"), "*"},
        {"\x1b>", Qt::Key_Clear, kp, false, QString(), "\x1b[E"},
        {"\x1b>", Qt::Key_Clear, kp | Qt::ControlModifier, false, QString(), "\x1b[1;5E"},
        {"\x1b>", Qt::Key_Up, kp, false, QString(), "\x1b[A"},
    };
    // A new view per case, so the keypad mode set by one case does not carry into the next.
    for (const Case &c : cases) {
        TerminalView view;
        QByteArray sent;
        view.screen().onOutput = [&](const QByteArray &bytes) { sent += bytes; };
        // Written as program output, these bytes switch the emulation's keypad mode before the key
        // arrives.
        view.screen().write(c.modes);
        // X11 reports NumLock as Mod2 in the key's native modifiers.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, 0, 0, c.numLock ? 0x10 : 0, c.text);
        // Unlike the first test, this goes through the view's key handling, which reads NumLock
        // from the event's native modifiers rather than from the Qt modifiers.
        QApplication::sendEvent(&view, &press);
        EXPECT_EQ(sent, c.bytes) << "modes " << c.modes << " key " << c.key << " modifiers " << int(c.modifiers)
                                 << (c.numLock ? " NumLock" : "");
    }
}

// These combinations map to one of the view's own actions instead of bytes. A lone Shift or
// Control press maps to None, so pressing a modifier by itself sends nothing.
TEST(TerminalInputTest, ClipboardFindAndScrollKeysAreTheViewsOwn)
{
    using TerminalInput::Action;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Each tuple is a key, its modifiers and the action expected. The text is left empty for every
    // case.
    const QList<std::tuple<int, Qt::KeyboardModifiers, Action>> cases{
        {Qt::Key_C, ctrlShift, Action::Copy},
        {Qt::Key_V, ctrlShift, Action::Paste},
        {Qt::Key_A, ctrlShift, Action::SelectAll},
        {Qt::Key_F, ctrlShift, Action::Find},
        {Qt::Key_Insert, Qt::ShiftModifier, Action::Paste},
        {Qt::Key_PageUp, Qt::ShiftModifier, Action::ScrollPageUp},
        {Qt::Key_PageDown, Qt::ShiftModifier, Action::ScrollPageDown},
        {Qt::Key_Shift, Qt::ShiftModifier, Action::None},
        {Qt::Key_Control, Qt::ControlModifier, Action::None},
    };
    for (const auto &[key, modifiers, action] : cases)
        EXPECT_EQ(TerminalInput::map(key, modifiers, QString()).action, action) << "key " << key;
}

TEST(TerminalScreenTest, LinesScrolledOffTheTopAreKeptUpToTheLimit)
{
    // 5 rows, 20 columns and a history limit of 50 lines.
    TerminalScreen screen(5, 20, 50);
    for (int i = 1; i <= 100; ++i)
        screen.write(QStringLiteral("line %1\r\n").arg(i).toUtf8());
    // 100 lines and the empty cursor line on a 5-row screen: 96 went into history, 46 of
    // them past the limit.
    EXPECT_EQ(screen.scrollbackLines(), 50);
    EXPECT_EQ(screen.droppedLines(), 46);
    EXPECT_EQ(screen.lineText(0), QStringLiteral("line 47"));
    EXPECT_EQ(screen.lineText(49), QStringLiteral("line 96"));
    EXPECT_EQ(screen.lineText(50), QStringLiteral("line 97"));
    EXPECT_EQ(screen.lineText(54), QString());

    // Growing the screen brings history lines back onto it.
    screen.resize(8, 20);
    EXPECT_EQ(screen.rows(), 8);
    EXPECT_EQ(screen.scrollbackLines(), 47);
    EXPECT_EQ(screen.lineText(47), QStringLiteral("line 94"));
    EXPECT_EQ(screen.lineText(53), QStringLiteral("line 100"));
}

// Cells keep the SGR attributes and colours they were written with. The default background is kept
// as an invalid colour, while the default foreground is filled in.
TEST(TerminalScreenTest, CellsCarryColoursAndAttributes)
{
    TerminalScreen screen(3, 10);
    // The foreground comes first: the plain cell later reads back (200, 200, 200) as its
    // foreground.
    screen.setDefaultColors(QColor(200, 200, 200), QColor(10, 10, 10));
    // Writes a bold red "R", then a reset. Next comes a "T" with a truecolour foreground of 1, 2,
    // 3 and a 256-colour palette background, then another reset and a plain "n".
    screen.write("\x1b[1;31mR\x1b[0m\x1b[38;2;1;2;3;48;5;21mT\x1b[0mn");
    const TerminalScreen::Cell red = screen.cell(0, 0);
    EXPECT_EQ(red.text, QStringLiteral("R"));
    EXPECT_TRUE(red.bold);
    // Checks only that red dominates, so the exact palette value for red does not matter.
    EXPECT_EQ(red.foreground.red() > 100 && red.foreground.green() < 100, true);
    // A cell with the default background reports no colour at all, not the colour set above.
    EXPECT_FALSE(red.background.isValid());
    const TerminalScreen::Cell truecolor = screen.cell(0, 1);
    EXPECT_EQ(truecolor.foreground, QColor(1, 2, 3));
    EXPECT_TRUE(truecolor.background.isValid());
    const TerminalScreen::Cell plain = screen.cell(0, 2);
    EXPECT_EQ(plain.foreground, QColor(200, 200, 200));
    EXPECT_FALSE(plain.bold);
}

// Selection runs from a start cell to an end cell. The end column is exclusive: columns 0 to 5 of
// "first line" give "first".
TEST(TerminalViewTest, SelectionTextSpansHistoryAndScreenInEitherDirection)
{
    TerminalView view;
    view.resize(400, 200);
    TerminalScreen &screen = view.screen();
    const int rows = screen.rows();
    // The trailing blanks check that copied lines lose their trailing spaces.
    screen.write("first line   \r\n");
    // One filler line per screen row pushes "first line" into the history, which the ASSERT below
    // confirms.
    for (int i = 0; i < rows; ++i)
        screen.write("filler\r\n");
    // Each of the two wide characters takes two cells. The line fills columns 0 to 8: 日 at 0–1, 本
    // at 2–3, a blank at 4 and "wide" at 5–8.
    screen.write("日本 wide\r\nlast");
    ASSERT_GT(screen.scrollbackLines(), 0);
    // The index of the "last" line. The wide line is the one just above it.
    const int last = screen.totalLines() - 1;

    struct Case {
        int fromLine, fromColumn, toLine, toColumn;
        QString text;
    };
    const QList<Case> cases{
        {0, 0, 0, 5, QStringLiteral("first")},
        {0, 6, 1, 3, QStringLiteral("line\nfil")},              // trailing blanks dropped
        {1, 3, 0, 6, QStringLiteral("line\nfil")},              // dragged upwards
        {last - 1, 0, last - 1, 9, QStringLiteral("日本 wide")}, // wide characters once each
        {last - 1, 5, last, 4, QStringLiteral("wide\nlast")},
    };
    for (const Case &c : cases) {
        view.setSelection(c.fromLine, c.fromColumn, c.toLine, c.toColumn);
        EXPECT_EQ(view.selectedText(), c.text);
    }

    // A double click takes the word under the pointer, also from its last character's right half.
    const int lastRow = last - screen.scrollbackLines();
    const TerminalGrid &grid = view.grid();
    // The point lies three quarters of the way across a cell, one pixel below the top of the wide
    // line's row.
    const QPoint onLastLetter(int(grid.x(7) + grid.cellWidth * 3 / 4), grid.top(lastRow - 1) + 1);
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, onLastLetter);
    EXPECT_EQ(view.selectedText(), QStringLiteral("wide"));
    // Column 3 is the right half of 本, so the word is found from either cell of a wide character.
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(int(grid.x(3)), onLastLetter.y()));
    EXPECT_EQ(view.selectedText(), QStringLiteral("日本")); // the second half of the second wide character

    // Found text is selected by its cells, after wide characters too.
    view.clearSelection();
    // The search ignores case. "wide" sits at string index 3 but at cell column 5, so a match must
    // be turned into cells before it can be selected correctly.
    ASSERT_TRUE(view.find(QStringLiteral("WIDE")));
    EXPECT_EQ(view.selectedText(), QStringLiteral("wide"));

    view.selectAll();
    view.copy();
    // Copying everything gives the same text as reading every line through TerminalScreen::text.
    EXPECT_EQ(QApplication::clipboard()->text(), allText(screen));
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("first line\nfiller\n")));
    view.clearSelection();
    EXPECT_EQ(view.selectedText(), QString());
}

// A word that wraps onto the next row is taken whole. A row that was filled exactly and then ended
// with CR LF did not wrap, so its last word stays separate from the next row.
TEST(TerminalViewTest, ADoubleClickTakesAWordAcrossTheRowsItWrappedOver)
{
    TerminalView view;
    view.resize(600, 200);
    view.show();
    TerminalScreen &screen = view.screen();
    const int columns = screen.columns();
    // A word one and a third rows long, between others: from either row it is taken whole, and a
    // word that only ends where a row ends (the row did not wrap) stays on its row.
    const QString word = QStringLiteral("W") + QString(columns + 49, u'0') + QStringLiteral("Z");
    // Exactly one row wide, so "end" takes the last three columns and the row is ended by CR LF
    // rather than by wrapping.
    const QString filled = QString(columns - 4, u'x') + QStringLiteral(" end");
    screen.write("pre " + word.toUtf8() + " post\r\n" + filled.toUtf8() + "\r\nnext\r\n");
    const TerminalGrid &grid = view.grid();
    struct Case {
        int row;
        int column;
        QString selected;
    };
    const QList<Case> cases{
        {0, 10, word},
        {0, columns - 1, word},
        {1, 0, word},
        {1, 20, word},
        {1, 57, QStringLiteral("post")},
        {2, columns - 2, QStringLiteral("end")},
        {3, 1, QStringLiteral("next")},
    };
    for (const Case &c : cases) {
        view.clearSelection();
        QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier,
                           QPoint(int(grid.x(c.column) + grid.cellWidth / 2), grid.top(c.row) + 2));
        EXPECT_EQ(view.selectedText(), c.selected) << c.row << ":" << c.column;
        // Only where the platform has a selection clipboard, which the double click also fills.
        if (QApplication::clipboard()->supportsSelection()) {
            EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection), c.selected);
        }
    }
}

TEST(TerminalViewTest, ScrolledBackViewStaysOnItsLinesWhileOutputArrives)
{
    TerminalView view;
    view.resize(400, 200);
    TerminalScreen &screen = view.screen();
    for (int i = 0; i < 100; ++i)
        screen.write(QStringLiteral("row %1\r\n").arg(i).toUtf8());
    const int history = screen.scrollbackLines();
    // An oversized offset is cut back to the length of the history.
    view.setScrollOffset(100000);
    EXPECT_EQ(view.scrollOffset(), history); // at most the whole history
    view.setScrollOffset(10);
    // Index of the top line shown: the history length less the scroll offset.
    const int firstShown = screen.scrollbackLines() - view.scrollOffset();
    const QString shown = screen.lineText(firstShown);
    screen.write("more\r\nmore\r\nmore\r\n");
    // Three new lines grow the history by three. The view must raise its offset by three for the
    // same index to hold the same text.
    EXPECT_EQ(screen.lineText(screen.scrollbackLines() - view.scrollOffset()), shown);

    // Case-insensitive, upwards from the bottom, each search going on from the match before (the
    // selected text keeps the screen's own case, so it shows which match was taken).
    screen.write("Row 5\r\nROW 5\r\nrOw 5\r\n");
    // Searches upward from the bottom, each one going on from the last match. The fourth match is
    // in "row 59", the first line above "Row 5" that contains "row 5". Only the matched cells are
    // selected, so the selected text reads "row 5".
    for (const char *expected : {"rOw 5", "ROW 5", "Row 5", "row 5"}) {
        ASSERT_TRUE(view.find(QStringLiteral("ROW 5"), true));
        EXPECT_EQ(view.selectedText(), QString::fromLatin1(expected));
    }
    // Searching downward from "row 59", rows 60 to 99 and the "more" lines hold no match, so the
    // next match is "Row 5".
    ASSERT_TRUE(view.find(QStringLiteral("row 5"), false)); // and back down from "row 59"
    EXPECT_EQ(view.selectedText(), QStringLiteral("Row 5"));
    // With no match anywhere, find returns false.
    EXPECT_FALSE(view.find(QStringLiteral("not there"), true));
}

// Once the history is full every new line drops the oldest one; a scrolled-back view follows
// its text as the lines below it move up.
TEST(TerminalViewTest, ScrolledBackViewStaysOnItsLinesWhileAFullHistoryDropsLines)
{
    TerminalView view;
    view.resize(400, 200);
    TerminalScreen &screen = view.screen();
    QByteArray output;
    // The line count is meant to pass the history limit, and the ASSERT below checks that lines
    // were in fact dropped.
    for (int i = 0; i < 10000 + screen.rows() + 50; ++i)
        output += QStringLiteral("row %1\r\n").arg(i).toUtf8();
    screen.write(output);
    ASSERT_GT(screen.droppedLines(), 0);
    view.setScrollOffset(10);
    const QString shown = screen.lineText(screen.scrollbackLines() - view.scrollOffset());
    screen.write("more\r\nmore\r\nmore\r\n");
    // With a full history, scrollbackLines stays the same while every line moves up by three
    // indexes. The offset must therefore still grow by three for this index to show the same text.
    EXPECT_EQ(screen.lineText(screen.scrollbackLines() - view.scrollOffset()), shown);
}

// view is declared last, so it is destroyed first, before the directory and the temporary home the
// shell may be using.
class TerminalShellTest : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir dir;
    TerminalView view;

    void SetUp() override
    {
        // A fixed size fixes the number of rows and columns the shell sees.
        view.resize(500, 300);
        view.show();
    }
};

TEST_F(TerminalShellTest, TypedCommandRunsInTheShellAndItsOutputIsOnTheScreen)
{
    // No process has been started yet, so processId reads 0.
    EXPECT_EQ(view.processId(), 0);
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"), {}, plainEnvironment(), dir.path()));
    EXPECT_GT(view.processId(), 0);
    EXPECT_TRUE(view.isProcessRunning());
    // Typed through the view's key handling, so the text is mapped and sent as the keyboard would
    // send it.
    QTest::keyClicks(&view, QStringLiteral("echo $((6*7)); pwd"));
    QTest::keyClick(&view, Qt::Key_Return);
    // On a timeout, prints the whole screen to show what the shell did print.
    ASSERT_TRUE(waitUntil([&] { return screenShows(view, QStringLiteral("42")); })) << allText(view.screen()).toStdString();
    // The expected path is canonical, with symlinks resolved in the temporary directory's path.
    EXPECT_TRUE(screenShows(view, QDir(dir.path()).canonicalPath()));
}

TEST_F(TerminalShellTest, ResizingTheViewResizesTheShellsTerminal)
{
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"), {}, plainEnvironment(), dir.path()));
    const int rowsBefore = view.screen().rows();
    const int columnsBefore = view.screen().columns();
    // Resizing the widget recomputes the screen's rows and columns. stty must then report the new
    // size, so the shell's terminal follows the widget.
    view.resize(700, 400);
    const int rows = view.screen().rows();
    const int columns = view.screen().columns();
    EXPECT_GT(rows, rowsBefore);
    EXPECT_GT(columns, columnsBefore);
    // send writes raw bytes to the process, so the line ends with "\n" instead of a Return key.
    view.send("stty size\n");
    // stty size prints the rows, then the columns.
    const QString expected = QStringLiteral("%1 %2").arg(rows).arg(columns);
    ASSERT_TRUE(waitUntil([&] { return screenShows(view, expected); })) << allText(view.screen()).toStdString();
}

TEST_F(TerminalShellTest, StartingAgainEndsTheOldShellEvenWhenItIgnoresTermination)
{
    // The shell ignores TERM and HUP, so only a signal it cannot ignore can end it.
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), QStringLiteral("trap '' TERM HUP; echo old; while :; do sleep 1; done")},
                                  plainEnvironment(), dir.path()));
    ASSERT_TRUE(waitUntil([&] { return screenShows(view, QStringLiteral("old")); }));
    const pid_t old = view.processId();
    // The second start has to get rid of the first shell before it runs a new one.
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"), {}, plainEnvironment(), QDir::rootPath()));
    const pid_t fresh = view.processId();
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(view.isProcessRunning());
    EXPECT_TRUE(processGone(old)); // killed after the grace and reaped: no zombie left
    view.send("echo new-$((1+1))\n");
    ASSERT_TRUE(waitUntil([&] { return screenShows(view, QStringLiteral("new-2")); }));

    // Once the shell has ended on its own, ending it again signals nothing.
    view.send("exit\n");
    ASSERT_TRUE(waitUntil([&] { return !view.isProcessRunning(); }));
    // The process has already exited, and processId still reports its old pid afterwards.
    view.terminateProcess();
    EXPECT_EQ(view.processId(), fresh);
    EXPECT_TRUE(processGone(fresh));
}

TEST_F(TerminalShellTest, ClicksGoToAProgramThatAskedForThemUnlessShiftIsHeld)
{
    // The program turns on click reports and prints the first report's bytes as hex.
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("stty raw -echo; printf '\\033[?1000hready\\r\\n'; "
                                                  "head -c 6 | od -An -tx1 | tr -s ' \\n' '  '; echo; echo done")},
                                  plainEnvironment(), dir.path()));
    // Waits for the emulation to record the mode change as well, or the click could arrive before
    // reporting is on.
    ASSERT_TRUE(waitUntil([&] { return screenShows(view, QStringLiteral("ready")) && view.screen().mouseMode() == 1; }));
    // One pixel inside the top-left corner of the cell at row 1, column 2.
    const QPoint cell(view.grid().left(2) + 1, view.grid().top(1) + 1); // row 1, column 2
    // If this click were reported, head would read its 6 bytes instead of those of the plain
    // press, and the check below would fail.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, cell); // Shift keeps the click for selecting
    // A press alone is enough to send a report.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_TRUE(waitUntil([&] { return screenShows(view, QStringLiteral("done")); })) << allText(view.screen()).toStdString();
    // ESC [ M, then the button (32 + 0), the column and the row (32 + 1-based).
    EXPECT_TRUE(allText(view.screen()).contains(QStringLiteral(" 1b 5b 4d 20 23 22"))) << allText(view.screen()).toStdString();
}

TEST_F(TerminalShellTest, EndlessOutputLeavesRoomForTheInterruptKey)
{
    // exec lets yes take the shell's place, so the exit status is that of yes itself.
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec yes")},
                                  plainEnvironment(), dir.path()));
    bool finished = false;
    int status = -1;
    // processFinished delivers a wait status, which is decoded below with the sys/wait.h macros.
    QObject::connect(&view, &TerminalView::processFinished, [&](int s) {
        finished = true;
        status = s;
    });
    // Typed from the event loop while the output pours in: it only reaches the program if
    // reading and drawing give the loop its turns.
    QTimer::singleShot(100, &view, [&] { QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier); });
    // Allows up to 30 seconds, since the interrupt must get through while output is still pouring
    // in.
    ASSERT_TRUE(waitUntil([&] { return finished; }, 30000));
    // The program must have died of SIGINT, so Ctrl+C reached it as the interrupt character.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
}

TEST(TerminalViewEnvironmentTest, DefaultEnvironmentNamesTheTerminalThenTheUsersIdentity)
{
    TempHome home; // HOME is restored with it
    ScopedEnv user;
    // DISPLAY is removed, so the list below must not contain it. The other four values are set so
    // their exact text can be checked.
    user.set("LOGNAME", "someone").set("USER", "someone").unset("DISPLAY").set("LC_TYPE", "x").set("HOME", "/home/someone");
    // The second argument asks for COLORTERM. The last check calls with false and expects no
    // COLORTERM entry.
    const QStringList env = TerminalView::defaultEnvironment(QStringLiteral("xterm-256color"), true);
    // TERM, COLORTERM and LANG come first, in that order, then the user's variables in the order
    // checked below.
    ASSERT_EQ(env.size(), 7);
    EXPECT_EQ(env.at(0), QStringLiteral("TERM=xterm-256color"));
    EXPECT_EQ(env.at(1), QStringLiteral("COLORTERM=truecolor"));
    // Either of the two UTF-8 locales is accepted for LANG.
    EXPECT_TRUE(env.at(2) == QStringLiteral("LANG=en_US.UTF-8") || env.at(2) == QStringLiteral("LANG=C.UTF-8"));
    EXPECT_EQ(env.mid(3), (QStringList{QStringLiteral("LOGNAME=someone"), QStringLiteral("USER=someone"),
                                       QStringLiteral("LC_TYPE=x"), QStringLiteral("HOME=/home/someone")}));
    EXPECT_FALSE(TerminalView::defaultEnvironment(QStringLiteral("vt100"), false).join(u' ').contains(u"COLORTERM"));
}

} // namespace
