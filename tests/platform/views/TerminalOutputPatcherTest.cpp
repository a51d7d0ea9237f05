#include "platform/views/TerminalFindBar.h"
#include "platform/views/TerminalOutputPatcher.h"
#include "platform/views/TerminalScreen.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QStringList>

#include <functional>
#include <random>
#include <string>

#include <clocale>
#include <cwchar>
#include <locale.h>

#include <gtest/gtest.h>

namespace {

// What the emulation gets for `reads`, one read after the other, pieces joined by "|".
std::string patched(const QList<std::string> &reads)
{
    TerminalOutputPatcher patcher;
    std::string out;
    for (const std::string &read : reads)
        patcher.feed(read, [&](std::string_view part) { (out += part) += '|'; });
    return out;
}

TEST(TerminalOutputPatcherTest, EachFurtherModeOfADecModeSetFollowsAsASequenceOfItsOwn)
{
    EXPECT_EQ(patched({"a\x1b[?1006;1000hb"}), "a\x1b[?1006;1000h|\x1b[?1000h|b|");
    EXPECT_EQ(patched({"\x1b[?1000;1002;1006l"}), "\x1b[?1000;1002;1006l|\x1b[?1002l\x1b[?1006l|");
    // A sequence cut between reads is completed where it ends.
    EXPECT_EQ(patched({"x\x1b[?10", "06;10", "00hy"}), "x\x1b[?10|06;10|00h|\x1b[?1000h|y|");
    EXPECT_EQ(patched({"\x1b", "[", "?", "1;", "2", "h"}), "\x1b|[|?|1;|2|h|\x1b[?2h|");
    EXPECT_EQ(patched({"\x1b[?1;;l\x1b[?;5h"}), "\x1b[?1;;l\x1b[?;5h|\x1b[?5h|"); // missing modes are skipped
    // ANSI modes alike.
    EXPECT_EQ(patched({"\x1b[20;4h"}), "\x1b[20;4h|\x1b[4h|");
    EXPECT_EQ(patched({"\x1b[4;;20l"}), "\x1b[4;;20l|\x1b[20l|");
    // Left alone: one mode, no modes, other sequences with the same bytes, a sequence cancelled
    // or restarted halfway, the same text inside a string, and text whose UTF-8 holds the byte
    // of an 8-bit CSI (U+011B is C4 9B), which is no control in UTF-8.
    for (const char *same : {"\x1b[?25h", "\x1b[?h", "\x1b[4h", "\x1b[?1;2$p", "\x1b[>1;2h", "\x1b[?1\x18;2h",
                             "\x1b]2;[?1;2h\x07", "\x1bP[?1;2h\x1b\\", "\xc4\x9b?1;2h", "\x9b?1;2h"})
        EXPECT_EQ(patched({same}), std::string(same) + "|");
}

TEST(TerminalOutputPatcherTest, ASetOfMouseModesTurnsReportsOnAsNcursesAsksForThem)
{
    // ncurses asks for clicks in the SGR encoding with one sequence, which must take effect whole
    // however the output is cut between reads. The emulation also starts a control sequence at an
    // ESC that cuts a string short (a title or a device string left open), and it passes over DEL
    // and bytes from 0x80 inside an escape.
    for (const QByteArray &on : {QByteArray("\x1b[?1006;1000h"), QByteArray("\x1b]0;title\x1b[?1006;1000h"),
                                QByteArray("\x1bP+q\x1b[?1006;1000h"), QByteArray("\x1b_x\x1b[?1006;1000h"),
                                QByteArray("\x1b]0;t\x1b\x1b[?1006;1000h"), QByteArray("\x1b\x7f[?1006;1000h"),
                                QByteArray("\x1b\xc3\xa9[?1006;1000h")}) {
        for (int cut = 0; cut <= on.size(); ++cut) {
            const std::string where = on.toPercentEncoding().toStdString() + " cut at " + std::to_string(cut);
            TerminalScreen screen(24, 80);
            QByteArray sent;
            screen.onOutput = [&](const QByteArray &bytes) { sent += bytes; };
            screen.write(on.left(cut));
            screen.write(on.mid(cut));
            EXPECT_EQ(screen.mouseMode(), 1) << where;
            screen.mouseMove(13, 41, 0);
            screen.mouseButton(1, true, 0);
            EXPECT_EQ(sent, QByteArray("\x1b[<0;42;14M")) << where;
            screen.write("\x1b[?1000;1006l");
            EXPECT_EQ(screen.mouseMode(), 0) << where;
        }
    }
}

TEST(TerminalOutputPatcherTest, FaintTextIsKeptWithItsCells)
{
    TerminalScreen screen(3, 40);
    screen.write("\x1b[2mA\x1b[22mB\x1b[1;2mC\x1b[0mD\x1b[38;5;2;48;2;2;2;2mE\x1b[2m\x1b[mF\x1b[2;0mG\x1b[0;2mH");
    screen.write("\x1b[0m\x1b[");
    screen.write("2mI\x1b[1m\x1b[22;31mJ");
    struct Expected {
        bool dim;
        bool bold;
    };
    const QList<Expected> expected{{true, false}, {false, false}, {true, true},  {false, false}, {false, false},
                                   {false, false}, {false, false}, {true, false}, {true, false},  {false, false}};
    for (int column = 0; column < expected.size(); ++column) {
        const TerminalScreen::Cell cell = screen.cell(0, column);
        EXPECT_EQ(cell.dim, expected[column].dim) << cell.text.toStdString();
        EXPECT_EQ(cell.bold, expected[column].bold) << cell.text.toStdString();
    }
    // Faint cells scrolled into the history stay faint.
    screen.write("\r\n\r\n\r\n\r\n");
    ASSERT_GT(screen.scrollbackLines(), 0);
    EXPECT_TRUE(screen.cell(0, 0).dim);
    EXPECT_FALSE(screen.cell(0, 1).dim);
}

TEST(TerminalOutputPatcherTest, ColourQueriesAreAnsweredAsXtermAnswersThem)
{
    // The replies of an xterm started with -fg '#ebebeb' -bg '#1a1a1f', byte for byte: the
    // terminator is the query's (BEL or ESC \), every query of a list gets its own reply, and on
    // a reverse screen the two default colours change places.
    struct Case {
        QByteArray query;
        QByteArray reply;
    };
    const QList<Case> cases{
        {"\x1b]10;?\x07", "\x1b]10;rgb:ebeb/ebeb/ebeb\x07"},
        {"\x1b]11;?\x1b\\", "\x1b]11;rgb:1a1a/1a1a/1f1f\x1b\\"},
        {"\x1b]4;1;?\x07", "\x1b]4;1;rgb:cdcd/0000/0000\x07"},
        {"\x1b]4;17;?;196;?\x1b\\", "\x1b]4;17;rgb:0000/0000/5f5f\x1b\\\x1b]4;196;rgb:ffff/0000/0000\x1b\\"},
        {"\x1b]10;?;?\x07", "\x1b]10;rgb:ebeb/ebeb/ebeb\x07\x1b]11;rgb:1a1a/1a1a/1f1f\x07"},
        {"\x1b[?5h\x1b]11;?\x07\x1b]10;?\x07", "\x1b]11;rgb:ebeb/ebeb/ebeb\x07\x1b]10;rgb:1a1a/1a1a/1f1f\x07"},
        // Not queries, or cut short: no answer.
        {"\x1b]11;#000000\x07", ""},
        {"\x1b]4;300;?\x07", ""},
        {"\x1b]11;?\x18", ""},
        {"\x1b]0;10;?\x07", ""},
    };
    for (const Case &c : cases) {
        for (int cut = 0; cut <= c.query.size(); ++cut) {
            TerminalScreen screen(24, 80);
            screen.setDefaultColors(QColor(0xeb, 0xeb, 0xeb), QColor(0x1a, 0x1a, 0x1f));
            QByteArray sent;
            screen.onOutput = [&](const QByteArray &bytes) { sent += bytes; };
            screen.write(c.query.left(cut));
            screen.write(c.query.mid(cut));
            EXPECT_EQ(sent, c.reply) << c.query.toPercentEncoding().toStdString() << " cut at " << cut;
        }
    }
    // Programs send a device attributes query after the colour query and take its answer as
    // the sign that no colour answer is coming: the order is kept.
    TerminalScreen screen(24, 80);
    QByteArray sent;
    screen.onOutput = [&](const QByteArray &bytes) { sent += bytes; };
    screen.write("\x1b]11;?\x1b\\\x1b[c");
    EXPECT_TRUE(sent.startsWith("\x1b]11;rgb:")) << sent.toStdString();
    EXPECT_TRUE(sent.endsWith("c")) << sent.toStdString();
}

TEST(TerminalOutputPatcherTest, SavingTheCursorSavesTheCharacterSetsAsXtermDoes)
{
    // xterm shows a line of box drawing for each: the character set in use when the cursor was
    // saved comes back with it (G0 to G3 and which of them is shifted in).
    const QString line = QString(6, QChar(0x2500));
    struct Case {
        QByteArray output;
        QString shown;
    };
    const QList<Case> cases{
        {"\x1b(0qqq\x1b" "7\x1b(B\x1b" "8qqq", line},
        {"\x1b(0qqq\x1b[s\x1b(B\x1b[uqqq", line},                    // SCOSC / SCORC
        {"\x1b)0\x0eqqq\x1b" "7\x0f\x1b" "8qqq", line},               // G1 shifted in
        {"\x1b" "7\x1b(0qqq\x1b" "8\x1b[3Cqqq", QString(3, QChar(0x2500)) + QStringLiteral("qqq")}, // back to ASCII
        {"\x1b(0qqq\x1b[?1049h\x1b(B\x1b[?1049lqqq", line},          // the alternate screen saves it too
    };
    for (const Case &c : cases) {
        for (int cut = 0; cut <= c.output.size(); ++cut) {
            TerminalScreen screen(4, 20);
            screen.write(c.output.left(cut));
            screen.write(c.output.mid(cut));
            EXPECT_EQ(screen.lineText(0), c.shown) << c.output.toPercentEncoding().toStdString() << " cut at " << cut;
        }
    }
}

// Screens as xterm shows them after the same output (rows from the top, without trailing blanks).
TEST(TerminalOutputPatcherTest, EachScreenKeepsItsOwnSavedCursorWithItsCharacterSets)
{
    const QString boxes = QString(2, QChar(0x2500));
    struct Case {
        QByteArray output;
        int row;
        QString shown;
    };
    const QList<Case> cases{
        // The normal screen's cursor, saved by 1049, outlives a save on the alternate screen.
        {"\x1b(0\x1b[5;5H\x1b[?1049h\x1b(B\x1b[2;2H\x1b" "7\x1b[?1049l qq", 4, QStringLiteral("     ") + boxes},
        {"\x1b(0\x1b[5;5H\x1b[?1049h\x1b(B\x1b[2;2H\x1b[s\x1b[?1049l qq", 4, QStringLiteral("     ") + boxes},
        {"\x1b(0\x1b[5;5H\x1b[?1049h\x1b(B\x1b[2;2H\x1b[?1048h\x1b[?1049l qq", 4, QStringLiteral("     ") + boxes},
        // The alternate screen's own save comes back there, with its character set and pen.
        {"\x1b[?1049h\x1b(0\x1b[2;3H\x1b[1m\x1b" "7\x1b(B\x1b[m\x1b[5;5Hab\x1b" "8qq", 1, QStringLiteral("  ") + boxes},
        {"\x1b[?1049h\x1b(0\x1b[2;3H\x1b[?1048h\x1b(B\x1b[5;5Hab\x1b[?1048lqq", 1, QStringLiteral("  ") + boxes},
        {"\x1b[3;3H\x1b" "7\x1b[?1049h\x1b[2;2H\x1b" "7\x1b[?1049l\x1b[5;5H\x1b" "8X", 2, QStringLiteral("  X")},
        // In origin mode the alternate screen's restore puts the cursor back where it was.
        {"\x1b[?1049h\x1b[2;5r\x1b[?6h\x1b[2;3H\x1b" "7\x1b[3;10H\x1b" "8X", 2, QStringLiteral("  X")},
        // A full reset forgets the normal screen's save: a restore then goes home.
        {"\x1b[3;3H\x1b" "7\x1b" "c\x1b[5;5H\x1b" "8X", 0, QStringLiteral("X")},
    };
    for (const Case &c : cases) {
        TerminalScreen screen(6, 20);
        screen.write(c.output);
        EXPECT_EQ(screen.lineText(c.row), c.shown) << c.output.toPercentEncoding().toStdString();
    }
    TerminalScreen screen(6, 20);
    screen.write("\x1b[?1049h\x1b[2;3H\x1b[1;31m\x1b" "7\x1b[m\x1b[5;5H\x1b" "8B");
    EXPECT_TRUE(screen.cell(1, 2).bold);
    EXPECT_EQ(screen.cell(1, 2).foreground, TerminalScreen::xtermColor(9));
}

TEST(TerminalOutputPatcherTest, ConcealedTextIsKeptButMarkedForBlanks)
{
    TerminalScreen screen(3, 40);
    screen.write("AB\x1b[8mSECRET\x1b[0mCD\x1b[2;8mF\x1b[28mG\x1b[8m\x1b" "7\x1b[mH\x1b" "8\x1b[14GI");
    const QString concealed = QStringLiteral("..xxxxxx..x..x");
    for (int column = 0; column < concealed.size(); ++column)
        EXPECT_EQ(screen.cell(0, column).concealed, concealed[column] == QLatin1Char('x')) << column;
    EXPECT_TRUE(screen.cell(0, 10).dim);
    EXPECT_TRUE(screen.cell(0, 11).dim);
    // Copied, the text is all there, as in xterm.
    EXPECT_EQ(screen.lineText(0), QStringLiteral("ABSECRETCDFGHI"));
}

TEST(TerminalOutputPatcherTest, CsiThreeJClearsTheScrollBackAndKeepsTheScreen)
{
    TerminalScreen screen(24, 80);
    for (int i = 1; i <= 100; ++i)
        screen.write(QByteArray::number(i) + "\r\n");
    ASSERT_EQ(screen.scrollbackLines(), 77);
    const qint64 dropped = screen.droppedLines();
    // What ncurses' clear sends.
    screen.write("\x1b[H\x1b[2J\x1b[3J");
    EXPECT_EQ(screen.scrollbackLines(), 0);
    EXPECT_EQ(screen.droppedLines(), dropped + 77);
    EXPECT_EQ(screen.text(0, 0, screen.totalLines() - 1, 80).trimmed(), QString());
    screen.write("tail");
    EXPECT_EQ(screen.lineText(0), QStringLiteral("tail"));
}

TEST(TerminalOutputPatcherTest, TheCursorReportCountsFromTheScrollRegionInOriginMode)
{
    struct Case {
        QByteArray output;
        QByteArray reply; // xterm's
    };
    const QList<Case> cases{
        {"\x1b[5;20r\x1b[?6h\x1b[3;1H\x1b[6n", "\x1b[3;1R"},
        {"\x1b[5;20r\x1b[?6h\x1b[3;1H\x1b[?6n", "\x1b[?3;1;1R"},
        {"\x1b[5;20r\x1b[?6h\x1b[?6l\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
        {"\x1b[5;20r\x1b[3;1H\x1b[6n", "\x1b[3;1R"},
        {"\x1b[5;20r\x1b[?6h\x1b[!p\x1b[3;1H\x1b[6n", "\x1b[3;1R"},
        {"\x1b[7;22H\x1b[6n", "\x1b[7;22R"},
    };
    for (const Case &c : cases) {
        for (int cut = 0; cut <= c.output.size(); cut += 3) {
            TerminalScreen screen(24, 80);
            QByteArray reply;
            screen.onOutput = [&](const QByteArray &bytes) { reply += bytes; };
            screen.write(c.output.left(cut));
            screen.write(c.output.mid(cut));
            EXPECT_EQ(reply, c.reply) << c.output.toPercentEncoding().toStdString() << " cut at " << cut;
        }
    }
}

// Requests and xterm's answers to them, byte for byte: the saved cursor with origin mode, the
// soft reset of the saved cursor, mode reports, and the pen in the program's own terms (faint and
// concealed as the program set them).
TEST(TerminalOutputPatcherTest, RequestsAreAnsweredAsXtermAnswersThem)
{
    struct Case {
        QByteArray output;
        QByteArray reply;
    };
    const QByteArray pen = "\x1bP$qm\x1b\\";
    const QList<Case> cases{
        {"\x1b[5;10r\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8\x1b[?6$p\x1b[6n", "\x1b[?6;1$y\x1b[1;1R"},
        {"\x1b[?1049h\x1b[5;10r\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8\x1b[?6$p\x1b[6n", "\x1b[?6;1$y\x1b[1;1R"},
        {"\x1b[5;10r\x1b[3;3H\x1b" "7\x1b[?6h\x1b" "8\x1b[?6$p\x1b[6n", "\x1b[?6;2$y\x1b[3;3R"},
        {"\x1b[5;10r\x1b[?6h\x1b[2;2H\x1b[?1049h\x1b[?6l\x1b[?1049l\x1b[?6$p\x1b[6n", "\x1b[?6;1$y\x1b[2;2R"},
        {"\x1b[5;10r\x1b[?6h\x1b[2;2H\x1b[s\x1b[?6l\x1b[u\x1b[?6$p\x1b[6n", "\x1b[?6;1$y\x1b[2;2R"},
        {"\x1b[5;10r\x1b[?6h\x1b[2;2H\x1b[?1048h\x1b[?6l\x1b[?1048l\x1b[?6$p\x1b[6n", "\x1b[?6;1$y\x1b[2;2R"},
        {"\x1b[5;5H\x1b" "7\x1b[!p\x1b[9;9H\x1b" "8\x1b[6n", "\x1b[1;1R"},
        {"\x1b[?1049h\x1b[5;5H\x1b" "7\x1b[!p\x1b[9;9H\x1b" "8\x1b[6n", "\x1b[1;1R"},
        {"\x1b[?6h\x1b" "7\x1b[!p\x1b" "8\x1b[?6$p", "\x1b[?6;2$y"},
        // A soft reset leaves the cursor where it is, leaving origin mode, and resets the pen.
        {"\x1b[5;5H\x1b[!p\x1b[6n", "\x1b[5;5R"},
        {"\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[!p\x1b[6n\x1b[?6$p", "\x1b[6;3R\x1b[?6;2$y"},
        {"\x1b[?1049h\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[31m\x1b[!p\x1b[6n" + pen, "\x1b[6;3R\x1bP1$r0m\x1b\\"},
        {"\x1b[4;4H\x1b[?1049h\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[!p\x1b[?1049l\x1b[6n", "\x1b[4;4R"},
        {"\x1b[31;1;4m\x1b[!p" + pen, "\x1bP1$r0m\x1b\\"},
        {"\x1b[?1048$p\x1b" "7\x1b[?1048$p", "\x1b[?1048;1$y\x1b[?1048;1$y"},
        {"\x1b[?1049$p\x1b[?1049h\x1b[?1049$p\x1b[?1047$p\x1b[?47$p\x1b[?1048$p",
         "\x1b[?1049;2$y\x1b[?1049;1$y\x1b[?1047;1$y\x1b[?47;1$y\x1b[?1048;1$y"},
        {"\x1b[?1047h\x1b[?1049$p", "\x1b[?1049;1$y"},
        {"\x1b[4$p\x1b[4h\x1b[4$p\x1b[!p\x1b[4$p", "\x1b[4;2$y\x1b[4;1$y\x1b[4;2$y"},
        {"\x1b[4;20h\x1b[!p\x1b[4$p\x1b[20$p", "\x1b[4;2$y\x1b[20;1$y"},
        {"\x1b[2$p\x1b[12$p\x1b[20$p\x1b[3$p\x1b[1$p\x1b[6$p", "\x1b[2;2$y\x1b[12;1$y\x1b[20;2$y\x1b[3;2$y\x1b[1;4$y\x1b[6;0$y"},
        {pen, "\x1bP1$r0m\x1b\\"},
        {"\x1b[0;8m" + pen, "\x1bP1$r0;8m\x1b\\"},
        {"\x1b[0;2m" + pen, "\x1bP1$r0;2m\x1b\\"},
        {"\x1b[0;2;8m" + pen, "\x1bP1$r0;8;2m\x1b\\"},
        {"\x1b[1;8m" + pen, "\x1bP1$r0;1;8m\x1b\\"},
        {"\x1b[1;2;3;4;5;7;8;9m" + pen, "\x1bP1$r0;1;4;5;7;8;2;3;9m\x1b\\"},
        {"\x1b[21m" + pen, "\x1bP1$r0;21m\x1b\\"},
        {"\x1b[31;42m" + pen, "\x1bP1$r0;31;42m\x1b\\"},
        {"\x1b[38;5;9;48;5;4m" + pen, "\x1bP1$r0;91;44m\x1b\\"},
        {"\x1b[38;5;200;48;5;17m" + pen, "\x1bP1$r0;38:5:200;48:5:17m\x1b\\"},
        {"\x1b[38;2;1;2;3;48;2;4;5;6m" + pen, "\x1bP1$r0;38:2::1:2:3;48:2::4:5:6m\x1b\\"},
        {"\x1b[8m\x1b" "7\x1b[0m\x1b" "8" + pen, "\x1bP1$r0;8m\x1b\\"},
        {"\x1b[?1049h\x1b[8m\x1b[?1049l" + pen, "\x1bP1$r0m\x1b\\"},
    };
    for (const Case &c : cases) {
        for (int cut = 0; cut <= c.output.size(); cut += 2) {
            TerminalScreen screen(24, 80);
            QByteArray reply;
            screen.onOutput = [&](const QByteArray &bytes) { reply += bytes; };
            screen.write(c.output.left(cut));
            screen.write(c.output.mid(cut));
            EXPECT_EQ(reply, c.reply) << c.output.toPercentEncoding().toStdString() << " cut at " << cut;
        }
    }
    // The pen asked for and then used: text after the request is written with it.
    TerminalScreen screen(24, 80);
    screen.write("\x1b[2m" + pen + "A");
    EXPECT_TRUE(screen.cell(0, 0).dim);
    EXPECT_EQ(screen.lineText(0), QStringLiteral("A"));
}

// The system's width of a character under a UTF-8 locale; xterm places every one of these as it does.
int systemWidth(char32_t c)
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    const locale_t previous = uselocale(utf8);
    const int width = ::wcwidth(wchar_t(c));
    uselocale(previous);
    freelocale(utf8);
    return width;
}

TEST(TerminalOutputPatcherTest, CharactersTakeTheCellsTheSystemGivesThem)
{
    const QList<char32_t> characters{
        U'\U0001F973', U'\U0001F7E2', U'\U0001F7E9', U'\U0001F9E1', U'\U0001F92F', U'\U0001FAE1', U'\U0001F970',
        U'\U0001F9E0', // newer emoji: two cells
        U'\U0001F93B', U'\U0001F946', U'\u0600',       // one cell
        U'\u302A', U'\u302D', U'\u3099', U'\u0487',     // marks of no width, joined to the character before
        U'\u00E9', U'\u65E5', U'\U0001F600', U'\u0301', // where libvterm already agreed
    };
    for (const char32_t c : characters) {
        const int width = systemWidth(c);
        ASSERT_GE(width, 0) << std::hex << uint32_t(c);
        const QString character = QString::fromUcs4(&c, 1);
        // Whole, and cut after each of its bytes.
        const QByteArray output = "X" + character.toUtf8() + "Y\x1b[6n";
        for (int cut = 1; cut <= 5; ++cut) {
            TerminalScreen screen(3, 20);
            QByteArray reply;
            screen.onOutput = [&](const QByteArray &bytes) { reply += bytes; };
            screen.write(output.left(cut));
            screen.write(output.mid(cut));
            const QByteArray column = QByteArray::number(3 + width);
            EXPECT_EQ(reply, "\x1b[1;" + column + "R") << std::hex << uint32_t(c) << " cut at " << std::dec << cut;
            EXPECT_EQ(screen.lineText(0), QStringLiteral("X") + character + QStringLiteral("Y")) << std::hex << uint32_t(c);
            if (width == 0) {
                EXPECT_EQ(screen.cell(0, 0).text, QStringLiteral("X") + character);
            } else {
                EXPECT_EQ(screen.cell(0, 1).text, character);
                EXPECT_EQ(screen.cell(0, 1).width, width) << std::hex << uint32_t(c);
            }
        }
    }
}

TEST(TerminalOutputPatcherTest, ACellFullOfMarksGivesBackOnlyTheProgramsCharacters)
{
    // A cell keeps a few marks; the rest are lost. What is read back never holds a character
    // the program did not write.
    for (const QString &text : {QStringLiteral("e\u0301\u0301\u0301\u0301\u302A"),
                                QStringLiteral("e\u302A\u302A\u302A"), QStringLiteral("e\u302A\u302A\u0301")}) {
        TerminalScreen screen(3, 20);
        screen.write(text.toUtf8() + "Z");
        const QString read = screen.lineText(0);
        EXPECT_TRUE(read.endsWith(QLatin1Char('Z')));
        for (const char32_t c : read.toUcs4())
            EXPECT_TRUE(text.toUcs4().contains(c) || c == U'Z') << std::hex << uint32_t(c);
    }
}

} // namespace

