/*
 * Checks that the database sidebar keeps its scroll position, its rows and any open inline form
 * while rows are selected, expanded or collapsed, and that an open form narrows along with the
 * list when a scroll bar appears. The fixture fills a store with thirty profiles in a 760 px tall
 * view so the list must scroll. Its pressRow asserts that the row is already visible rather than
 * scrolling to it, so the list's own position is never disturbed by the helper. Spies on the list
 * model's reset and removal signals show that selection and expansion change rows in place instead
 * of rebuilding the model.
 */
#include "database/DBStore.h"
#include "database/views/DBView.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/InlineInstanceForm.h"

#include "SidebarClicks.h"
#include "TempHome.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Thirty profiles in a window of 760 px: the sidebar scrolls.
class DBSidebarPositionTest : public ::testing::Test {
protected:
    // Declared before the store, so it is constructed first and the store reads and writes under
    // the temporary home.
    TempHome home;
    DBStore store;
    std::unique_ptr<DBView> view;
    QList<DBInstance> profiles;

    void SetUp() override
    {
        // Thirty rows are enough to overflow 760 px; the ASSERT_GT at the end of SetUp fails the
        // fixture if they ever stop doing so.
        for (int i = 0; i < 30; ++i) {
            DBInstance p;
            p.id = QStringLiteral("id%1").arg(i);
            p.name = QStringLiteral("Profile %1").arg(i);
            p.host = QStringLiteral("127.0.0.1");
            p.port = 1;
            p.username = QStringLiteral("postgres");
            store.addInstance(p);
            profiles << p;
        }
        // No profile starts selected, so the first press in a test is a real selection change from
        // nothing.
        store.setSelectedInstanceId(std::nullopt);
        view = std::make_unique<DBView>(&store);
        view->resize(1000, 760);
        view->show();
        settle();
        // A maximum of 0 would mean the list does not scroll, and every scroll-value check below
        // would pass without proving anything.
        ASSERT_GT(bar()->maximum(), 0);
    }

    QScrollBar *bar() const { return view->sidebarList()->verticalScrollBar(); }
    // x is measured from the row's left edge, or from its right edge when negative, as
    // clickListRow takes it.
    void pressRow(const QModelIndex &index, int x)
    {
        // No scrolling first: the list's own position is what is looked at.
        ASSERT_TRUE(view->sidebarList()->viewport()->rect().contains(view->sidebarList()->visualRect(index).center()));
        clickListRow(view->sidebarList(), index, x);
    }
};

// The last row is pressed with the list scrolled to its bottom, where any relayout that moved the
// view would show.
TEST_F(DBSidebarPositionTest, ClickingARowInAScrolledListKeepsTheScrollValue)
{
    bar()->setValue(bar()->maximum());
    const int value = bar()->value();
    const QModelIndex row = view->sidebarIndex(profiles[29].id);
    // The row's y in viewport coordinates must not change either: an unchanged scroll value with a
    // shifted row would still mean the rows were rebuilt.
    const int yBefore = view->sidebarList()->visualRect(row).y();
    QSignalSpy resets(view->sidebarList()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(view->sidebarList()->model(), &QAbstractItemModel::rowsRemoved);

    // -4 presses 4 px inside the right edge, away from the chevron near the left edge, so the
    // press selects instead of expanding.
    pressRow(row, -4);
    ASSERT_EQ(store.selectedInstanceId(), profiles[29].id);
    EXPECT_EQ(bar()->value(), value);
    EXPECT_EQ(view->sidebarList()->visualRect(view->sidebarIndex(profiles[29].id)).y(), yBefore);

    pressRow(view->sidebarIndex(profiles[28].id), -4); // moving the selection
    ASSERT_EQ(store.selectedInstanceId(), profiles[28].id);
    EXPECT_EQ(bar()->value(), value);
    // Zero resets and zero removals show the selection moved from row 29 to row 28 without the
    // model being rebuilt.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removals.count(), 0);
}

TEST_F(DBSidebarPositionTest, ExpandingInsertsOnlyTheDatabaseRowsAndAnOpenFormKeepsItsInput)
{
    // Caching the database list for profile 20 lets toggleExpanded insert its rows at once, with
    // no server request to wait for.
    store.setDatabases(profiles[20].id, {QStringLiteral("shop"), QStringLiteral("stock")});
    bar()->setValue(bar()->maximum() / 2);
    // Editing profile 25 puts the form into its row; the typed name below must outlive the
    // expansion of profile 20 above it.
    view->beginEditingInstance(profiles[25]);
    settle();
    ASSERT_TRUE(view->openForm());
    InlineInstanceForm *form = view->openForm();
    form->nameField()->setText(QStringLiteral("unsaved"));
    const int value = bar()->value();
    const int rowsBefore = view->sidebarList()->model()->rowCount();
    QSignalSpy resets(view->sidebarList()->model(), &QAbstractItemModel::modelReset);

    view->toggleExpanded(profiles[20]); // cached: no request, the two rows appear at once
    settle();
    // Exactly two more rows, one per cached database name, and no reset: the rest of the list,
    // form included, stays as it was.
    EXPECT_EQ(view->sidebarList()->model()->rowCount(), rowsBefore + 2);
    EXPECT_TRUE(view->sidebarIndex(profiles[20].id, QStringLiteral("stock")).isValid());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(bar()->value(), value);
    // The same form pointer proves the form widget was kept, not rebuilt with the same text.
    EXPECT_EQ(view->openForm(), form);
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("unsaved"));

    view->toggleExpanded(profiles[20]);
    settle();
    // Collapsing removes exactly the two database rows again.
    EXPECT_EQ(view->sidebarList()->model()->rowCount(), rowsBefore);
    EXPECT_EQ(view->openForm(), form);
}

// The creation form is taller than the sidebar: the scroll bar it brings narrows the list, and
// the form, in its row, narrows with it instead of reaching under the bar.
TEST(DBSidebarWidth, AnOpenFormFitsBesideTheScrollBarItBrings)
{
    // A single profile fits easily in 760 px, so the scroll bar starts hidden; only the creation
    // form's height brings it.
    TempHome home;
    DBStore store;
    DBInstance p;
    p.id = QStringLiteral("only");
    p.name = QStringLiteral("Only");
    p.host = QStringLiteral("127.0.0.1");
    store.addInstance(p);
    DBView view(&store);
    view.resize(1000, 760);
    view.show();
    settle();
    QScrollBar *bar = view.sidebarList()->verticalScrollBar();
    ASSERT_FALSE(bar->isVisible());

    view.toggleCreatingInstance();
    // The bar appears after the form is laid out, so the test waits for it instead of checking
    // once.
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }));
    QWidget *viewport = view.sidebarList()->viewport();
    QWidget *row = view.openForm()->parentWidget(); // the row's widget: the form and its divider
    // The row widget must sit directly in the viewport for its geometry to be comparable with the
    // viewport's rect.
    ASSERT_EQ(row->parentWidget(), viewport);
    // Retried through waitUntil because the narrowing follows the bar's appearance; the message
    // prints the right edge reached and the viewport width.
    EXPECT_TRUE(waitUntil([&] { return row->geometry().right() <= viewport->rect().right(); }))
        << row->geometry().right() << " in a viewport of " << viewport->width();
    // The row fills the narrowed viewport exactly, neither shorter nor running under the bar.
    EXPECT_EQ(row->width(), viewport->width());
}

} // namespace
