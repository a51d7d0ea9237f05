/*
 * Builds a main tab item and a page tab item, once made active and once not, and checks that the
 * title's font weight follows setActive: DemiBold when active, Normal when not. Each item is
 * paired with a lambda that reads its title font, so one loop drives both kinds; the page item is
 * then given a renamed, disabled page while active.
 */
#include "app/views/TabStripItems.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The active tab's title is bold, whether the item was made active or became so later, and
// a page tab keeps that through a change of its page.
TEST(TabItemActive, TheActiveTabsTitleIsBold)
{
    StatusPage page;
    page.id = QStringLiteral("p1");
    page.name = QStringLiteral("Estado");
    page.url = QStringLiteral("status.example");
    page.enabled = true;

    for (const bool madeActive : {false, true}) {
        SCOPED_TRACE(madeActive);
        MainTabItem main(MainTab::notas, madeActive, false);
        PageTabItem pageItem(page, madeActive, nullptr);
        const QList<std::pair<TabItemBase *, std::function<QFont()>>> items = {
            {&main,
             [&] {
                 // The main item exposes no title label, so the child label whose text equals
                 // title() is taken; if none matches, a default QFont is returned and the DemiBold
                 // checks fail.
                 for (QLabel *l : main.findChildren<QLabel *>())
                     if (l->text() == main.title())
                         return l->font();
                 return QFont();
             }},
            {&pageItem, [&] { return pageItem.nameLabel()->font(); }},
        };
        for (const auto &[item, font] : items) {
            EXPECT_EQ(font().weight() == QFont::DemiBold, madeActive);
            item->setActive(true);
            EXPECT_EQ(font().weight(), QFont::DemiBold);
            item->setActive(false);
            EXPECT_EQ(font().weight(), QFont::Normal);
            // Left active so the setPage check below starts from an active page item.
            item->setActive(true);
        }
        StatusPage renamed = page;
        renamed.name = QStringLiteral("Otro nombre");
        renamed.enabled = false;
        pageItem.setPage(renamed);
        EXPECT_EQ(pageItem.nameLabel()->text(), renamed.name);
        EXPECT_EQ(pageItem.nameLabel()->font().weight(), QFont::DemiBold);
    }
}

} // namespace
