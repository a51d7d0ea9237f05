#include "platform/views/TerminalView.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A main window with the program's menu over a focused terminal.
class TerminalShortcutTest : public ::testing::Test {
protected:
    QMainWindow window;
    TerminalView *view = new TerminalView;
    QByteArray typed;
    QStringList triggered;

    void SetUp() override
    {
        QMenu *menu = window.menuBar()->addMenu(QStringLiteral("Corvenmoor"));
        for (const auto &[title, keys] : {std::pair{QStringLiteral("Ajustes…"), QStringLiteral("Ctrl+,")},
                                          std::pair{QStringLiteral("Salir"), QStringLiteral("Ctrl+Q")},
                                          std::pair{QStringLiteral("Interrumpir"), QStringLiteral("Ctrl+C")},
                                          std::pair{QStringLiteral("Copiar"), QStringLiteral("Ctrl+Shift+C")}}) {
            QAction *action = menu->addAction(title);
            action->setShortcut(QKeySequence(keys));
            QObject::connect(action, &QAction::triggered, [this, title = title] { triggered << title; });
        }
        window.setCentralWidget(view);
        view->screen().onOutput = [this](const QByteArray &bytes) { typed += bytes; };
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        ASSERT_TRUE(view->hasFocus());
    }
};

TEST_F(TerminalShortcutTest, TheWindowsShortcutsThatMeanNothingToAShellReachTheMenu)
{
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(triggered, (QStringList{QStringLiteral("Salir"), QStringLiteral("Ajustes…")}));
    EXPECT_TRUE(typed.isEmpty());

    // The shell's own keys stay with the terminal even where the menu has them too.
    triggered.clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(typed, QByteArray("\x03\x12" "a"));
    view->screen().write("copied text");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("copied text"));
    EXPECT_TRUE(triggered.isEmpty());
}

TEST_F(TerminalShortcutTest, WithoutAShortcutCtrlQStillReachesTheShell)
{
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
    EXPECT_EQ(triggered, (QStringList{QStringLiteral("next"), QStringLiteral("previous")}));
    EXPECT_EQ(typed, QByteArray("\t"));

    // Without a window that takes them they are still not typed.
    typed.clear();
    for (QAction *action : window.actions())
        window.removeAction(action);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_TRUE(typed.isEmpty());
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(typed, QByteArray("\x1b[5;6~"));
}

} // namespace
