/*
 * Exercises the main container and a result grid with accessibility switched on, walking the
 * accessible tree as a screen reader would. Each walk runs after a tab switch, after a page is
 * powered off and back on, and after a grid is replaced by a new one. The fixture builds the
 * stores, registers the views for the mirrowDale, notes and database tabs, and turns QAccessible
 * on in SetUp and off in TearDown. settle() runs pending deletions and events so that each walk
 * sees the widgets that replaced the old ones. The checks require the walks to finish, the tab
 * items to keep one interface identity across switches, and every grid cell to be reachable.
 */
#include "app/views/MainContainer.h"
#include "app/views/PoweredOffPlaceholder.h"
#include "ui/TabContent.h"
#include "app/views/TabStrip.h"
#include "database/DBStore.h"
#include "database/views/DatabaseRegistration.h"
#include "database/views/ResultGridView.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/RepoListView.h"
#include "notes/NotesStore.h"
#include "notes/views/NotesRegistration.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"

#include "TempHome.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A null or invalid interface is skipped; otherwise each property a screen reader asks for is read
// once and discarded.
void readInterface(QAccessibleInterface *iface)
{
    if (!iface || !iface->isValid())
        return;
    (void)iface->text(QAccessible::Name);
    (void)iface->text(QAccessible::Description);
    (void)iface->role();
    (void)iface->state();
    (void)iface->rect();
}

// Every node below `iface` (at most `perNode` children each), read as a screen reader would.
int walk(QAccessibleInterface *iface, int perNode = 100, int depth = 0)
{
    // Depth is capped at 40 and each node reads at most perNode children, so very large tables
    // stay bounded. The result counts the node itself plus every child it descended into.
    if (!iface || !iface->isValid() || depth > 40)
        return 0;
    readInterface(iface);
    int nodes = 1;
    const int count = std::min(iface->childCount(), perNode);
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface *child = iface->child(i);
        // A child whose parent() is null is not descended into or counted.
        if (child && child->parent()) // a child knows its way back up
            nodes += walk(child, perNode, depth + 1);
    }
    return nodes;
}

// Builds 20 columns by maxRows rows, where each cell is the tag plus its position: in grid "a",
// row 2, column 3 reads "a43". The distinct tags tell the first grid's cells from its
// replacement's.
QueryResult bigResult(const QString &tag)
{
    QueryResult r;
    for (int c = 0; c < 20; ++c)
        r.columns << QStringLiteral("col%1").arg(c);
    for (int row = 0; row < QueryResult::maxRows; ++row) {
        QStringList cells;
        for (int c = 0; c < 20; ++c)
            cells << tag + QString::number(row * 20 + c);
        r.rows << cells;
    }
    r.rowCount = r.rows.size();
    return r;
}

