#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalView.h"

#include "TempHome.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

QString allText(const TerminalScreen &screen)
{
    return screen.text(0, 0, screen.totalLines() - 1, screen.columns());
}

QString copiedAll(TerminalView &view)
{
    view.selectAll();
    view.copy();
    return QApplication::clipboard()->text();
}

QFont terminalFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

// The first and last pixel columns with ink in the first text row, within [from, to).
std::pair<int, int> inkSpan(const QImage &image, const TerminalView &view, int from, int to)
{
    const QRgb background = view.backgroundColor().rgb();
    int first = -1, last = -1;
    const int top = view.grid().top(0);
    for (int x = qMax(0, from); x < qMin(to, image.width()); ++x) {
        for (int y = top; y < top + view.grid().cellHeight; ++y) {
            if (image.pixel(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

QImage render(TerminalView &view, const QByteArray &output)
{
    view.screen().write("\x1b[?25l\x1b[2J\x1b[H" + output); // no cursor in the picture
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image);
    return image;
}

TEST(TerminalGridTest, EveryCharacterIsDrawnAtItsColumnTimesTheCellWidth)
{
    TerminalView view;
    view.setTerminalFont(terminalFont());
    view.resize(int(view.grid().x(230)) + 40, 80);
    view.show();
    ASSERT_GE(view.screen().columns(), 210);

    struct Case {
        QByteArray before; // what precedes the bar on the row
        int column;        // where the bar must be
    };
    const QList<Case> cases{
        {QByteArray(1, '.'), 1},
        {QByteArray(32, '.'), 32},
        {QByteArray(200, '.'), 200},
        {QByteArray(99, 'x').replace(50, 1, " "), 99},  // a space in the run
        {"日本", 4},                                      // wide characters take two cells
        {"\xf0\x9f\x98\x80 ", 3},                          // an emoji, then a space
        {QString(40, QChar(0xe9)).toUtf8(), 40},          // accented letters
        {"\x1b[1m" + QByteArray(64, '.') + "\x1b[0m", 64}, // bold text before it
    };
    for (const Case &c : cases) {
        const QImage shown = render(view, c.before + '|');
        // The same bar alone on the row, placed by moving the cursor.
        const QImage alone = render(view, QStringLiteral("\x1b[%1G|").arg(c.column + 1).toUtf8());
        const QRect cell = view.grid().cellRect(0, c.column);
        // A window wider than the cell, so that ink outside it would show.
        const auto expected = inkSpan(alone, view, cell.left() - 2, cell.right() + 3);
        ASSERT_GE(expected.first, cell.left()) << c.column;
        ASSERT_LE(expected.second, cell.right()) << c.column;
        const qreal middle = (expected.first + expected.second + 1) / 2.0;
        EXPECT_NEAR(middle, view.grid().x(c.column) + view.grid().cellWidth / 2, 1.5) << c.column;
        EXPECT_EQ(inkSpan(shown, view, cell.left(), cell.right() + 1), expected)
            << "after " << c.before.constData();
    }

    // The cursor stands on the cell after the bar, and a click there finds that cell.
    view.screen().write("\x1b[?25h\x1b[2J\x1b[H" + QByteArray(200, 'x') + " word");
    const QRect cursor = static_cast<QWidget &>(view).inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(cursor, view.grid().cellRect(0, 205));
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier,
                       QPoint(int(view.grid().x(203) + view.grid().cellWidth / 2), view.grid().top(0) + 2));
    EXPECT_EQ(view.selectedText(), QStringLiteral("word"));
}

TEST(TerminalCopyTest, WrappedLinesComeBackWholeFromScreenAndHistory)
{
    auto view = std::make_unique<TerminalView>();
    view->resize(600, 200);
    view->show();
    const int columns = view->screen().columns();
    QString url = QStringLiteral("https://example.com/");
    while (url.size() < 324)
        url += QStringLiteral("path%1/").arg(url.size());
    url.truncate(324);
    ASSERT_GT(url.size(), 3 * columns);

    // However many lines follow it, the line is copied once and whole, on screen, split
    // between history and screen, and in history.
    const int rows = view->screen().rows();
    for (const int after : {0, rows - 3, 3 * rows}) {
        view = std::make_unique<TerminalView>();
        view->resize(600, 200);
        view->show();
        view->screen().write("$ echo\r\n" + url.toUtf8() + "\r\n");
        for (int i = 0; i < after; ++i)
            view->screen().write(QStringLiteral("after %1\r\n").arg(i).toUtf8());
        view->screen().write("$ ");
        const QString copied = copiedAll(*view);
        EXPECT_EQ(copied.count(url), 1) << after;
        EXPECT_TRUE(copied.startsWith(QStringLiteral("$ echo\n") + url + QStringLiteral("\n"))) << after;
    }

    struct Case {
        QByteArray output;
        QString text;
    };
    const QByteArray full(columns, 'x');
    const QList<Case> cases{
        // A line that fills the row exactly and then ends is two lines, not one.
        {full + "\r\nnext\r\n", QString::fromLatin1(full) + QStringLiteral("\nnext")},
        // Trailing blanks go, also the ones the program wrote; a space where the row wrapped stays.
        {"blanks   \r\n", QStringLiteral("blanks")},
        {QByteArray(columns - 1, 'a') + " b\r\n", QString(columns - 1, u'a') + QStringLiteral(" b")},
        // A wide character that does not fit in the last cell wraps, leaving that cell empty.
        {QByteArray(columns - 1, 'w') + "日本\r\n", QString(columns - 1, u'w') + QStringLiteral("日本")},
        // Colours do not cut the line.
        {"\x1b[31m" + QByteArray(columns, 'r') + "\x1b[0mred\r\n", QString(columns, u'r') + QStringLiteral("red")},
    };
    for (const Case &c : cases) {
        view = std::make_unique<TerminalView>();
        view->resize(600, 200);
        view->show();
        view->screen().write(c.output);
        EXPECT_EQ(copiedAll(*view), c.text) << c.output.constData();
    }
}

TEST(TerminalHistoryTest, LinesKeepTheirCellsWhenTheyGoIntoHistoryAndComeBack)
{
    TerminalScreen screen(4, 40);
    const QList<QByteArray> lines{
        "plain text",
        "日本語 wide and narrow",
        "e\xcc\x81 combining mark",
        "\x1b[1;31mred bold\x1b[0m \x1b[4;38;2;1;2;3munder\x1b[0m \x1b[7mreverse\x1b[0m",
        "a\x1b[10Cb after unwritten cells",
        "\x1b[44mblue background\x1b[K\x1b[0m",
        "caf\xc3\xa9 na\xc3\xafve \xce\xbb narrow but not ASCII",
        "tab\tstop leaves unwritten cells",
        "plain first, \x1b[31mred\x1b[0m later",
        "ends in a wide \xe6\x97\xa5",
        // One look from end to end: all bold, and a reverse row as wide as the screen (a status bar).
        "\x1b[1mbold from the first cell to the last\x1b[0m",
        "\x1b[7m" + QByteArray(40, 's') + "\x1b[0m",
    };
    for (const QByteArray &line : lines) {
        screen.write("\x1b[2J\x1b[H" + line);
        const QList<TerminalScreen::Cell> before = screen.lineCells(screen.scrollbackLines());
        screen.write("\r\n\r\n\r\n\r\n");
        const QList<TerminalScreen::Cell> stored = screen.lineCells(screen.scrollbackLines() - 1);
        ASSERT_EQ(stored.size(), before.size());
        for (int column = 0; column < before.size(); ++column) {
            const TerminalScreen::Cell &a = before.at(column), &b = stored.at(column);
            EXPECT_TRUE(a.text == b.text && a.width == b.width && a.foreground == b.foreground &&
                        a.background == b.background && a.bold == b.bold && a.underline == b.underline &&
                        a.reverse == b.reverse)
                << line.constData() << " column " << column;
        }
    }
    // Growing the screen takes the newest lines back, wrap included.
    screen.write("\x1b[2J\x1b[H" + QByteArray(60, 'z') + "\r\n\r\n\r\n\r\n");
    const QString history = allText(screen);
    screen.resize(12, 40);
    EXPECT_EQ(allText(screen).trimmed(), history.trimmed());
    EXPECT_TRUE(allText(screen).contains(QString(60, u'z')));
}

TEST(TerminalHistoryTest, KeepsExactlyTheLastTenThousandRowsWithTheirWraps)
{
    TerminalScreen screen(24, 80);
    // Every tenth line is coloured and two rows long.
    QStringList rows;
    QList<bool> wraps;
    QByteArray chunk;
    for (int i = 0; i < 100000; ++i) {
        if (i % 10 == 9) {
            const QString line = QStringLiteral("L%1 ").arg(i, 6, 10, QLatin1Char('0')).leftJustified(160, u'-');
            chunk += "\x1b[32m" + line.toLatin1() + "\x1b[0m\r\n";
            rows << line.left(80) << line.mid(80);
            wraps << true << false;
        } else {
            const QString line = QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0'));
            chunk += line.toLatin1() + "\r\n";
            rows << line;
            wraps << false;
        }
        if (chunk.size() > 60000) {
            screen.write(chunk);
            chunk.clear();
        }
    }
    screen.write(chunk);
    rows << QString(); // the cursor's empty row
    wraps << false;

    ASSERT_EQ(screen.scrollbackLines(), 10000);
    const int first = int(rows.size()) - screen.rows() - 10000;
    EXPECT_EQ(screen.droppedLines(), first);
    QString expected;
    for (int row = first; row < rows.size(); ++row)
        expected += rows.at(row) + (wraps.at(row) || row == rows.size() - 1 ? QString() : QStringLiteral("\n"));
    EXPECT_TRUE(allText(screen) == expected);
    EXPECT_EQ(screen.lineText(0), rows.at(first));
    EXPECT_EQ(screen.lineText(9999), rows.at(first + 9999));

}

TEST(TerminalHistoryTest, OnlyRowsScrolledOffTheTopOfThePrimaryScreenGoIntoHistory)
{
    struct Case {
        const char *name;
        QByteArray output; // after rows "a" to "d" filled the screen, cursor on "d"
        QStringList history;
    };
    const Case cases[] = {
        {"line feed at the bottom", "\r\ne", {"a"}},
        {"region from the top row", "\x1b[1;3r\x1b[3H\n\n", {"a", "b"}},
        {"region below the top row", "\x1b[2;4r\x1b[4H\n\n", {}},
        {"scroll up by two at once", "\x1b[2S", {"a", "b"}},
        {"alternate screen", "\x1b[?1049h\x1b[4H\n\n\x1b[?1049l", {}},
    };
    for (const Case &c : cases) {
        TerminalScreen screen(4, 20);
        screen.write("a\r\nb\r\nc\r\nd" + c.output);
        QStringList history;
        for (int line = 0; line < screen.scrollbackLines(); ++line)
            history << screen.lineText(line);
        EXPECT_EQ(history, c.history) << c.name;
    }
}

TEST(TerminalHistoryTest, MemoryGoesBackAsLinesLeave)
{
    TerminalScreen screen(24, 200);
    const int lines = 10000 + screen.rows();
    QByteArray output;
    for (int i = 0; i < lines; ++i)
        output += QByteArray(150, char('a' + i % 26)) + "\r\n";
    screen.write(output);
    const std::size_t full = screen.historyBytes();
    EXPECT_GE(full, std::size_t(10000 * 150));

    // Short lines take the long ones' place; the blocks the long ones filled are given back.
    output.clear();
    for (int i = 0; i < lines; ++i)
        output += "s\r\n";
    screen.write(output);
    EXPECT_EQ(screen.lineText(0), QStringLiteral("s"));
    EXPECT_LT(screen.historyBytes(), full / 4);
}

} // namespace

namespace {

bool waitForText(const TerminalView &view, const QString &text)
{
    return waitUntil([&] { return allText(view.screen()).contains(text); }, 15000);
}

// Readline redraws a long command line as it is typed; the line that wraps on screen is still
// one command when copied, and so is its output.
TEST(TerminalCopyTest, ALongCommandTypedIntoBashIsCopiedWhole)
{
    if (!QFile::exists(QStringLiteral("/bin/bash")))
        GTEST_SKIP() << "no bash";
    TempHome home;
    TerminalView view;
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("--norc"), QStringLiteral("-i")},
                                  {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"),
                                   QStringLiteral("PS1=$ "), QStringLiteral("HOME=") + home.home()},
                                  home.home()));
    ASSERT_TRUE(waitForText(view, QStringLiteral("$")));
    const int columns = view.screen().columns();
    QString word;
    for (int i = 0; word.size() < 3 * columns; ++i)
        word += QStringLiteral("w%1").arg(i);
    QTest::keyClicks(&view, QStringLiteral("echo ") + word);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(waitForText(view, word + QStringLiteral("\n$"))) << allText(view.screen()).toStdString();
    EXPECT_TRUE(copiedAll(view).contains(QStringLiteral("$ echo ") + word + QStringLiteral("\n") + word +
                                         QStringLiteral("\n$")))
        << copiedAll(view).toStdString();
}

} // namespace
