#include "app/views/ScrollableTabRow.h"

#include "TempHome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using TabRow::Frames;

// Ten 100-wide tabs side by side, the first starting at `firstX`.
std::pair<QStringList, Frames> tenTabs(qreal firstX)
{
    QStringList ids;
    Frames frames;
    for (int i = 0; i < 10; ++i) {
        ids << QStringLiteral("t%1").arg(i);
        frames.insert(ids.last(), QRectF(firstX + 100 * i, 0, 100, 32));
    }
    return {ids, frames};
}

TEST(ScrollableTabRowTest, EdgeThresholds)
{
    const QStringList ids = {"a", "b"};
    struct Case {
        qreal firstX, lastRight, width;
        bool atStart, atEnd, overflows;
    };
    const Case cases[] = {
        {-3, 500, 400, true, false, true},   // 3 out left still counts as the start
        {-4, 500, 400, true, false, true},
        {-5, 500, 400, false, false, true},  // 5 out does not
        {0, 404, 400, true, true, true},     // last sticks out 4: still the end
        {0, 405, 400, true, false, true},    // 5: not
        {0, 401, 400, true, true, false},    // span exceeds width by 1: no overflow
        {-0.5, 400.5, 400, true, true, false},
    };
    for (const Case &c : cases) {
        const Frames frames = {{"a", QRectF(c.firstX, 0, 50, 32)}, {"b", QRectF(c.lastRight - 50, 0, 50, 32)}};
        EXPECT_EQ(TabRow::isAtStart(ids, frames), c.atStart) << c.firstX << " " << c.lastRight;
        EXPECT_EQ(TabRow::isAtEnd(ids, frames, c.width), c.atEnd) << c.firstX << " " << c.lastRight;
        EXPECT_EQ(TabRow::overflows(ids, frames, c.width), c.overflows) << c.firstX << " " << c.lastRight;
    }
    // Nothing known yet: both chevrons off, with their "nowhere to go" help.
    EXPECT_FALSE(TabRow::canScrollBack({}, {}, 0));
    EXPECT_FALSE(TabRow::canScrollForward({}, {}, 0));
    EXPECT_FALSE(TabRow::overflows(ids, {{"a", QRectF(0, 0, 900, 10)}}, 100)); // last has no frame
    EXPECT_EQ(TabRow::firstVisibleIndex({}, {}), 0);
    EXPECT_EQ(TabRow::backHelp(false, 2), QStringLiteral("Estás al inicio"));
    EXPECT_EQ(TabRow::forwardHelp(false, 2), QStringLiteral("Estás al final"));
    EXPECT_EQ(TabRow::backHelp(true, 2), QStringLiteral("Atrás 2 pestañas"));
    EXPECT_EQ(TabRow::forwardHelp(true, 2), QStringLiteral("Adelante 2 pestañas"));
}

TEST(ScrollableTabRowTest, ScrollTargetsWithAStepOfTwo)
{
    struct Case {
        qreal firstX;
        int step;
        std::optional<int> target;
    };
    const Case cases[] = {
        {0, 2, 2},       // from index 0 to the third tab
        {-200, 2, 4},    // then on to index 4
        {-800, 2, 9},    // from 8: clamped to the last
        {-900, 2, std::nullopt}, // already at the last: no scroll
        {-100, -2, 0},   // back from 1 to 0
        {0, -2, std::nullopt},   // back from 0: nothing
        {-250, -2, 0},   // tab 2 partly hidden is the first visible one
        {-350, -2, 1},
    };
    for (const Case &c : cases) {
        auto [ids, frames] = tenTabs(c.firstX);
        EXPECT_EQ(TabRow::scrollTarget(ids, frames, c.step), c.target) << c.firstX << " " << c.step;
    }
    auto [ids, frames] = tenTabs(-250);
    EXPECT_EQ(TabRow::firstVisibleIndex(ids, frames), 2);
    frames["t3"] = QRectF(-50, 0, 10, 10); // equal minX: the earlier index wins
    frames["t2"] = QRectF(-50, 0, 10, 10);
    EXPECT_EQ(TabRow::firstVisibleIndex(ids, frames), 2);
}

TEST(ScrollableTabRowTest, NarrowRowEnablesForwardAndScrollsTabTwoToTheLeadingEdge)
{
    ScrollableTabRow row(2);
    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QStringList ids;
    QHash<QString, QWidget *> items;
    for (int i = 0; i < 10; ++i) {
        auto *tab = new QLabel(QStringLiteral("Tab %1").arg(i), content);
        tab->setFixedSize(90, 32);
        layout->addWidget(tab);
        ids << QStringLiteral("t%1").arg(i);
        items.insert(ids.last(), tab);
    }
    row.setContent(content);
    row.setItems(ids, items);
    row.resize(300, 36);
    row.show();
    ASSERT_TRUE(waitUntil([&] { return row.forwardButton()->isEnabled(); }));
    EXPECT_FALSE(row.backButton()->isEnabled());
    EXPECT_EQ(row.forwardButton()->toolTip(), QStringLiteral("Adelante 2 pestañas"));
    EXPECT_EQ(row.backButton()->toolTip(), QStringLiteral("Estás al inicio"));

    row.scrollBy(2);
    EXPECT_EQ(row.animationsStarted(), 1);
    ASSERT_TRUE(waitUntil([&] { return row.frames().value("t2").left() == 0; }));
    EXPECT_TRUE(row.backButton()->isEnabled());

    // Far forward the bar stops at its end and the forward chevron switches off.
    for (int i = 0; i < 6; ++i) {
        row.scrollBy(2);
        waitUntil([&] { return false; }, 300);
    }
    QScrollBar *bar = row.scrollArea()->horizontalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(row.forwardButton()->isEnabled());
    EXPECT_EQ(row.forwardButton()->toolTip(), QStringLiteral("Estás al final"));
}

} // namespace
