/*
 * Tests a split that lays out a primary pane, an 8-pixel handle and a secondary pane along one
 * axis. It clamps the primary size between its minimum and total − minSecondary − 1, and keeps
 * that size under one key in UserDefaults. A static table checks shownSize on its own. The fixture
 * builds top-level splits that share one temporary defaults file and one key, and drags the handle
 * with synthesized pointer events. Only the end of a drag writes, and every split on the key
 * follows the stored value.
 */
#include "ui/ResizableSplit.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every split the fixture makes uses this key, so a value stored in one test step is what later
// splits in the same test start from.
const QString kKey = QStringLiteral("Corvenmoor.test.split");

TEST(ResizableSplitClamp, Table)
{
    struct Case {
        double total, current, minPrimary, minSecondary, shown;
    };
    // The second row: 600 − 320 − 1 gives 279. The third row: 400 − 320 − 1 gives 79, which is
    // below 180, so 180 is shown.
    const Case cases[] = {
        {1000, 260, 180, 320, 260}, // fits
        {600, 1000, 180, 320, 279}, // upper bound = total − minSecondary − 1
        {400, 260, 180, 320, 180},  // bound below minPrimary is raised to it
        {1000, 50, 180, 320, 180},  // too small a value shows as the minimum
        {0, 260, 180, 320, 180},    // no space at all
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " / " << c.current);
        EXPECT_EQ(ResizableSplit::shownSize(c.total, c.current, c.minPrimary, c.minSecondary),
                  c.shown);
    }
}

class ResizableSplitTest : public testing::Test {
protected:
    ResizableSplit *make(ResizableSplit::Axis axis, QSize size, double defaultSize = 260,
                         double minPrimary = 180, double minSecondary = 320)
    {
        // The split is given the fixture's defaults, which are kept in a file inside the temporary
        // directory. Because dir is declared before defaults, the file path is valid when defaults
        // is built.
        auto *split = new ResizableSplit(axis, kKey, defaultSize, minPrimary, minSecondary,
                                         new QWidget, new QWidget, nullptr, &defaults);
        owned.emplace_back(split);
        split->resize(size);
        split->show();
        return split;
    }

