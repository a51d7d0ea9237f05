/*
 * Tests for two layers of the main tab bar. The first layer is the pure helpers that turn stored
 * settings text into a main-tab order, an active tab, a strip of tab IDs or a neighbouring tab.
 * The second is MainTabState, which keeps the order, the active tab, the reorder mode and the swap
 * selection over a UserDefaults. The tables feed the helpers malformed, duplicate and wrongly
 * cased input. The state tests drive taps and swaps, then read back what reached the settings
 * store. A second MainTabState over the same defaults sees active-tab changes at once, but sees
 * order changes only after it calls restoreTabOrder.
 */
#include "app/MainTab.h"

#include "platform/UserDefaults.h"

#include "TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using MainTabs::Resolved;
using enum MainTab;

// The order expected whenever nothing usable is stored, and the order the swap tests start from.
const QList<MainTab> defaultOrder = {mirrowDale, notas, terminal, database, explorer};

TEST(MainTabTest, RestoredOrderTable)
{
    struct Case {
        const char *stored;
        QList<MainTab> expected;
    };
    // Known names come first in stored order, then the rest in default order. For example,
    // ["explorer","Notas","zzz"] drops "Notas" (case differs) and "zzz" (unknown), giving explorer
    // followed by mirrowDale, notas, terminal, database. A repeated name counts once. A list
    // holding any non-string, a non-array or an empty array falls back to the whole default order.
    const Case cases[] = {
        {"", defaultOrder},
        {R"(["explorer","notas"])", {explorer, notas, mirrowDale, terminal, database}},
        {R"(["explorer","Notas","zzz"])", {explorer, mirrowDale, notas, terminal, database}},
        {R"(["database","terminal","explorer","notas","mirrowDale"])", {database, terminal, explorer, notas, mirrowDale}},
        {R"(["notas","explorer","notas"])", {notas, explorer, mirrowDale, terminal, database}},
        {"not json", defaultOrder},
        {"[1,2]", defaultOrder},
        {R"(["notas",1])", defaultOrder},
        {R"({"a":1})", defaultOrder},
        {R"("notas")", defaultOrder},
        {"[]", defaultOrder},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainTabs::restoredOrder(QString::fromUtf8(c.stored)), c.expected) << c.stored;
}

TEST(MainTabTest, ActiveTabResolutionTable)
{
    // "p1" appears at indexes 0 and 2, so the cases below show that the first match wins. "p@x,y"
    // shows that an ID with punctuation is matched as written.
    const QStringList pages = {"p1", "off", "p1", "p@x,y"};
    struct Case {
        const char *raw;
        Resolved::Kind kind;
        MainTab tab;
        int pageIndex;
    };
    // Only the exact lowercase "page:" prefix with a known ID gives a Page; "Page:p1", an empty ID
    // and an unknown ID all fall back. Every non-Main result reports mirrowDale as its tab, and
    // only a Page result has a page index other than -1.
    const Case cases[] = {
        {"notas", Resolved::Kind::Main, notas, -1},
        {"explorer", Resolved::Kind::Main, explorer, -1},
        {"Notas", Resolved::Kind::Fallback, mirrowDale, -1},
        {"", Resolved::Kind::Fallback, mirrowDale, -1},
        {"page:", Resolved::Kind::Fallback, mirrowDale, -1},
        {"page:missing", Resolved::Kind::Fallback, mirrowDale, -1},
        {"page:p1", Resolved::Kind::Page, mirrowDale, 0},
        {"page:off", Resolved::Kind::Page, mirrowDale, 1},
        {"page:p@x,y", Resolved::Kind::Page, mirrowDale, 3},
        {"Page:p1", Resolved::Kind::Fallback, mirrowDale, -1},
    };
    for (const Case &c : cases) {
        const Resolved r = MainTabs::resolve(QString::fromUtf8(c.raw), pages);
        EXPECT_EQ(r.kind, c.kind) << c.raw;
        EXPECT_EQ(r.tab, c.tab) << c.raw;
        EXPECT_EQ(r.pageIndex, c.pageIndex) << c.raw;
    }
}

TEST(MainTabTest, TabIdentifiersListMainsThenPagesThenTheAddButton)
{
    // The main tabs come in the order given, then each page gets the "page:" prefix, and the
    // add-button key always comes last.
    EXPECT_EQ(MainTabs::tabIDs({notas, mirrowDale}, {"a", "b"}),
              (QStringList{"notas", "mirrowDale", "page:a", "page:b", "__add_button__"}));
}

// Members are built in declaration order, so the temporary home exists before the settings file
// inside it, and the settings exist before the state that reads them.
class MainTabStateTest : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    MainTabState state{defaults};
};

TEST_F(MainTabStateTest, RestoreNeverWritesAndSwapWritesTheCompactOrder)
{
    // With nothing stored, restoring yields the default order and must not create the key.
    state.restoreTabOrder();
    EXPECT_EQ(state.orderedMainTabs(), defaultOrder);
    EXPECT_FALSE(defaults.contains(MainTabs::tabOrderKey));

    // Swapping a tab with itself changes nothing, so nothing is written, not even on repeat.
    state.swapMainTabs(notas, notas);
    state.swapMainTabs(notas, notas);
    EXPECT_FALSE(defaults.contains(MainTabs::tabOrderKey));

    // notas sits at index 1 and database at index 3, so swapping them gives mirrowDale, database,
    // terminal, notas, explorer. This is saved as a JSON array with no spaces.
    state.swapMainTabs(notas, database);
    EXPECT_EQ(defaults.stringValue(MainTabs::tabOrderKey),
              QStringLiteral(R"(["mirrowDale","database","terminal","notas","explorer"])"));

    // The stored text survives the settings file and a second container reads it back.
    UserDefaults reread(defaults.filePath());
    // Reading through a new UserDefaults on the same file proves that the order was written to
    // disk, not only held in memory.
    MainTabState other(reread);
    other.restoreTabOrder();
    EXPECT_EQ(other.orderedMainTabs(), (QList<MainTab>{mirrowDale, database, terminal, notas, explorer}));
}

