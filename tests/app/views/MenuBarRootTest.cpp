/*
 * Tests for the tray panel's root view. The fixture builds a WindowTracker over a fake platform
 * that reports a single main window, whose visibility comes from a bool, and logs focus, hide,
 * show, dismiss and quit into one list. The root sits inside a TrayPanelWindow and reacts to its
 * appeared signal. Tests change the main window's visibility through the tracker, then check
 * whether the compact container is built, what the header buttons call, and whether a dismissal
 * happens at once or on a later turn.
 */
#include "app/views/MenuBarRoot.h"
#include "app/views/ShellServices.h"

#include "app/WindowTracker.h"
#include "app/views/MainContainer.h"
#include "app/views/ScrollableTabRow.h"
#include "platform/UserDefaults.h"
#include "platform/views/TrayPanelWindow.h"
#include "statuspages/StatusPagesStore.h"

#include "TempHome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

class MenuBarRootTest : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    StatusPagesStore store;
    // Read only when the tracker asks the platform, so changing it alone does not update the
    // tracker.
    bool mainVisible = false;
    QObject mainHandle;
    QStringList calls;
    WindowTracker tracker{WindowTracker::Platform{
        [this] {
            // The one window's visibility slot is filled from mainVisible on every query.
            return QList<WindowTracker::Window>{{&mainHandle, "Corvenmoor", "main", true, mainVisible, false, false}};
        },
        [this](QObject *) { calls << "focus"; },
        [this](QObject *) { calls << "hide"; },
    }};
    TrayPanelWindow panel;
    ShellServices services;
    MenuBarRoot *root = nullptr;

    void SetUp() override
    {
        services.pages = &store;
        services.defaults = &defaults;
        // Each action just logs its name, so a test can check both which actions ran and in what
        // order.
        root = new MenuBarRoot(services, tracker,
                               MenuBarRoot::Actions{[this] { calls << "show"; }, [this] { calls << "dismiss"; },
                                                    [this] { calls << "quit"; }});
        panel.setContent(root);
        // Without this connection, showing the panel would not reach the root's appearance
        // handling (registering openMainWindow, focusing a visible main window).
        QObject::connect(&panel, &TrayPanelWindow::appeared, root, &MenuBarRoot::appeared);
    }
    void setMainVisible(bool visible)
    {
        mainVisible = visible;
        // Makes the tracker query the platform again, so the root sees the change at once instead
        // of after the tracker's own delayed check.
        tracker.refreshMainWindowVisible();
    }
};

TEST_F(MenuBarRootTest, CompactContainerWhileTheMainWindowIsNotVisible)
{
    // The panel's size and frameless flag are set from the start, before it is ever shown.
    EXPECT_EQ(panel.size(), QSize(640, 760));
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(root->container());
    EXPECT_EQ(root->container()->options().notesOrientation, Qt::Vertical);
    EXPECT_TRUE(root->container()->options().showStatusBar);
    EXPECT_EQ(root->container()->options().headerTrailing, root->pinButton()->parentWidget());
    EXPECT_EQ(root->pinButton()->toolTip(),
              QStringLiteral("Anclar — abre la vista actual en la ventana principal (no se cierra al perder foco)"));
    EXPECT_EQ(root->gearButton()->toolTip(), QStringLiteral("Abrir ventana / Ajustes"));
    EXPECT_EQ(root->powerButton()->toolTip(), QStringLiteral("Salir"));
    // The header buttons stand after the tab row.
    panel.show();
    // Positions are compared in panel coordinates because the pin button and the tab row have
    // different parents.
    EXPECT_GT(root->pinButton()->mapTo(&panel, QPoint()).x(), root->container()->tabRow()->mapTo(&panel, QPoint()).x());
    EXPECT_LT(root->pinButton()->x(), root->gearButton()->x());
    EXPECT_LT(root->gearButton()->x(), root->powerButton()->x());

    root->powerButton()->click();
    EXPECT_EQ(calls, QStringList{"quit"});
}

TEST_F(MenuBarRootTest, OpeningWhileTheMainWindowIsVisibleFocusesItAndHidesOnTheNextTurn)
{
    setMainVisible(true);
    // No compact container is built while the main window is visible.
    EXPECT_EQ(root->container(), nullptr);
    panel.show();
    // Focus happens during show; the dismissal is posted and is checked separately on the next
    // line.
    EXPECT_EQ(calls, QStringList{"focus"}); // not dismissed synchronously
    ASSERT_TRUE(waitUntil([&] { return calls.contains("dismiss"); }));
    EXPECT_EQ(calls, (QStringList{"focus", "dismiss"}));
}

TEST_F(MenuBarRootTest, FlippingVisibilityRebuildsTheContainer)
{
    QPointer<MainContainer> first = root->container();
    ASSERT_TRUE(first);
    setMainVisible(true);
    setMainVisible(false);
    ASSERT_TRUE(root->container());
    // Hiding the main window again builds a new container rather than reusing the first one.
    EXPECT_NE(root->container(), first.data());
    // The old container goes through deleteLater, so it is gone only after deferred deletes are
    // run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
}

TEST_F(MenuBarRootTest, OpenActionIsRegisteredOnAppearanceAndPinDismissesButGearDoesNot)
{
    // The open action is registered on the first appearance, not when the root is made.
    EXPECT_FALSE(services.openMainWindow);
    panel.show();
    ASSERT_TRUE(services.openMainWindow);

    root->gearButton()->click();
    EXPECT_EQ(calls, QStringList{"show"});
    // Lets pending work run for a while, so a delayed dismiss would already have happened if the
    // gear had scheduled one.
    ASSERT_TRUE(finishPendingWork(100)); // what the pin does after it has long happened by now
    EXPECT_FALSE(calls.contains("dismiss"));

    calls.clear();
    root->pinButton()->click();
    EXPECT_EQ(calls, QStringList{"show"});
    ASSERT_TRUE(waitUntil([&] { return calls.contains("dismiss"); }));

    // The registered action opens the main window even with the panel closed.
    calls.clear();
    panel.hide();
    services.openMainWindow();
    EXPECT_EQ(calls, QStringList{"show"});

    // 0.1 s after a request the tracker is brought up to date.
    mainVisible = true;
    ASSERT_TRUE(waitUntil([&] { return tracker.mainWindowVisible(); }, 2000));
}

} // namespace
