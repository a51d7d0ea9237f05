#include "app/views/MainContainer.h"
#include "app/views/ScrollableTabRow.h"
#include "app/views/TabStrip.h"
#include "app/views/TabStripItems.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"

#include "TempHome.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A container as narrow as the tray panel, with ten status pages, so the row overflows.
class TabRowPositionTest : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    std::unique_ptr<StatusPagesStore> store = std::make_unique<StatusPagesStore>();
    std::unique_ptr<MainContainer> container;

    void SetUp() override
    {
        for (int i = 1; i <= 10; ++i)
            store->add(QStringLiteral("Pagina numero %1").arg(i), QStringLiteral("p%1.example").arg(i), false);
        container = std::make_unique<MainContainer>(nullptr, *store, defaults, MainContainer::Options{});
        container->resize(640, 500);
        container->show();
        ASSERT_TRUE(waitUntil([&] { return row()->forwardButton()->isEnabled(); }));
    }

    ScrollableTabRow *row() const { return container->tabRow(); }
    QScrollBar *bar() const { return row()->scrollArea()->horizontalScrollBar(); }
    QString pageTab(int n) const { return MainTabs::pagePrefix + store->pages().at(n - 1).id; }
    QWidget *item(const QString &id) const { return container->strip()->item(id); }

    // Whether the item lies wholly inside the row's visible area.
    bool wholeInSight(const QString &id) const
    {
        const QRectF frame = row()->frames().value(id);
        return frame.isValid() && frame.left() >= 0 && frame.right() <= row()->visibleWidth();
    }
    // Two chevron presses forward, each waited out until its tab stands at the leading edge.
    void pageForwardTwice()
    {
        for (int press = 0; press < 2; ++press) {
            const QStringList ids = row()->tabIDs();
            const int target = TabRow::firstVisibleIndex(ids, row()->frames()) + 2;
            QTest::mouseClick(row()->forwardButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] {
                return qFuzzyIsNull(row()->frames().value(ids.at(target)).left())
                    || (bar()->value() == bar()->maximum() && bar()->maximum() > 0);
            }));
        }
    }
    // Lets queued work (a reveal request, deferred deletions) run.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(TabRowPositionTest, ChoosingATabReachedByTheChevronKeepsTheRowWhereItIs)
{
    pageForwardTwice();
    const int value = bar()->value();
    ASSERT_GT(value, 0);
    // The first page tab wholly in sight after two steps forward.
    QString chosen;
    for (int n = 1; n <= 10 && chosen.isEmpty(); ++n) {
        if (wholeInSight(pageTab(n)))
            chosen = pageTab(n);
    }
    ASSERT_FALSE(chosen.isEmpty());
    QWidget *before = item(chosen);
    QTest::mouseClick(before, Qt::LeftButton);
    ASSERT_EQ(defaults.stringValue(MainTabs::activeTabKey), chosen);
    settle();
    EXPECT_EQ(item(chosen), before); // the same widget, only marked active
    EXPECT_TRUE(static_cast<TabItemBase *>(item(chosen))->isActive());
    EXPECT_EQ(bar()->value(), value);
    EXPECT_TRUE(wholeInSight(chosen));
}

TEST_F(TabRowPositionTest, AddingSwitchingOffAndReorderTapsLeaveTheScrollValue)
{
    pageForwardTwice();
    const int value = bar()->value();
    ASSERT_GT(value, 0);
    QWidget *third = item(pageTab(3));

    store->add(QStringLiteral("Once"), QStringLiteral("once.example"), false);
    settle();
    EXPECT_EQ(bar()->value(), value);
    const QStringList ids = container->strip()->itemIDs();
    EXPECT_EQ(ids.at(ids.size() - 2), pageTab(11));

    store->setEnabled(store->pages().at(2).id, false);
    settle();
    EXPECT_EQ(bar()->value(), value);
    EXPECT_EQ(item(pageTab(3)), third);

    container->tabState().toggleReorderMode();
    settle();
    const int inReorder = bar()->value(); // "Listo" appears before the pages: the row may only clamp
    container->tabState().mainTabTapped(MainTab::notas);
    container->tabState().mainTabTapped(MainTab::terminal);
    settle();
    EXPECT_EQ(bar()->value(), inReorder);

    // A removed page takes only its own item with it.
    store->remove(store->pages().at(0).id);
    settle();
    EXPECT_EQ(item(pageTab(2)), third);
}

TEST_F(TabRowPositionTest, AnActiveTabChosenElsewhereIsScrolledIntoSight)
{
    ASSERT_FALSE(wholeInSight(pageTab(10)));
    // As the other window's strip or the tray menu would choose it.
    defaults.setValue(MainTabs::activeTabKey, pageTab(10));
    ASSERT_TRUE(waitUntil([&] { return wholeInSight(pageTab(10)); }));
    const int value = bar()->value();
    defaults.setValue(MainTabs::activeTabKey, pageTab(9)); // already in sight: nothing moves
    settle();
    EXPECT_EQ(bar()->value(), value);
}

} // namespace

namespace {

// The keyboard's way along an overflowing row: End, Home and the arrows bring the item they
// reach into sight; Tab does the same from the last tab in sight.
TEST_F(TabRowPositionTest, AnItemReachedByTheKeyboardIsScrolledIntoSight)
{
    container->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(container.get()));
    item(QStringLiteral("mirrowDale"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), item(MainTabs::addButtonID));
    EXPECT_TRUE(wholeInSight(MainTabs::addButtonID));
    // The add button is a plain button: Home goes from the last page's tab.
    item(pageTab(10))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), item(QStringLiteral("mirrowDale")));
    EXPECT_TRUE(wholeInSight(QStringLiteral("mirrowDale")));

    // Tab past the last tab in sight.
    QString next;
    for (const QString &id : row()->tabIDs()) {
        if (!wholeInSight(id)) {
            next = id;
            break;
        }
    }
    ASSERT_FALSE(next.isEmpty());
    for (int i = 0; i < 40 && QApplication::focusWidget() != item(next); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), item(next));
    EXPECT_TRUE(wholeInSight(next));
}

} // namespace
