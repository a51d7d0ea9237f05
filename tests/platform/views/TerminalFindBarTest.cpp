#include "platform/views/TerminalAccessible.h"
#include "platform/views/TerminalFindBar.h"
#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalView.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include <tuple>

#include <gtest/gtest.h>

namespace {

// A focused terminal in a window that has Escape and Return shortcuts of its own, as a panel
// that closes on Escape does.
class TerminalFindBarKeysTest : public ::testing::Test {
protected:
    QMainWindow window;
    TerminalView *view = new TerminalView;
    QByteArray typed;
    QStringList triggered;

    void SetUp() override
    {
        for (const auto &[title, key] : {std::pair{QStringLiteral("escape"), Qt::Key_Escape},
                                         std::pair{QStringLiteral("return"), Qt::Key_Return}}) {
            auto *action = new QAction(title, &window);
            action->setShortcut(QKeySequence(key));
            QObject::connect(action, &QAction::triggered, [this, title = title] { triggered << title; });
            window.addAction(action);
        }
        window.setCentralWidget(view);
        view->screen().onOutput = [this](const QByteArray &bytes) { typed += bytes; };
        window.resize(700, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        ASSERT_TRUE(view->hasFocus());
    }

    TerminalFindBar *bar() const { return view->findChild<TerminalFindBar *>(); }
};

TEST_F(TerminalFindBarKeysTest, TheBarKeepsItsKeysAndEscapeGivesTheTerminalBack)
{
    // The search ignores case; the selection keeps the screen's, which shows the match taken.
    view->screen().write("Needle one\r\nhay\r\nNEEDLE two\r\n");
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(bar(), nullptr);
    QLineEdit *field = bar()->field();
    ASSERT_TRUE(field->hasFocus());

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("needle"));
    EXPECT_EQ(field->text(), QStringLiteral("needle"));
    EXPECT_EQ(view->selectedText(), QStringLiteral("NEEDLE")); // typing searches from the bottom
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(view->selectedText(), QStringLiteral("Needle"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("NEEDLE"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("Needle"));
    // Tab goes round the bar's controls, never into the terminal.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(bar()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field->hasFocus());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_TRUE(view->hasFocus());
    EXPECT_TRUE(typed.isEmpty()) << typed.toStdString();
    EXPECT_TRUE(triggered.isEmpty());

    // Back in the terminal, the keys are the shell's again and Escape is the window's shortcut.
    QTest::keyClick(view, Qt::Key_X);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(typed, QByteArray("x\r"));
}

TEST_F(TerminalFindBarKeysTest, TheBarsControlsAreNamedForAScreenReader)
{
    // With text in the field, the field's own clear button shows as well.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(bar(), nullptr);
    QTest::keyClicks(bar()->field(), QStringLiteral("x"));
    QStringList names;
    QList<QWidget *> controls{bar()->field()};
    for (QToolButton *button : bar()->field()->findChildren<QToolButton *>()) {
        if (button->isVisible())
            controls << button;
    }
    for (QToolButton *button : bar()->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        controls << button;
    for (QWidget *control : controls) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        names << accessible->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Buscar"), QStringLiteral("Borrar búsqueda"), QStringLiteral("Anterior"),
                                  QStringLiteral("Siguiente"), QStringLiteral("Cerrar")}));
}

TEST_F(TerminalFindBarKeysTest, AWordCutByAWrappedRowIsFoundAndNothingFoundIsSaidAloud)
{
    QStringList announced;
    view->setAnnouncer([&](const QString &text) { announced << text; });
    QList<int> selectionEvents;
    TerminalAccessible::setListener([&](QAccessibleEvent *event) {
        if (event->type() == QAccessible::TextSelectionChanged)
            selectionEvents << static_cast<QAccessibleTextSelectionEvent *>(event)->selectionStart();
    });
    // "needle" runs from the end of one row into the next, as output that wrapped.
    const int columns = view->screen().columns();
    view->screen().write(QByteArray(columns - 3, 'x') + "needle tail\r\n");
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(bar(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("needle"));
    EXPECT_EQ(view->selectedText(), QStringLiteral("needle"));
    EXPECT_FALSE(bar()->noMatchLabel()->isVisible());
    // The match is the selection of the text a screen reader reads (one line per row).
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(view)->textInterface();
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), QStringLiteral("nee\ndle"));
    EXPECT_EQ(selectionEvents.value(selectionEvents.size() - 1, -1), start);

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("s"));
    EXPECT_TRUE(bar()->noMatchLabel()->isVisible());
    EXPECT_EQ(bar()->noMatchLabel()->text(), QStringLiteral("Sin coincidencias"));
    EXPECT_EQ(announced, QStringList{QStringLiteral("Sin coincidencias")});
    // Return looks again, and says so again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(announced.size(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_FALSE(bar()->noMatchLabel()->isVisible());
    EXPECT_TRUE(typed.isEmpty());
    TerminalAccessible::setListener({});
}

TEST(TerminalFindTest, TextRunningOnOverAWrapIsFoundAsItIsCopied)
{
    // A wide character that does not fit at the end of a row wraps and leaves that cell empty:
    // the text runs on without a gap there, in a search as in a copy.
    TerminalScreen screen(4, 10);
    screen.write("123456789\xe6\x97\xa5needle\r\n");
    ASSERT_TRUE(screen.wrapsToNext(0));
    EXPECT_EQ(screen.text(0, 0, 1, 10), QStringLiteral("123456789\u65E5needle"));
    const std::optional<TerminalFindBar::Match> match =
        TerminalFindBar::search(screen, QStringLiteral("9\u65E5n"), std::nullopt, std::nullopt, true);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(std::tuple(match->line, match->fromColumn, match->toLine, match->toColumn), std::tuple(0, 8, 1, 3));
    // A space the program wrote in the last cell stays.
    screen.write("123456789 \xe6\x97\xa5x\r\n");
    EXPECT_TRUE(TerminalFindBar::search(screen, QStringLiteral("9 \u65E5"), std::nullopt, std::nullopt, true));
}

TEST(TerminalFindTest, AMatchClearedWithTheScrollBackLeavesTheNextSearchWholeOnTheScreen)
{
    // The current match is in the scroll-back when the program clears it (ncurses' clear): the
    // next search, either way, looks at all that is left.
    for (const bool backwards : {false, true}) {
        TerminalView view;
        view.screen().write("needle old\r\n");
        for (int i = 0; i < 40; ++i)
            view.screen().write("hay\r\n");
        ASSERT_TRUE(view.find(QStringLiteral("needle")));
        ASSERT_EQ(view.selectedText(), QStringLiteral("needle"));
        view.screen().write("\x1b[H\x1b[2J\x1b[3Jneedle new");
        EXPECT_EQ(view.selectedText(), QString());
        ASSERT_TRUE(view.find(QStringLiteral("needle"), backwards)) << backwards;
        int line = -1, column = -1, endLine = -1, endColumn = -1;
        ASSERT_TRUE(view.selectionBounds(line, column, endLine, endColumn));
        EXPECT_EQ(std::tuple(line, column, endColumn), std::tuple(0, 0, 6));
    }
}

} // namespace