namespace {

TEST(TerminalOutputPatcherTest, CharactersWhereStandInsAreComeBackAsTheProgramWroteThem)
{
    // Code points of the ranges that stand in for others, written by the program itself: alone,
    // after and before stand-ins, as marks after a base of their own, and a pair of selectors that
    // a stand-in for a mark would be made of.
    const QList<QString> lines{
        QString::fromUcs4(U"A\U0003F000B\U0004F000C x\U000E01EF\U000E0100y"),
        QString::fromUcs4(U"\U0001F973\U0003F000\U0001F973\U0004F000\u0600\U0003F001"),
        QString::fromUcs4(U"\U0003F000\u0301 z"),
        QString::fromUcs4(U"e\u0487\U000E01EF q"),
        QString::fromUcs4(U"x\U000E01E0\U000E0100w"),
    };
    for (const QString &line : lines) {
        const QByteArray output = line.toUtf8();
        for (int cut = 0; cut <= output.size(); ++cut) {
            TerminalScreen screen(3, 40);
            screen.write(output.left(cut));
            screen.write(output.mid(cut));
            EXPECT_EQ(screen.lineText(0), line) << output.toPercentEncoding().toStdString() << " cut at " << cut;
        }
    }
    // Found as written, and the widths stay the ones they had: a plane-3 code point two cells, a
    // plane-4 one one cell.
    TerminalScreen screen(3, 40);
    screen.write(lines.first().toUtf8());
    const auto found = TerminalFindBar::search(screen, QString::fromUcs4(U"\U0004F000c x\U000E01EF"), std::nullopt,
                                               std::nullopt, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fromColumn, 4);
    screen.write("\x1b[H\x1b[2J");
    QByteArray reply;
    screen.onOutput = [&](const QByteArray &bytes) { reply += bytes; };
    screen.write(QString::fromUcs4(U"\U0003F000\U0004F000|\x1b[6n").toUtf8());
    EXPECT_EQ(reply, QByteArray("\x1b[1;5R"));
    EXPECT_EQ(screen.cell(0, 0).text, QString::fromUcs4(U"\U0003F000"));
    EXPECT_EQ(screen.cell(0, 2).text, QString::fromUcs4(U"\U0004F000"));
}

} // namespace

