/*
 * Tests for WindowTracker: its rule for when the main window counts as visible, and what it does
 * when another window takes focus. The Platform callbacks for listing, focusing and hiding windows
 * are replaced with lambdas. These lambdas read the fixture's window list and record each action
 * as a string, so the tests check decisions and their order without real windows.
 * computeMainWindowVisible is checked as a pure table. refreshMainWindowVisible must signal only
 * on change. windowBecameKey must recompute visibility before deciding to hide a panel-side
 * window.
 */
#include "app/WindowTracker.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Window = WindowTracker::Window;

// Builds a record with the fourth field set and the last one cleared, the pattern every case
// treats as a main window, with the given visibility and minimised state.
Window mainWindow(QObject *handle, bool visible = true, bool minimized = false)
{
    return {handle, "Corvenmoor", "main", true, visible, minimized, false};
}

TEST(WindowTrackerTest, MainWindowVisibilityTable)
{
    QObject a, b;
    struct Case {
        const char *name;
        QList<Window> windows;
        bool visible;
    };
    // A main window counts only when it is shown and not minimised. A record with its last flag
    // set does not count even if its title matches. The object name only needs to contain "main".
    // One qualifying window among several is enough.
    const QList<Case> cases = {
        {"main visible", {mainWindow(&a)}, true},
        {"main minimised", {mainWindow(&a, true, true)}, false},
        {"main hidden", {mainWindow(&a, false)}, false},
        {"panel titled Corvenmoor", {{&a, "Corvenmoor", "panel", false, true, false, true}}, false},
        {"object name containing main", {{&a, "Otra", "xmain2", true, true, false, false}}, true},
        {"no windows", {}, false},
        {"second of two", {mainWindow(&a, false), {&b, "Corvenmoor", "", true, true, false, false}}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowTracker::computeMainWindowVisible(c.windows), c.visible) << c.name;
}

class WindowTrackerRuleTest : public ::testing::Test {
protected:
    QObject main, panel, mainPopover, panelPopover;
    QList<Window> windows;
    QList<QString> calls;
    // The callbacks capture the fixture, so each call reads the current window list; layout()
    // therefore changes what the tracker sees on its next query.
    WindowTracker tracker{WindowTracker::Platform{
        [this] { return windows; },
        [this](QObject *h) { calls << "focus:" + h->objectName(); },
        [this](QObject *h) { calls << "hide:" + h->objectName(); },
    }};

    void SetUp() override
    {
        main.setObjectName("main");
        panel.setObjectName("panel");
        mainPopover.setObjectName("mainPopover");
        panelPopover.setObjectName("panelPopover");
    }
    void layout(bool mainVisible, bool mainMinimized = false)
    {
        // The main window, the panel, a popover on the main side (last flag cleared) and a popover
        // on the panel side (last flag set).
        windows = {mainWindow(&main, mainVisible, mainMinimized),
                   {&panel, "", "panel", false, true, false, true},
                   {&mainPopover, "", "", false, true, false, false},
                   {&panelPopover, "", "", false, true, false, true}};
    }
};

TEST_F(WindowTrackerRuleTest, PublishesOnlyChanges)
{
    // Repeated refreshes with an unchanged layout must not signal again, so four refreshes over
    // two states give exactly true, then false.
    QSignalSpy changed(&tracker, &WindowTracker::mainWindowVisibleChanged);
    layout(true);
    tracker.refreshMainWindowVisible();
    tracker.refreshMainWindowVisible();
    layout(true, true);
    tracker.refreshMainWindowVisible();
    tracker.refreshMainWindowVisible();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_FALSE(changed.at(1).at(0).toBool());
}

TEST_F(WindowTrackerRuleTest, PanelTakingFocusWhileMainIsVisibleIsHiddenAfterTheRecompute)
{
    // The flag is still false from creation; the recompute at the focus change must see the
    // main window first, or the panel would stay over it.
    layout(true);
    // The flag starts false until the first recompute.
    ASSERT_FALSE(tracker.mainWindowVisible());
    tracker.windowBecameKey(&panel);
    EXPECT_TRUE(tracker.mainWindowVisible());
    // The panel is hidden before the main window is focused.
    EXPECT_EQ(calls, (QList<QString>{"hide:panel", "focus:main"}));

    calls.clear();
    // Only the panel's popover is hidden, followed by one focus of the main window. Focus moving
    // to the main popover or the main window itself records nothing.
    tracker.windowBecameKey(&panelPopover);
    tracker.windowBecameKey(&mainPopover); // the main window's own forms are never hidden
    tracker.windowBecameKey(&main);
    EXPECT_EQ(calls, (QList<QString>{"hide:panelPopover", "focus:main"}));
}

TEST_F(WindowTrackerRuleTest, PanelStaysWhileMainIsMinimisedOrClosed)
{
    // A minimised or hidden main window leaves the panel alone, so neither hide nor focus is
    // recorded.
    layout(true, true);
    tracker.windowBecameKey(&panel);
    layout(false);
    tracker.windowBecameKey(&panel);
    EXPECT_TRUE(calls.isEmpty());

    // A main window that is not visible is still focused. With no windows listed, nothing is
    // called.
    tracker.focusMainWindow(); // visibility is not required to bring it back
    EXPECT_EQ(calls, QList<QString>{"focus:main"});
    windows.clear();
    tracker.focusMainWindow();
    EXPECT_EQ(calls.size(), 1);
}

} // namespace
