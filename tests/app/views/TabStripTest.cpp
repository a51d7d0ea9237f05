/*
 * Exercises the tab strip against a real status page store and tab state kept in a temporary home:
 * the order of its items, reorder mode and its Listo button, page power controls and context
 * menus, taps and held keys, page removal and the add-page form. Tests drive the strip through its
 * widgets (clicks, key events, menu actions) or directly through the tab state and store, then
 * read items back by id or object name, often after letting pending events run.
 */
#include "app/views/TabStrip.h"
#include "ui/Accessibility.h"

#include "app/views/TabStripItems.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"
#include "statuspages/views/AddStatusPagePopover.h"

#include "TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a fresh context menu for the item, owned here and deleted on return, and lists its action
// texts with each separator written as an em dash so expected lists can show where separators sit.
QStringList menuTexts(TabItemBase *item)
{
    std::unique_ptr<QMenu> menu(item->makeContextMenu(nullptr));
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return texts;
}

// Fires the first action whose text matches exactly; with no match the test is marked failed and
// the helper returns.
void trigger(TabItemBase *item, const QString &text)
{
    std::unique_ptr<QMenu> menu(item->makeContextMenu(nullptr));
    for (QAction *a : menu->actions()) {
        if (a->text() == text) {
            a->trigger();
            return;
        }
    }
    FAIL() << "no menu item " << text.toStdString();
}

