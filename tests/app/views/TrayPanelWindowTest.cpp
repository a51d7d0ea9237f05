/*
 * Checks where the tray panel is placed for a given icon rectangle, pointer and available area,
 * and which widgets count as part of the panel.
 */
#include "platform/views/TrayPanelWindow.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace {

TEST(TrayPanelWindowTest, PlacementNextToTheIconOrInTheNearestCorner)
{
    const QRect screen(0, 0, 1920, 1080);
    const QRect topBar(0, 30, 1920, 1050); // a panel bar along the top
    struct Case {
        const char *name;
        QRect icon;
        QPoint pointer;
        QRect available;
        QPoint expected;
    };
    // The 1280 in several cases is the screen width 1920 less the panel's 640 width, flush with
    // the right edge, and 320 is 1080 less its 760 height. With an empty icon rect the pointer
    // picks the corner, and a pointer off the screen falls back to the top right.
    const Case cases[] = {
        {"icon in a top bar", QRect(1500, 0, 24, 24), {}, topBar, QPoint(1191, 30)},
        {"icon near the right edge", QRect(1900, 0, 20, 24), {}, topBar, QPoint(1280, 30)},
        {"icon in a bottom bar", QRect(1800, 1056, 24, 24), {}, screen, QPoint(1280, 1056 - 760)},
        {"unknown icon, pointer top right", QRect(), QPoint(1700, 10), screen, QPoint(1280, 0)},
        {"unknown icon, pointer bottom left", QRect(), QPoint(40, 1070), screen, QPoint(0, 320)},
        {"unknown icon, pointer elsewhere", QRect(), QPoint(-50, -50), screen, QPoint(1280, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrayPanelWindow::placement(c.icon, c.pointer, c.available), c.expected) << c.name;
}

TEST(TrayPanelWindowTest, PanelAndWhatItOpensBelongToIt)
{
    TrayPanelWindow panel;
    EXPECT_EQ(panel.size(), QSize(640, 760));
    auto *inside = new QWidget;
    panel.setContent(inside);
    QMenu menuFromPanel(inside);
    // A parentless popup is tied to the panel only through this property.
    QWidget popoverFromPanel(nullptr, Qt::Popup);
    popoverFromPanel.setProperty("corvenmoorPopoverOf", QVariant::fromValue<QObject *>(&panel));
    QWidget other;
    QMenu menuFromOther(&other);
    EXPECT_TRUE(TrayPanelWindow::belongsToPanel(&panel));
    EXPECT_TRUE(TrayPanelWindow::belongsToPanel(inside));
    EXPECT_TRUE(TrayPanelWindow::belongsToPanel(&menuFromPanel));
    EXPECT_TRUE(TrayPanelWindow::belongsToPanel(&popoverFromPanel));
    EXPECT_FALSE(TrayPanelWindow::belongsToPanel(&other));
    EXPECT_FALSE(TrayPanelWindow::belongsToPanel(&menuFromOther));
}

} // namespace
