#include "database/views/CompletionPopup.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace {

TEST(CompletionPanelHeight, TwentyTwoPixelsARowPlusEightAtMost220)
{
    CompletionPopup popup;
    const struct {
        int matches;
        int height;
    } cases[] = {{1, 30}, {3, 74}, {9, 206}, {10, 220}, {20, 220}, {3, 74}, {1, 30}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.matches);
        QStringList matches;
        for (int i = 0; i < c.matches; ++i)
            matches << QStringLiteral("match_%1").arg(i);
        popup.present(matches, QPoint(100, 100));
        EXPECT_EQ(popup.geometry(), QRect(100, 100, 320, c.height));
        // The list fills it 4 px inside each edge, so the rows it can hold all show.
        EXPECT_EQ(popup.list()->geometry(), popup.rect().adjusted(4, 4, -4, -4));
    }
}

} // namespace
