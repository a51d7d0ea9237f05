/*
 * Checks how a focused terminal view divides keys between the program it runs and the window's
 * shortcuts. The fixture puts the view under a main window whose menu claims common Ctrl
 * shortcuts, records every byte the screen sends out in `typed` and each triggered action title in
 * `triggered`, then presses keys with QTest. Control keys a program can receive go to it even
 * where an action claims them; Ctrl+Shift letters and Ctrl+PageUp/PageDown stay with the view or
 * window. One test runs a real shell on a pty to see a key arrive at a running program.
 */
#include "platform/views/TerminalView.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A main window with the program's menu over a focused terminal.
class TerminalShortcutTest : public ::testing::Test {
protected:
    QMainWindow window;
    // Created with new because setCentralWidget in SetUp hands ownership to the window.
    TerminalView *view = new TerminalView;
    QByteArray typed;
    QStringList triggered;

    void SetUp() override
    {
        QMenu *menu = window.menuBar()->addMenu(QStringLiteral("Corvenmoor"));
        // Each action's key is one a focused terminal must keep from the menu, except
        // Ctrl+Shift+C.
        for (const auto &[title, keys] : {std::pair{QStringLiteral("Ajustes…"), QStringLiteral("Ctrl+,")},
                                          std::pair{QStringLiteral("Salir"), QStringLiteral("Ctrl+Q")},
                                          std::pair{QStringLiteral("Interrumpir"), QStringLiteral("Ctrl+C")},
                                          std::pair{QStringLiteral("Copiar"), QStringLiteral("Ctrl+Shift+C")}}) {
            QAction *action = menu->addAction(title);
            action->setShortcut(QKeySequence(keys));
            // The init-capture copies the title, so each action records its own name.
            QObject::connect(action, &QAction::triggered, [this, title = title] { triggered << title; });
        }
        window.setCentralWidget(view);
        view->screen().onOutput = [this](const QByteArray &bytes) { typed += bytes; };
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        // Key clicks and shortcut dispatch need an active window and focused view, so the test
        // stops here if either is missing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        ASSERT_TRUE(view->hasFocus());
    }
};

TEST_F(TerminalShortcutTest, EveryKeyAProgramCanReceiveReachesItAndTheWindowKeepsCtrlShiftLetters)
{
    // As xterm types them, whatever the menu claims: ^Q, ",", ^C, ^R, "a".
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier, ',');
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_A);
    // Each control byte is the letter's code masked to five bits: Q 0x51 gives 0x11, C 0x43 gives
    // 0x03, R 0x52 gives 0x12. The literal is split so 'a' is not read as a further hex digit.
    EXPECT_EQ(typed, QByteArray("\x11,\x03\x12" "a"));
    EXPECT_TRUE(triggered.isEmpty());

    // Ctrl+Shift with a letter: the view's own, and the window's where a shortcut has it.
    view->screen().write("copied text");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("copied text"));
    auto *other = new QAction(QStringLiteral("Otra"), &window);
    other->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    QObject::connect(other, &QAction::triggered, [this] { triggered << QStringLiteral("Otra"); });
    window.addAction(other);
    typed.clear();
    QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // Only the new action fired, so Copiar's Ctrl+Shift+C above was taken by the view, not the
    // menu.
    EXPECT_EQ(triggered, QStringList{QStringLiteral("Otra")});
    EXPECT_TRUE(typed.isEmpty());

    // Outside the terminal the menu's shortcuts act.
    triggered.clear();
    // Parented to the window, which frees it; focus leaves the terminal.
    auto *field = new QLineEdit(&window);
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(triggered, QStringList{QStringLiteral("Salir")});
}

TEST(TerminalShortcutPtyTest, CtrlQReachesAProgramOnThePtyWhichGoesOnRunning)
{
    QMainWindow window;
    QAction *quit = window.menuBar()->addMenu(QStringLiteral("Corvenmoor"))->addAction(QStringLiteral("Salir"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    int quits = 0;
    QObject::connect(quit, &QAction::triggered, [&] { ++quits; });
    auto *view = new TerminalView;
    window.setCentralWidget(view);
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    ASSERT_TRUE(view->startProcess(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), QStringLiteral("stty -ixon; echo ready; exec cat -v")},
                                   {QStringLiteral("PATH=/usr/bin:/bin")}, QString()));
    // Reads every line, scrollback included, up to column 1000.
    auto screenText = [view] { return view->screen().text(0, 0, view->screen().totalLines() - 1, 1000); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenText().contains(QStringLiteral("ready")); }, 10000));
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Return);
    // The terminal echoes ^Q and cat prints it as ^Q, as under xterm.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenText().contains(QStringLiteral("ready\n^Q\n^Q")); }, 10000))
        << screenText().toStdString();
    EXPECT_TRUE(view->isProcessRunning());
    EXPECT_EQ(quits, 0);
    view->terminateProcess();
}

TEST_F(TerminalShortcutTest, WithoutAShortcutCtrlQStillReachesTheShell)
{
    // Clearing the menu bar removes every menu action, so nothing can claim Ctrl+Q.
    window.menuBar()->clear();
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(typed, QByteArray("\x11"));
}

TEST_F(TerminalShortcutTest, CtrlPageUpAndDownSwitchTheWindowsTabsAndNeverReachTheShell)
{
    // The window's tab switching; Ctrl+Tab stays the shell's even where the window has it too.
    for (const auto &[title, keys] : {std::pair{QStringLiteral("next"), QStringLiteral("Ctrl+PgDown")},
                                      std::pair{QStringLiteral("previous"), QStringLiteral("Ctrl+PgUp")},
                                      std::pair{QStringLiteral("tab"), QStringLiteral("Ctrl+Tab")}}) {
        auto *action = new QAction(title, &window);
        action->setShortcut(QKeySequence(keys));
        QObject::connect(action, &QAction::triggered, [this, title = title] { triggered << title; });
        window.addAction(action);
    }
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
    // Ctrl+Tab is missing here and typed as a tab instead, though the window has an action for it.
    EXPECT_EQ(triggered, (QStringList{QStringLiteral("next"), QStringLiteral("previous")}));
    EXPECT_EQ(typed, QByteArray("\t"));

    // Without a window that takes them they are still not typed.
    typed.clear();
    // Copies the list first, since removing actions changes it.
    for (QAction *action : window.actions())
        window.removeAction(action);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_TRUE(typed.isEmpty());
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+PageUp is typed as xterm's PageUp with modifier 6, that is 1 plus Shift 1 plus
    // Ctrl 4.
    EXPECT_EQ(typed, QByteArray("\x1b[5;6~"));
}

} // namespace