namespace {

// What a screen shows and answers after `output`, given in reads of the sizes `cuts` gives.
struct Seen {
    QStringList lines;
    QList<QList<QString>> cells;
    QByteArray replies;
};
Seen seenAfter(const QByteArray &output, const std::function<int()> &nextCut, int columns = 100)
{
    TerminalScreen screen(4, columns, 50);
    Seen seen;
    screen.onOutput = [&](const QByteArray &bytes) { seen.replies += bytes; };
    for (int at = 0; at < output.size();) {
        const int length = nextCut();
        screen.write(output.mid(at, length));
        at += length;
    }
    for (int line = 0; line < screen.totalLines(); ++line) {
        seen.lines << screen.lineText(line);
        QList<QString> texts;
        for (const TerminalScreen::Cell &cell : screen.lineCells(line))
            texts << cell.text;
        seen.cells << texts;
    }
    return seen;
}

TEST(TerminalOutputPatcherTest, HostileOutputShowsTheSameWhereverReadsSplitItAndNeverAStandIn)
{
    // Pieces a program may print: stand-in ranges and the selectors that mark them, marks that need
    // a pair, wide characters, the pen report and the cursor report in origin mode.
    const QList<QByteArray> pieces{
        "A", "\xe6\x97\xa5", "\xf0\x9f\xa5\xb3", "\xcc\x81", "\xe3\x80\xaa", "\xf0\xbf\x80\x80", "\xf1\x8f\x80\x80",
        "\xf3\xa0\x84\x80", "\xf3\xa0\x87\xa0", "\xf3\xa0\x87\xae", "\xf3\xa0\x87\xaf",
        "\x1b[6n", "\x1b[2;8m", "\x1bP$qm\x1b\\", "\r\n", "\x1b[2;3r\x1b[?6h", "\x1b[!p", "\x1b[?1049h", "\x1b" "7",
        "\x1b" "8",
    };
    std::mt19937 random(20261213);
    for (int round = 0; round < 150; ++round) {
        QByteArray output;
        for (int k = 0; k < 40; ++k)
            output += pieces[int(random() % pieces.size())];
        const Seen whole = seenAfter(output, [] { return 1 << 30; });
        const Seen bytes = seenAfter(output, [] { return 1; });
        const Seen chunks = seenAfter(output, [&] { return 1 + int(random() % 7); });
        const std::string shown = output.toPercentEncoding().toStdString();
        EXPECT_EQ(bytes.lines, whole.lines) << shown;
        EXPECT_EQ(bytes.cells, whole.cells) << shown;
        EXPECT_EQ(bytes.replies, whole.replies) << shown;
        EXPECT_EQ(chunks.lines, whole.lines) << shown;
        EXPECT_EQ(chunks.replies, whole.replies) << shown;
        const QList<uint> written = QString::fromUtf8(output).toUcs4();
        for (const QString &line : whole.lines) {
            for (const uint c : line.toUcs4())
                EXPECT_TRUE(written.contains(c) || c == ' ' || c == 0xFFFD) << std::hex << c << " in " << shown;
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(TerminalOutputPatcherTest, AByteThatStartsNoWholeCharacterPassesTheSameWhereverAReadEnds)
{
    // A start byte followed by no continuation bytes is no character: what follows it is read on
    // its own, a character that needs a stand-in and an escape sequence alike.
    struct Case {
        std::string output;
        bool passesAsWritten; // else it is no longer there as written: a stand-in or a report took its place
        std::string part;
    };
    const QList<Case> cases{
        {"\xe2\xf0\x9f\xa5\xb3|", false, "\xf0\x9f\xa5\xb3"},
        {"\xf0\x9f\xe3\x80\xaa|", false, "\xe3\x80\xaa"},
        {"\xe2\x1b[6n|", false, "\x1b[6n"},
        {"\xf0\x9f\x1b[5;9r|", true, "\x1b[5;9r"},
    };
    for (const auto &[output, passesAsWritten, part] : cases) {
        auto fed = [&](const QList<std::string> &reads) {
            TerminalOutputPatcher patcher;
            std::string out;
            patcher.onCursorReport = [&](int, int, bool) { out += "<report>"; };
            for (const std::string &read : reads)
                patcher.feed(read, [&](std::string_view piece) { out += piece; });
            return out;
        };
        const std::string whole = fed({output});
        EXPECT_EQ(whole.find(part) != std::string::npos, passesAsWritten)
            << QByteArray::fromStdString(output).toPercentEncoding().toStdString();
        for (size_t cut = 1; cut < output.size(); ++cut) {
            EXPECT_EQ(fed({output.substr(0, cut), output.substr(cut)}), whole)
                << QByteArray::fromStdString(output).toPercentEncoding().toStdString() << " cut at " << cut;
        }
    }
}

} // namespace

namespace {

TEST(TerminalOutputPatcherTest, AProgramsOwnFontLeavesTextNeitherFaintNorConcealed)
{
    // Fonts are not drawn; the ones that stand for faint and concealed text are no exception.
    TerminalScreen screen(3, 40);
    QByteArray reply;
    screen.onOutput = [&](const QByteArray &bytes) { reply += bytes; };
    screen.write("\x1b[12mA\x1b[11mB\x1b[1;13mC\x1b[2;12mD\x1b[0;8;11mE\x1b[m\x1b[12mF\x1bP$qm\x1b\\");
    screen.write("\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;12mG\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;12;1mH");
    const QString dim = QStringLiteral("...x....");
    const QString concealed = QStringLiteral("....x...");
    for (int column = 0; column < dim.size(); ++column) {
        EXPECT_EQ(screen.cell(0, column).dim, dim[column] == QLatin1Char('x')) << column;
        EXPECT_EQ(screen.cell(0, column).concealed, concealed[column] == QLatin1Char('x')) << column;
    }
    EXPECT_EQ(reply, QByteArray("\x1bP1$r0m\x1b\\"));
}

TEST(TerminalOutputPatcherTest, ASequenceWithMoreParametersThanTheEmulationHoldsIsDroppedNotACrash)
{
    struct Case {
        QByteArray output;
        bool bold; // the sequence took effect
    };
    const QList<Case> cases{
        {"\x1b[" + QByteArray("1;").repeated(15) + "1mX", true},
        {"\x1b[" + QByteArray("1;").repeated(16) + "1mX", false},
        {"\x1b[" + QByteArray("1;").repeated(3000) + "1mX", false},
        {"\x1b[38:2:" + QByteArray("1:").repeated(40) + "1;1mX", false},
        {"\x1b[?" + QByteArray("1000;").repeated(40) + "h\x1b[1mX", true},
        {"\x1b[" + QByteArray(";").repeated(40) + "\x1b[1mX", true},
    };
    for (const Case &c : cases) {
        for (const int read : {1, 7, 1 << 20}) {
            TerminalScreen screen(3, 20);
            for (int at = 0; at < c.output.size(); at += read)
                screen.write(c.output.mid(at, read));
            EXPECT_EQ(screen.lineText(0), QStringLiteral("X")) << c.output.left(40).toStdString() << " in reads of " << read;
            EXPECT_EQ(screen.cell(0, 0).bold, c.bold) << c.output.left(40).toStdString() << " in reads of " << read;
            EXPECT_EQ(screen.mouseMode(), 0);
        }
    }
}

} // namespace

// REP repeats the character printed just before it. With none (a screen that printed nothing
// yet, or a sequence in between) libvterm repeats a glyph of no width for good: such a REP is
// dropped, and one right after a character repeats it wherever the reads split.
TEST(TerminalOutputPatcherTest, ARepeatWithNoCharacterJustBeforeIsDroppedNotAHang)
{
    for (const char *reads : {"\x1b[9999b|\x1b[?1049h\x1b[9999b", "\x1b[?1049h\x1b[9999b|\x1b[?1049h\x1b[9999b",
                              "\x1b[9999bX|\x1b[?1049h\x1b[9999b", "X\r\n\x1b[9999b|", "X\x1b" "c\x1b[9999b|"}) {
        SCOPED_TRACE(reads);
        TerminalScreen screen(5, 20);
        for (const QByteArray &read : QByteArray(reads).split('|'))
            screen.write(read);
    }
    struct Case {
        QList<QByteArray> reads;
        const char *row;
    };
    const QList<Case> cases{
        {{"ab\x1b[3b"}, "abbbb"},
        {{"ab", "\x1b[3b"}, "abbbb"},
        {{"ab\x1b", "[3", "b"}, "abbbb"},
        {{"a\xc3", "\xa9\x1b[2b"}, "a\xc3\xa9\xc3\xa9\xc3\xa9"},
        {{"ab\x1b[1m\x1b[3b"}, "ab"},
        {{"\x1b[3bab"}, "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        TerminalScreen screen(5, 20);
        for (const QByteArray &read : c.reads)
            screen.write(read);
        QString row;
        for (int column = 0; column < 20; ++column)
            row += screen.cell(0, column).text;
        EXPECT_EQ(row.trimmed(), QString::fromUtf8(c.row));
    }
}