TEST_F(MainTabStateTest, ReorderStateMachine)
{
    state.setActiveTabRaw(QStringLiteral("terminal"));

    state.toggleReorderMode(); // "Reordenar pestañas"
    ASSERT_TRUE(state.isReorderMode());
    // The first tap in reorder mode selects a tab. Tapping the same tab again clears the selection
    // without swapping or writing.
    state.mainTabTapped(notas);
    EXPECT_EQ(state.swapSelection(), notas);
    state.mainTabTapped(notas);
    EXPECT_EQ(state.swapSelection(), std::nullopt);
    EXPECT_FALSE(defaults.contains(MainTabs::tabOrderKey));

    // With notas selected, tapping explorer swaps indexes 1 and 4, clears the selection and saves
    // the order.
    state.mainTabTapped(notas);
    state.mainTabTapped(explorer);
    EXPECT_EQ(state.orderedMainTabs(), (QList<MainTab>{mirrowDale, explorer, terminal, database, notas}));
    EXPECT_EQ(state.swapSelection(), std::nullopt);
    EXPECT_TRUE(defaults.contains(MainTabs::tabOrderKey));
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("terminal")); // taps never activate in reorder mode

    // A page tap activates the page and leaves the reorder state alone.
    state.mainTabTapped(database);
    // A page tap activates even in reorder mode, yet keeps the pending database selection.
    state.pageTabTapped(QStringLiteral("p1"));
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("page:p1"));
    EXPECT_TRUE(state.isReorderMode());
    EXPECT_EQ(state.swapSelection(), database);

    // "Listo" keeps the selection; the next tap after re-entering swaps with it.
    state.finishReorderMode();
    EXPECT_FALSE(state.isReorderMode());
    EXPECT_EQ(state.swapSelection(), database);
    // finishReorderMode left database selected, so the first tap after re-entering swaps it (index
    // 3) with mirrowDale (index 0).
    state.toggleReorderMode();
    state.mainTabTapped(mirrowDale);
    EXPECT_EQ(state.orderedMainTabs(), (QList<MainTab>{database, explorer, terminal, mirrowDale, notas}));

    // "Salir de reordenar" drops the selection.
    state.mainTabTapped(terminal);
    // terminal was selected just before this; toggling out of reorder mode discards that
    // selection.
    state.toggleReorderMode();
    EXPECT_FALSE(state.isReorderMode());
    EXPECT_EQ(state.swapSelection(), std::nullopt);

    // Outside reorder mode a tap activates.
    state.mainTabTapped(explorer);
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("explorer"));
}

TEST_F(MainTabStateTest, ActiveTabChangesReachEveryContainerAtOnceButOrderOnlyOnRestore)
{
    // Both states share one UserDefaults; with no active tab stored, the second one reports the
    // default mirrowDale.
    MainTabState other(defaults);
    QSignalSpy otherActive(&other, &MainTabState::activeTabChanged);
    EXPECT_EQ(other.activeTabRaw(), QStringLiteral("mirrowDale"));
    // A tap on the first state is seen by the second at once, with exactly one change signal.
    state.mainTabTapped(database);
    EXPECT_EQ(otherActive.count(), 1);
    EXPECT_EQ(other.activeTabRaw(), QStringLiteral("database"));

    // The order swap stays invisible to the second state until it restores from the settings.
    state.swapMainTabs(mirrowDale, explorer);
    EXPECT_EQ(other.orderedMainTabs(), defaultOrder);
    other.restoreTabOrder();
    EXPECT_EQ(other.orderedMainTabs(), state.orderedMainTabs());
}

} // namespace

namespace {

// Ctrl+PageDown / Ctrl+PageUp: round the strip's tabs, pages included, never the add button.
TEST(MainTabTest, NeighbourTabGoesRoundTheStripAndSkipsTheAddButton)
{
    // Seven selectable IDs plus the add button at the end, which the neighbour search must step
    // over.
    const QStringList ids = MainTabs::tabIDs({mirrowDale, notas, terminal, database, explorer}, {"a", "b"});
    const struct {
        const char *active;
        int step;
        const char *expected;
    } cases[] = {
        {"mirrowDale", 1, "notas"},
        {"explorer", 1, "page:a"},
        {"page:b", 1, "mirrowDale"},   // round the end, past the add button
        {"mirrowDale", -1, "page:b"},  // and back round the start
        {"page:a", -1, "explorer"},
        {"page:gone", 1, "notas"},     // a stale key counts as the dashboard
        {"", -1, "page:b"},
    };
    // Steps wrap at both ends of the strip. An unknown or empty key counts as mirrowDale, so +1
    // gives notas and -1 wraps to page:b.
    for (const auto &c : cases)
        EXPECT_EQ(MainTabs::neighbourTab(ids, QString::fromLatin1(c.active), c.step), QString::fromLatin1(c.expected))
            << c.active << " " << c.step;
}

} // namespace
