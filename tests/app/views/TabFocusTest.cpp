#include "app/views/MainContainer.h"
#include "app/views/TabStrip.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"
#include "ui/TabContent.h"

#include "AccessibleEvents.h"
#include "TempHome.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The focus on the strip follows the tab that Ctrl+PageUp / Ctrl+PageDown shows, and a screen
// reader hears the tab that lost the selection and the one that took it.
TEST(TabFocus, FocusOnTheStripFollowsTheTabTheKeysShow)
{
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    StatusPagesStore pages;
    pages.add(QStringLiteral("Estado"), QStringLiteral("estado.example"), false);
    TabContent::Registry tabs;
    for (MainTab tab : MainTabs::allCases())
        tabs.setMain(tab, [](const TabContent::Context &) { return new QLineEdit; });
    defaults.setValue(MainTabs::activeTabKey, QStringLiteral("notas"));
    MainContainer::Options options;
    options.tabs = &tabs;
    MainContainer container(nullptr, pages, defaults, options);
    container.resize(1000, 600);
    container.show();
    container.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&container));
    TabStrip *strip = container.strip();
    const QString page = MainTabs::pagePrefix + pages.pages().first().id;

    struct Step {
        QWidget *from;
        Qt::Key key;
        QString shown;
        QString deselected, selected;
    };
    const QList<Step> steps = {
        {strip->item("notas"), Qt::Key_PageUp, "mirrowDale", "Notas", "Mirrow Dale"},
        {nullptr, Qt::Key_PageUp, page, "Mirrow Dale", "Estado"},
        {nullptr, Qt::Key_PageDown, "mirrowDale", "Estado", "Mirrow Dale"},
        // From another item of the strip (the add button), too.
        {strip->item(MainTabs::addButtonID), Qt::Key_PageDown, "notas", "Mirrow Dale", "Notas"},
    };
    AccessibleEvents events;
    for (const Step &step : steps) {
        if (step.from)
            step.from->setFocus(Qt::TabFocusReason);
        events.clear();
        QTest::keyClick(QApplication::focusWidget(), step.key, Qt::ControlModifier);
        EXPECT_EQ(container.tabState().activeTabRaw(), step.shown);
        EXPECT_EQ(QApplication::focusWidget(), strip->item(step.shown)) << step.shown.toStdString();
        const auto removed = events.of(QAccessible::SelectionRemove);
        const auto added = events.of(QAccessible::SelectionAdd);
        ASSERT_EQ(removed.size(), 1) << step.shown.toStdString();
        ASSERT_EQ(added.size(), 1) << step.shown.toStdString();
        EXPECT_EQ(removed.first().name, step.deselected);
        EXPECT_FALSE(removed.first().state.selected);
        EXPECT_EQ(added.first().name, step.selected);
        EXPECT_TRUE(added.first().state.selected);
    }

    // Focus in the content stays with the content's own rules: a field there is not pulled
    // up to the strip by a tab that was not its own.
    QWidget *field = container.contentWidget();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(container.tabState().activeTabRaw(), "terminal");
}

} // namespace