    // Sends a press, moves by each step (global offsets from the press), and a release,
    // the way a pointer does while the handle moves under it.
    static void drag(ResizableSplit *split, const QList<QPointF> &steps)
    {
        QWidget *handle = split->handle();
        const QPointF local(4, 4);
        const QPointF start = handle->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, start, start, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        QPointF last = start;
        for (const QPointF &step : steps) {
            // Each step is an offset from the press, not from the previous step, so only the last
            // step fixes the final size.
            last = start + step;
            // The handle moves while the drag runs, so the local position is mapped again for each
            // event.
            const QPointF pos = handle->mapFromGlobal(last);
            QMouseEvent move(QEvent::MouseMove, pos, last, last, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
        }
        const QPointF pos = handle->mapFromGlobal(last);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, last, last, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
    std::vector<std::unique_ptr<ResizableSplit>> owned;
};

TEST_F(ResizableSplitTest, LaysOutClampedPanesWithoutWriting)
{
    auto *split = make(ResizableSplit::Axis::horizontal, QSize(1000, 300));
    EXPECT_EQ(split->primary()->geometry(), QRect(0, 0, 260, 300));
    EXPECT_EQ(split->handle()->geometry(), QRect(260, 0, 8, 300));
    EXPECT_EQ(split->secondary()->geometry(), QRect(268, 0, 732, 300));
    EXPECT_FALSE(defaults.contains(kKey));

    // The value is stored directly. Resizing only shows it clamped (600 gives 279; 400 gives 180,
    // leaving 400 − 180 − 8 = 212 for the secondary) and never writes it back.
    defaults.setValue(kKey, 1000.0);
    split->resize(600, 300);
    EXPECT_EQ(split->primary()->width(), 279);
    split->resize(400, 300);
    EXPECT_EQ(split->primary()->width(), 180);
    EXPECT_EQ(split->secondary()->width(), 212);
    split->resize(1400, 300);
    EXPECT_EQ(split->primary()->width(), 1000); // the stored value comes back with room
    EXPECT_EQ(defaults.doubleValue(kKey), 1000.0);

    auto *stacked = make(ResizableSplit::Axis::vertical, QSize(300, 1000), 260, 140, 200);
    // The 1000 stored above is still under the key, so this split starts at 1000 − 200 − 1 = 799,
    // not at its default of 260. The secondary fills the rest: 1000 − 807 = 193.
    EXPECT_EQ(stacked->primary()->geometry(), QRect(0, 0, 300, 999 - 200));
    EXPECT_EQ(stacked->handle()->geometry(), QRect(0, 799, 300, 8));
    EXPECT_EQ(stacked->secondary()->geometry(), QRect(0, 807, 300, 193));
}

TEST_F(ResizableSplitTest, DragWritesOnceAtTheEndAndMeasuresFromItsOwnStart)
{
    auto *split = make(ResizableSplit::Axis::horizontal, QSize(1000, 300));
    QSignalSpy writes(&defaults, &UserDefaults::changed);

    // The last offset is +30, so the size becomes 260 + 30 = 290, written once.
    drag(split, {{5, 3}, {20, 10}, {30, -4}});
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(defaults.doubleValue(kKey), 290.0);
    EXPECT_EQ(split->primary()->width(), 290);
    EXPECT_FALSE(split->liveSize().has_value());

    // Measured from this drag's start at 290, −30 gives 260.
    drag(split, {{-30, 0}});
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(defaults.doubleValue(kKey), 260.0);
}

TEST_F(ResizableSplitTest, DragClampsToTheBoundsAndIgnoresTinyMovement)
{
    auto *split = make(ResizableSplit::Axis::vertical, QSize(300, 600), 220, 120, 160);

    // Pointer positions reach widgets in whole pixels: a press and a move that stays put.
    drag(split, {{0, 0}});
    // A drag with no net movement writes nothing, so the default of 220 stays.
    EXPECT_FALSE(defaults.contains(kKey));
    EXPECT_EQ(split->primary()->height(), 220);

    // The last offset is +5000, which clamps to 600 − 160 − 1 = 439.
    drag(split, {{0, 100}, {0, 5000}});
    EXPECT_EQ(defaults.doubleValue(kKey), 600.0 - 160 - 1);

    drag(split, {{0, -5000}});
    EXPECT_EQ(defaults.doubleValue(kKey), 120.0);
    EXPECT_EQ(split->primary()->height(), 120);
}

TEST_F(ResizableSplitTest, LiveSizeFollowsTheDragBeforeAnythingIsStored)
{
    auto *split = make(ResizableSplit::Axis::horizontal, QSize(1000, 300));
    // Each value is an offset from the drag's start, not an addition: 40 and then 70 give 260 + 70
    // = 330.
    split->dragChanged(40);
    split->dragChanged(70);
    EXPECT_EQ(split->liveSize(), 330.0);
    EXPECT_EQ(split->primary()->width(), 330);
    EXPECT_FALSE(defaults.contains(kKey));
    split->dragEnded();
    EXPECT_EQ(defaults.doubleValue(kKey), 330.0);
    split->dragEnded(); // an end without changes writes nothing new
    EXPECT_EQ(defaults.doubleValue(kKey), 330.0);

    // Fractional sizes are stored as the double they are.
    split->dragChanged(0.5);
    split->dragEnded();
    EXPECT_DOUBLE_EQ(defaults.doubleValue(kKey), 330.5);
}

TEST_F(ResizableSplitTest, SplitsOnOneKeyStayInStep)
{
    auto *a = make(ResizableSplit::Axis::horizontal, QSize(1000, 300));
    auto *b = make(ResizableSplit::Axis::horizontal, QSize(1000, 300));
    // Both splits share one defaults object and one key, so a +100 drag on one moves the other to
    // 360 as well.
    drag(a, {{100, 0}});
    EXPECT_EQ(b->primary()->width(), 360);
}

TEST_F(ResizableSplitTest, HandleCursorFollowsTheAxis)
{
    EXPECT_EQ(make(ResizableSplit::Axis::horizontal, QSize(800, 300))->handle()->cursor().shape(),
              Qt::SizeHorCursor);
    EXPECT_EQ(make(ResizableSplit::Axis::vertical, QSize(300, 800))->handle()->cursor().shape(),
              Qt::SizeVerCursor);
}

} // namespace
