#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A view whose program is this test: what the terminal would send to it is collected.
class TerminalMouseTest : public ::testing::Test {
protected:
    TerminalView view;
    QByteArray sent;

    void SetUp() override
    {
        view.resize(500, 300);
        view.show();
        view.screen().onOutput = [this](const QByteArray &bytes) { sent += bytes; };
    }

    // The middle of a cell (0-based row and column of the screen).
    QPointF cell(int row, int column) const
    {
        const TerminalGrid &grid = view.grid();
        return QPointF(grid.x(column) + grid.cellWidth / 2, grid.top(row) + grid.cellHeight / 2.0);
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    // What a window system delivers for a click repeated `count` times: the second press comes
    // as a double click, a third as a plain press again.
    void clicks(QPointF at, int count)
    {
        for (int i = 0; i < count; ++i) {
            mouse(i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at);
            mouse(QEvent::MouseButtonRelease, at);
        }
    }

    void wheel(QPointF at, int delta)
    {
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    }
};

TEST_F(TerminalMouseTest, EveryPressAndReleaseOfADoubleClickIsReportedAsXtermDoes)
{
    view.screen().write("\x1b[?1000;1006h");
    clicks(cell(2, 4), 2);
    // xterm, after ESC[?1000;1006h, for a double click on column 5, row 3.
    EXPECT_EQ(sent, QByteArray("\x1b[<0;5;3M\x1b[<0;5;3m\x1b[<0;5;3M\x1b[<0;5;3m"));

    // In the older encoding too: a press and a release each time.
    sent.clear();
    view.screen().write("\x1b[?1006l");
    clicks(cell(0, 0), 3);
    EXPECT_EQ(sent, QByteArray("\x1b[M !!\x1b[M#!!").repeated(3));
}

TEST_F(TerminalMouseTest, OneWheelReportPerNotchAtTheCellUnderThePointer)
{
    view.screen().write("\x1b[?1000;1006h");
    mouse(QEvent::MouseButtonPress, cell(0, 0));
    mouse(QEvent::MouseButtonRelease, cell(0, 0));
    sent.clear();
    // xterm: one report per notch, up 64 and down 65, where the pointer is, never a release.
    wheel(cell(3, 12), 120);
    wheel(cell(3, 12), -120);
    EXPECT_EQ(sent, QByteArray("\x1b[<64;13;4M\x1b[<65;13;4M"));

    // A fine-grained wheel reports once its deltas add up to a notch.
    sent.clear();
    wheel(cell(1, 2), 40);
    wheel(cell(1, 2), 40);
    EXPECT_EQ(sent, QByteArray());
    wheel(cell(1, 2), 50);
    EXPECT_EQ(sent, QByteArray("\x1b[<64;3;2M"));
    wheel(cell(1, 2), 240);
    EXPECT_EQ(sent, QByteArray("\x1b[<64;3;2M").repeated(3));
}

TEST_F(TerminalMouseTest, DoubleAndTripleClicksSelectTheWordAndTheWholeLineIntoThePrimarySelection)
{
    // Offscreen has no primary selection; under X11 (xvfb-run with QT_QPA_PLATFORM=xcb) it is checked.
    QClipboard *clipboard = QApplication::clipboard();
    const bool primary = clipboard->supportsSelection();
    auto primaryText = [&] { return primary ? clipboard->text(QClipboard::Selection) : view.selectedText(); };
    const int columns = view.screen().columns();
    // A line the program wrote past the right edge, so it wraps onto the next row.
    const QByteArray longLine = "echo " + QByteArray(columns, 'x') + " tail";
    view.screen().write("first words here\r\n" + longLine + "\r\nafter");

    clipboard->setText(QStringLiteral("before"), QClipboard::Selection);
    clicks(cell(0, 7), 2);
    EXPECT_EQ(view.selectedText(), QStringLiteral("words"));
    EXPECT_EQ(primaryText(), QStringLiteral("words"));

    // The third click takes the line; on either of its rows, a wrapped line is taken whole.
    for (const int row : {1, 2}) {
        clipboard->setText(QStringLiteral("before"), QClipboard::Selection);
        clicks(cell(row, 1), 3);
        EXPECT_EQ(view.selectedText(), QString::fromLatin1(longLine)) << "row " << row;
        EXPECT_EQ(primaryText(), QString::fromLatin1(longLine));
    }
    clicks(cell(0, 1), 3);
    EXPECT_EQ(view.selectedText(), QStringLiteral("first words here"));

    // Select All sets it too.
    view.selectAll();
    EXPECT_TRUE(view.selectedText().startsWith(QStringLiteral("first words here\n")));
    EXPECT_EQ(primaryText(), view.selectedText());
}

} // namespace