// A key held down: its press, the presses the keyboard repeats, and its release.
void hold(QWidget *target, Qt::Key key, const QString &text)
{
    // The first press has autorepeat off and the second on, so a handler that ignores repeats sees
    // a single press.
    for (bool repeated : {false, true}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, repeated);
        QApplication::sendEvent(target, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Members are built in declaration order, so the defaults exist before the tab state is given them
// and the store before the strip built from it; destruction runs in reverse, so the strip goes
// before the store.
class TabStripTest : public ::testing::Test {
protected:
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    MainTabState tabs{defaults};
    std::unique_ptr<StatusPagesStore> store = std::make_unique<StatusPagesStore>();
    std::unique_ptr<TabStrip> strip = std::make_unique<TabStrip>(tabs, *store);

    // Every visible item of the strip, by object name, in layout order.
    QStringList sequence() const
    {
        QStringList names;
        QList<QWidget *> widgets;
        for (QObject *child : strip->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            // (An announcement's object stands in the window, here the strip itself.)
            if (w && !w->isHidden() && !w->objectName().isEmpty() && !w->isWindow() && w != Accessibility::announcer(strip.get()))
                widgets << w;
        }
        // Sorting by x turns the horizontal row's positions into layout order, which is why
        // showStrip lays the strip out and lets events run first.
        std::sort(widgets.begin(), widgets.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        for (QWidget *w : widgets)
            names << w->objectName();
        return names;
    }
    void showStrip()
    {
        strip->show();
        strip->adjustSize();
        QCoreApplication::processEvents();
    }
    StatusPage page(int i) const { return store->pages().at(i); }
};

// "Listo" is made with the first reorder mode (most runs never show it), then kept; the keyboard
// reaches it right after the main tabs.
TEST_F(TabStripTest, ListoIsMadeWithTheFirstReorderModeAndJoinsTheTabOrder)
{
    showStrip();
    EXPECT_EQ(strip->findChild<QWidget *>(QStringLiteral("doneButton")), nullptr);

    tabs.toggleReorderMode();
    QCoreApplication::processEvents();
    QWidget *done = strip->findChild<QWidget *>(QStringLiteral("doneButton"));
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->isVisible());
    const QList<QWidget *> order = strip->focusOrder();
    ASSERT_TRUE(order.contains(done));
    // explorer is the last main tab in the default sequence, so this places Listo directly after
    // the main tabs in the focus order.
    EXPECT_EQ(order.at(order.indexOf(done) - 1), strip->item(QStringLiteral("explorer")));

    tabs.toggleReorderMode();
    QCoreApplication::processEvents();
    // Leaving reorder mode only hides the button; entering again shows the very same widget.
    EXPECT_FALSE(done->isVisible());
    tabs.toggleReorderMode();
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->findChild<QWidget *>(QStringLiteral("doneButton")), done);
    EXPECT_TRUE(done->isVisible());
}

TEST_F(TabStripTest, ItemSequence)
{
    showStrip();
    // With no pages and reorder mode off, neither the page separator nor Listo shows, leaving the
    // five main tabs and the add button.
    EXPECT_EQ(sequence(), (QStringList{"mirrowDale", "notas", "terminal", "database", "explorer", "__add_button__"}));
    EXPECT_EQ(strip->itemIDs(), MainTabs::tabIDs(MainTabs::allCases(), {}));

    store->add(QStringLiteral("Uno"), QStringLiteral("uno.example"), false);
    store->add(QStringLiteral("Flu"), QStringLiteral("flu.example"), true);
    tabs.toggleReorderMode();
    QCoreApplication::processEvents();
    const QString p0 = "page:" + page(0).id, p1 = "page:" + page(1).id;
    EXPECT_EQ(sequence(), (QStringList{"mirrowDale", "notas", "terminal", "database", "explorer", "doneButton",
                                       "pageSeparator", p0, p1, "__add_button__"}));
    EXPECT_EQ(strip->itemIDs(), MainTabs::tabIDs(MainTabs::allCases(), {page(0).id, page(1).id}));

    auto *main = qobject_cast<MainTabItem *>(strip->item("notas"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title(), QStringLiteral("Notas"));
    EXPECT_EQ(menuTexts(main), QStringList{"Salir de reordenar"});
    EXPECT_EQ(main->marking(), TabItemBase::Marking::Candidate);
    // A tap in reorder mode turns the tab from a swap candidate into the selected one; the item is
    // looked up again after each change so the check reads whatever widget the strip now holds.
    tabs.mainTabTapped(MainTab::notas);
    main = qobject_cast<MainTabItem *>(strip->item("notas"));
    EXPECT_EQ(main->marking(), TabItemBase::Marking::Selected);
    tabs.toggleReorderMode();
    main = qobject_cast<MainTabItem *>(strip->item("notas"));
    EXPECT_EQ(menuTexts(main), QStringList{"Reordenar pestañas"});
    EXPECT_EQ(main->marking(), TabItemBase::Marking::None);
}

TEST_F(TabStripTest, PageItemsCarryPowerControlOrFlutterMark)
{
    store->add(QStringLiteral("Uno"), QStringLiteral("uno.example"), false);
    store->add(QStringLiteral("Flu"), QStringLiteral("flu.example"), true);
    const QString id0 = page(0).id;

    // The page added with true is the flutter one: its item has a mark instead of a power button,
    // and its menu can only remove it.
    auto *flutter = qobject_cast<PageTabItem *>(strip->item("page:" + page(1).id));
    ASSERT_TRUE(flutter);
    EXPECT_EQ(flutter->powerButton(), nullptr);
    ASSERT_TRUE(flutter->flutterMark());
    EXPECT_EQ(flutter->flutterMark()->toolTip(), QStringLiteral("Página Flutter — siempre activa"));
    EXPECT_EQ(menuTexts(flutter), QStringList{"Eliminar"});

    auto *normal = qobject_cast<PageTabItem *>(strip->item("page:" + id0));
    ASSERT_TRUE(normal && normal->powerButton());
    EXPECT_EQ(normal->flutterMark(), nullptr);
    EXPECT_EQ(normal->powerButton()->toolTip(), QStringLiteral("Apagar página (libera RAM)"));
    EXPECT_EQ(menuTexts(normal), (QStringList{"Apagar", "—", "Eliminar"}));

    // Clicking the power button switches the page off in the store, and the item fetched again
    // then offers switching on, in both tooltip and menu.
    normal->powerButton()->click();
    EXPECT_FALSE(store->page(id0)->enabled);
    normal = qobject_cast<PageTabItem *>(strip->item("page:" + id0));
    EXPECT_EQ(normal->powerButton()->toolTip(), QStringLiteral("Encender página"));
    EXPECT_EQ(menuTexts(normal), (QStringList{"Encender", "—", "Eliminar"}));
    trigger(normal, QStringLiteral("Encender"));
    EXPECT_TRUE(store->page(id0)->enabled);
}

TEST_F(TabStripTest, TapsActivateAndPageTapsLeaveReorderStateAlone)
{
    store->add(QStringLiteral("Uno"), QStringLiteral("uno.example"), false);
    showStrip();
    QTest::mouseClick(strip->item("database"), Qt::LeftButton);
    EXPECT_EQ(tabs.activeTabRaw(), QStringLiteral("database"));
    EXPECT_TRUE(static_cast<TabItemBase *>(strip->item("database"))->isActive());

    tabs.toggleReorderMode();
    // Selects terminal as the swap choice; clicking a page then activates it without leaving
    // reorder mode or dropping that choice.
    tabs.mainTabTapped(MainTab::terminal);
    QTest::mouseClick(strip->item("page:" + page(0).id), Qt::LeftButton);
    EXPECT_EQ(tabs.activeTabRaw(), "page:" + page(0).id);
    EXPECT_TRUE(tabs.isReorderMode());
    EXPECT_EQ(tabs.swapSelection(), MainTab::terminal);
}

TEST_F(TabStripTest, RemovingTheActivePageMovesToTheDashboardFirst)
{
    store->add(QStringLiteral("Uno"), QStringLiteral("uno.example"), false);
    store->add(QStringLiteral("Dos"), QStringLiteral("dos.example"), false);
    const QString active = page(0).id, inactive = page(1).id;
    tabs.pageTabTapped(active);

    QStringList keyAtDiscard;
    // Records which tab is active at the moment each discard is requested, to check the order of
    // the two steps.
    QObject::connect(store.get(), &StatusPagesStore::discardRequested,
                     [&](const QString &) { keyAtDiscard << tabs.activeTabRaw(); });
    trigger(static_cast<TabItemBase *>(strip->item("page:" + inactive)), QStringLiteral("Eliminar"));
    EXPECT_EQ(keyAtDiscard, QStringList{"page:" + active});
    trigger(static_cast<TabItemBase *>(strip->item("page:" + active)), QStringLiteral("Eliminar"));
    // Removing the active page first moves to mirrowDale, so the page being discarded is no longer
    // the one shown when the store requests its discard.
    EXPECT_EQ(keyAtDiscard, (QStringList{"page:" + active, "mirrowDale"}));
    EXPECT_TRUE(store->pages().isEmpty());
}

TEST_F(TabStripTest, AddPageFormSavesAppendsWithoutSelectingAndCloses)
{
    store->add(QStringLiteral("Uno"), QStringLiteral("uno.example"), false);
    showStrip();
    static_cast<QToolButton *>(strip->item("__add_button__"))->click();
    ASSERT_TRUE(strip->addingPage());
    AddStatusPagePopover *form = strip->popover();
    // A name of a single space counts as blank, so the page takes its URL as its name, as checked
    // below.
    form->nameField()->setText(QStringLiteral(" "));
    form->urlField()->setText(QStringLiteral("nuevo.example"));
    form->flutterBox()->setChecked(true);
    form->submit();
    ASSERT_EQ(store->pages().size(), 2);
    EXPECT_EQ(store->pages().last().name, QStringLiteral("nuevo.example"));
    EXPECT_TRUE(store->pages().last().isFlutter);
    // The new page goes in as the last page, just before the add button, which stays last.
    EXPECT_EQ(strip->itemIDs().at(strip->itemIDs().size() - 2), "page:" + store->pages().last().id);
    // Saving does not select the new page: the active tab remains the default mirrowDale.
    EXPECT_EQ(tabs.activeTabRaw(), QStringLiteral("mirrowDale"));
    EXPECT_FALSE(strip->addingPage());

    static_cast<QToolButton *>(strip->item("__add_button__"))->click();
    ASSERT_TRUE(strip->addingPage());
    EXPECT_TRUE(strip->popover()->urlField()->text().isEmpty()); // a blank form every time
    strip->popover()->cancelButton()->click();
    EXPECT_FALSE(strip->addingPage());
    EXPECT_EQ(store->pages().size(), 2);
}

// The form belongs to the strip's window: it goes when that window is hidden (closed to the
// tray, the panel dismissed), even while the form has the focus, rather than float alone.
TEST_F(TabStripTest, AddPageFormClosesWithItsWindow)
{
    showStrip();
    strip->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(strip.get()));
    static_cast<QToolButton *>(strip->item("__add_button__"))->click();
    ASSERT_TRUE(strip->addingPage());
    // Waiting for the form's own window to become active puts the focus in the form when the strip
    // is hidden.
    ASSERT_TRUE(QTest::qWaitForWindowActive(strip->popover()));
    strip->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(strip->addingPage());
}

// A held Return or Space picks a tab once: in reorder mode the repeats would drop the choice
// again, or swap it with itself.
TEST_F(TabStripTest, AHeldKeyPressesATabOnce)
{
    showStrip();
    // Reorder mode is needed: there a second press on the same tab would undo or swap the choice,
    // so a handled repeat would show in the swap selection.
    tabs.toggleReorderMode();
    QCoreApplication::processEvents();
    for (const auto &[key, text] : {std::pair{Qt::Key_Space, QStringLiteral(" ")}, std::pair{Qt::Key_Return, QStringLiteral("\r")}}) {
        hold(strip->item("notas"), key, text);
        EXPECT_EQ(tabs.swapSelection(), MainTab::notas) << text.toStdString();
        tabs.mainTabTapped(MainTab::notas); // drops the choice for the next key
    }
}

} // namespace
