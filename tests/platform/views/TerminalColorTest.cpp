#include "platform/views/TerminalPainter.h"
#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalView.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

TEST(TerminalColorTest, IndexedColoursAreXtermsDefaults)
{
    // xterm's named colours, then its formula for the cube and the grey ramp.
    const QList<QColor> named{
        {0, 0, 0},     {205, 0, 0},   {0, 205, 0},   {205, 205, 0},   {0, 0, 238},     {205, 0, 205},
        {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
        {92, 92, 255}, {255, 0, 255},  {0, 255, 255}, {255, 255, 255},
    };
    for (int index = 0; index < 256; ++index) {
        QColor expected;
        if (index < 16) {
            expected = named[index];
        } else if (index < 232) {
            const int r = (index - 16) / 36, g = (index - 16) / 6 % 6, b = (index - 16) % 6;
            auto level = [](int n) { return n ? n * 40 + 55 : 0; };
            expected = QColor(level(r), level(g), level(b));
        } else {
            const int grey = (index - 232) * 10 + 8;
            expected = QColor(grey, grey, grey);
        }
        EXPECT_EQ(TerminalScreen::xtermColor(index), expected) << "colour " << index;
    }
}

TEST(TerminalColorTest, CellsTakeXtermsColoursWithBoldBaseColoursBright)
{
    TerminalScreen screen(3, 40);
    screen.setDefaultColors(QColor(235, 235, 235), QColor(26, 26, 31));
    screen.write("\x1b[38;5;17mA\x1b[38;5;59;48;5;255mB\x1b[0;1;34mC\x1b[0;34mD\x1b[1;94mE\x1b[1;38;2;1;2;3mF"
                 "\x1b[0;1mG\x1b[1;31mH\x1b[22mI\x1b[0;1;41mJ");
    struct Expected {
        QColor foreground;
        QColor background;
    };
    const QColor none;
    const QList<Expected> expected{
        {{0, 0, 95}, none},
        {{95, 95, 95}, {238, 238, 238}},
        {{92, 92, 255}, none},   // bold blue is bright blue
        {{0, 0, 238}, none},
        {{92, 92, 255}, none},
        {{1, 2, 3}, none},       // a colour given as RGB stays itself
        {{235, 235, 235}, none}, // so does the default colour
        {{255, 0, 0}, none},
        {{205, 0, 0}, none},     // no longer bold
        {{235, 235, 235}, {205, 0, 0}},
    };
    for (int column = 0; column < expected.size(); ++column) {
        const TerminalScreen::Cell cell = screen.cell(0, column);
        EXPECT_EQ(cell.foreground, expected[column].foreground) << cell.text.toStdString();
        EXPECT_EQ(cell.background, expected[column].background) << cell.text.toStdString();
    }
}

TEST(TerminalColorTest, FaintTextIsDrawnAtTwoThirdsAsXtermDoes)
{
    const TerminalPainter::Colors colors{QColor(235, 235, 235), QColor(26, 26, 31), QColor(Qt::blue)};
    struct Case {
        QColor foreground;
        bool reverse;
        QColor drawn; // as measured on xterm's screen
    };
    const QList<Case> cases{
        {QColor(205, 0, 0), false, QColor(137, 0, 0)},
        {QColor(), false, QColor(157, 157, 157)},
        {QColor(), true, QColor(17, 17, 20)}, // on a reversed cell the faint colour is the background's
    };
    for (const Case &c : cases) {
        TerminalScreen::Cell cell;
        cell.foreground = c.foreground;
        cell.reverse = c.reverse;
        cell.dim = true;
        QColor fg, bg;
        TerminalPainter::colorsOf(cell, colors, fg, bg);
        EXPECT_EQ(fg, c.drawn) << c.foreground.name().toStdString();
    }
}

// The box holding every pixel of `image` between two lines that is not `background`.
QRect ink(const QImage &image, int top, int bottom, const QColor &background)
{
    QRect box;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width() - 20; ++x) { // the scroll bar is no ink
            if (image.pixelColor(x, y) != background)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST(TerminalColorTest, ReverseScreenSwapsTheDefaultColoursAndShowsTheCursor)
{
    TerminalView view;
    view.resize(400, 200);
    view.screen().write("\x1b[31mR\x1b[0mn\x1b[7mr\x1b[0m\r\n");
    view.screen().write("\x1b[?5h");
    ASSERT_TRUE(view.screen().reverseScreen());
    // As in xterm, coloured text keeps its colour on the swapped default background.
    const QColor fg = view.foregroundColor(), bg = view.backgroundColor();
    const QList<std::pair<QColor, QColor>> cells{{QColor(205, 0, 0), fg}, {bg, fg}, {bg, fg}};
    for (int column = 0; column < cells.size(); ++column) {
        const TerminalScreen::Cell cell = view.screen().cell(0, column);
        EXPECT_EQ(cell.foreground, cells[column].first) << column;
        EXPECT_EQ(cell.background, cells[column].second) << column;
        EXPECT_EQ(cell.reverse, column == 2);
    }
    const QImage image = view.grab().toImage();
    const TerminalGrid &grid = view.grid();
    // The whole screen is in the text colour, the cursor in the background colour.
    EXPECT_EQ(image.pixelColor(grid.left(10), grid.top(5) + 2), view.foregroundColor());
    EXPECT_EQ(image.pixelColor(0, 0), view.foregroundColor());
    const QRect cursor = ink(image, grid.top(1), grid.top(2), view.foregroundColor());
    EXPECT_TRUE(grid.cellRect(1, 0).contains(cursor)) << cursor.x() << "," << cursor.y();
    EXPECT_FALSE(cursor.isEmpty());
}

TEST(TerminalColorTest, LinesLeavingAReverseScreenKeepTheirOwnLook)
{
    // Rows scrolled off: one all in reverse video, one plain.
    {
        TerminalScreen screen(3, 20);
        screen.write("\x1b[?5h\x1b[7mall of it reversed\x1b[K\x1b[0m\r\nplain\r\n\r\n\r\n");
        screen.write("\x1b[?5l");
        ASSERT_EQ(screen.scrollbackLines(), 2);
        EXPECT_TRUE(screen.cell(0, 0).reverse);
        EXPECT_TRUE(screen.cell(0, 19).reverse);
        EXPECT_FALSE(screen.cell(1, 0).reverse);
    }
    // Rows pushed into the history by a shrinking screen, then taken back by a growing one.
    TerminalScreen screen(5, 20);
    screen.write("\x1b[7mr\x1b[0mn\r\n\x1b[7mr\x1b[0mn\r\nthree\r\nfour\r\nfive");
    screen.write("\x1b[?5h");
    screen.resize(3, 20);
    ASSERT_EQ(screen.scrollbackLines(), 2);
    screen.write("\x1b[?5l");
    for (int line = 0; line < 2; ++line) {
        EXPECT_TRUE(screen.cell(line, 0).reverse) << line;
        EXPECT_FALSE(screen.cell(line, 1).reverse) << line;
    }
    screen.resize(5, 20);
    ASSERT_EQ(screen.scrollbackLines(), 0);
    for (int line = 0; line < 2; ++line) {
        EXPECT_TRUE(screen.cell(line, 0).reverse) << line;
        EXPECT_FALSE(screen.cell(line, 1).reverse) << line;
    }
}

TEST(TerminalColorTest, DoubleSizeLinesAreDrawnAtDoubleSize)
{
    TerminalView view;
    view.resize(600, 300);
    view.screen().write("\x1b[?25l"
                        "\x1b#6MMMM\r\n"
                        "MMMM\r\n"
                        "\x1b#3MMMM\r\n"
                        "\x1b#4MMMM");
    const QImage image = view.grab().toImage();
    const TerminalGrid &grid = view.grid();
    const QColor background = view.backgroundColor();
    const QRect wide = ink(image, grid.top(0), grid.top(1), background);
    const QRect normal = ink(image, grid.top(1), grid.top(2), background);
    const QRect upper = ink(image, grid.top(2), grid.top(3), background);
    const QRect lower = ink(image, grid.top(3), grid.top(4), background);
    ASSERT_FALSE(normal.isEmpty());
    // Four cells of a double-width line cover eight columns.
    EXPECT_GT(wide.right(), grid.left(7));
    EXPECT_LE(normal.right(), grid.left(4));
    EXPECT_LT(normal.bottom(), grid.top(2) - 1); // an M leaves the descent free
    EXPECT_EQ(wide.height(), normal.height());
    // The two halves of double-height text meet where the rows do: the top half runs to the
    // bottom of its row and the bottom half starts at the top of its own.
    EXPECT_GT(upper.right(), grid.left(7));
    EXPECT_GT(lower.right(), grid.left(7));
    EXPECT_EQ(upper.bottom(), grid.top(3) - 1);
    EXPECT_EQ(lower.top(), grid.top(3));
}

} // namespace