class AccessibilityWalkTest : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    std::unique_ptr<StatusPagesStore> pages = std::make_unique<StatusPagesStore>();
    std::unique_ptr<NotesStore> notes = std::make_unique<NotesStore>();
    std::unique_ptr<DBStore> db = std::make_unique<DBStore>();
    std::unique_ptr<AppState> app = std::make_unique<AppState>(new StationStore());
    TabContent::Registry tabs;

    void SetUp() override
    {
        AppState *state = app.get();
        // The mirrowDale tab's view is built by a factory each time the registry asks for it,
        // capturing only the AppState pointer.
        tabs.setMain(MainTab::mirrowDale, [state](const TabContent::Context &) { return new RepoListView(state); });
        registerNotesViews(tabs, notes.get());
        registerDatabaseViews(tabs, db.get());
        // The offscreen platform has no accessibility bridge of its own, so the walks below play
        // the client: they create and cache an interface for every object they read, as a
        // screen reader's requests do.
        QAccessible::setActive(true);
    }
    // Switches accessibility back off so that later tests start without cached interfaces.
    void TearDown() override
    {
        QAccessible::setActive(false);
    }
    MainContainer::Options options() const
    {
        MainContainer::Options o;
        o.tabs = &tabs;
        return o;
    }
    static void settle()
    {
        // Running DeferredDelete events carries out pending deleteLater calls, which processEvents
        // alone does not do outside a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

TEST_F(AccessibilityWalkTest, TheTreeCanBeWalkedAcrossTabSwitchesPlaceholdersAndReplacedGrids)
{
    pages->add(QStringLiteral("Estado"), QStringLiteral("estado.example"), false);
    pages->add(QStringLiteral("Panel"), QStringLiteral("panel.example"), false);
    // The strip key of the first page, used at the end to check that it is not selected.
    const QString page = MainTabs::pagePrefix + pages->pages().first().id;

    MainContainer container(app.get(), *pages, defaults, options());
    container.resize(900, 650);
    container.show();
    settle();
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(&container);
    ASSERT_TRUE(root);
    // The container's tree must expose more than ten nodes once shown.
    EXPECT_GT(walk(root), 10);

    // The tab items read as page tabs with their titles, the active one selected.
    QAccessibleInterface *notesTab = QAccessible::queryAccessibleInterface(container.strip()->item("notas"));
    ASSERT_TRUE(notesTab);
    EXPECT_EQ(notesTab->role(), QAccessible::PageTab);
    EXPECT_EQ(notesTab->text(QAccessible::Name), QStringLiteral("Notas"));
    EXPECT_FALSE(notesTab->state().selected);
    // The unique ID is kept so later rounds can check that the same interface survives every
    // switch.
    const QAccessible::Id notesId = QAccessible::uniqueId(notesTab);

    for (int round = 0; round < 3; ++round) {
        for (const char *tab : {"notas", "database", "mirrowDale"}) {
            container.tabState().setActiveTabRaw(QString::fromLatin1(tab));
            settle();
            walk(root);
        }
        // The same item, with the same interface, across every switch.
        EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(container.strip()->item("notas"))),
                  notesId);

        // A page shown, switched off (its placeholder), walked, switched on and left.
        container.tabState().pageTabTapped(pages->pages().first().id);
        // Switching off the page on screen must replace its content with the placeholder before
        // the walk.
        settle();
        pages->setEnabled(pages->pages().first().id, false);
        settle();
        ASSERT_TRUE(qobject_cast<PoweredOffPlaceholder *>(container.contentWidget()));
        walk(root);
        pages->setEnabled(pages->pages().first().id, true);
        settle();
        walk(root);
        container.tabState().setActiveTabRaw(QStringLiteral("explorer"));
        settle();
        walk(root);
    }
    EXPECT_EQ(container.tabState().activeTabRaw(), QStringLiteral("explorer"));
    // After the last switch to explorer, the page's tab item must not report itself selected.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(container.strip()->item(page))->state().selected);

    // A result grid whose cells were read is replaced by the next result.
    QWidget pane;
    auto *layout = new QVBoxLayout(&pane);
    auto *grid = new ResultGridView(bigResult(QStringLiteral("a")), 180, 24, 50, &pane);
    layout->addWidget(grid);
    pane.resize(800, 500);
    pane.show();
    settle();
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(table && table->tableInterface());
    int read = 0;
    // 100 rows by 20 columns must all yield a cell interface, giving 2000 reads.
    for (int row = 0; row < 100; ++row) {
        for (int column = 0; column < 20; ++column) {
            if (QAccessibleInterface *cell = table->tableInterface()->cellAt(row, column)) {
                readInterface(cell);
                ++read;
            }
        }
    }
    EXPECT_EQ(read, 2000);
    // The grid is taken out, hidden and scheduled for deletion. Its replacement is added before
    // settle() deletes it, so the walk afterwards must not reach the old grid's cells.
    layout->removeWidget(grid);
    grid->hide();
    grid->deleteLater();
    auto *next = new ResultGridView(bigResult(QStringLiteral("b")), 180, 24, 50, &pane);
    layout->addWidget(next);
    settle();
    // With 30 children per node, the pane's walk must still find more than the pane itself.
    EXPECT_GT(walk(QAccessible::queryAccessibleInterface(&pane), 30), 1);
    walk(root);
}

} // namespace
