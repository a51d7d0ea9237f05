/*
 * Drives a real MainWindow opened on the terminal tab and checks that a bare Alt tap leaves the
 * keyboard with the terminal's program rather than the menu bar. The fixture records in triggered
 * every action of the bar's first menu and both window callbacks, so any item reached by keyboard
 * shows up there. Meanwhile the terminal's output hook collects the bytes it would pass to its
 * program.
 */
#include "app/views/MainContainer.h"
#include "app/views/MainWindow.h"
#include "app/views/ShellServices.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/TerminalView.h"
#include "statuspages/StatusPagesStore.h"
#include "terminal/views/TerminalRegistration.h"
#include "ui/Accessibility.h"
#include "app/MainTab.h"

#include "TempHome.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The main window over the terminal tab, the terminal's program replaced by one that shows what
// it is typed.
class TerminalAltKeyTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so services must come after the app, pages, defaults
    // and updater whose addresses it takes.
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    StatusPagesStore pages;
    std::unique_ptr<AppState> app = std::make_unique<AppState>(new StationStore());
    Updater updater;
    ShellServices services{app.get(), &pages, &defaults, &updater};
    QStringList triggered;
    MainWindow *window = nullptr;
    TerminalView *terminal = nullptr;

    void SetUp() override
    {
        Accessibility::installKeyboardConventions();
        registerTerminalViews(services.tabs);
        // Set before the window exists so that it opens with the terminal tab already active.
        defaults.setValue(MainTabs::activeTabKey, QStringLiteral("terminal"));
        window = new MainWindow(services, {[this](QWidget *) { triggered << QStringLiteral("Ajustes"); },
                                           [this] { triggered << QStringLiteral("Salir"); }});
        window->resize(1100, 760);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Only the first menu of the bar is watched; each of its actions appends its own text when
        // triggered.
        for (QAction *action : window->menuBar()->actions().first()->menu()->actions())
            QObject::connect(action, &QAction::triggered, [this, action] { triggered << action->text(); });
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // Keeps the last visible terminal found; the wait repeats until one is visible.
            for (TerminalView *view : window->findChildren<TerminalView *>()) {
                if (view->isVisible())
                    terminal = view;
            }
            return terminal != nullptr;
        }));
        terminal->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(terminal->hasFocus());
    }

    void TearDown() override { delete window; }

    void tapAlt()
    {
        // Both the press and the release go to whichever widget has the focus at that moment, as a
        // user's tap would.
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
    }
};

TEST_F(TerminalAltKeyTest, ATapOfAltLeavesTheKeyboardWithTheProgram)
{
    QByteArray typed;
    // Replaces the terminal's output hook so the bytes meant for the program are kept here
    // instead.
    terminal->screen().onOutput = [&](const QByteArray &bytes) { typed += bytes; };
    // What was seen: Alt, then Down Down Down Return picked "Salir"; Alt then Return checked
    // for updates; typed text never reached the shell.
    tapAlt();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    tapAlt();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo hi"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(triggered.isEmpty()) << triggered.join(u'|').toStdString();
    EXPECT_EQ(QApplication::focusWidget(), terminal);
    EXPECT_EQ(window->menuBar()->activeAction(), nullptr);
    // The three Down keys and both Returns arrive as terminal input together with the text, so
    // none of them was taken by a menu.
    EXPECT_EQ(typed, QByteArray("\x1b[B\x1b[B\x1b[B\recho hi\r"));

    // Alt held still makes the next key Meta, and Shift+F10 still opens the terminal's menu.
    typed.clear();
    // Alt with B, sent with the text "b", must reach the program as an escape byte followed by b.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier, 'b');
    EXPECT_EQ(typed, QByteArray("\x1b" "b"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Clear"));
    menu->close();
}

} // namespace
