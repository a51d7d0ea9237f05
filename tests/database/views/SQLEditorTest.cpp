/*
 * Tests the SQL editing pieces. SQLHighlighter::resolve gives a role and italic flag for each
 * character, and the editor recolours live as the text and schema change. SQLCompletion ranks
 * candidates and finds the word before the caret. The editor's keys drive the completion popup and
 * Ctrl+Return, and SQLFindBar searches as the user types. render() turns styles into one letter
 * per UTF-16 unit so expected highlighting can be written as a string. formatAt() reads the format
 * the highlighter actually applied at a document position.
 */
#include "database/views/CompletionPopup.h"
#include "database/views/SQLCompletion.h"
#include "database/views/SQLEditor.h"
#include "database/views/SQLFindBar.h"
#include "database/views/SQLHighlighter.h"

#include "TempHome.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One letter per UTF-16 unit: the role's letter, upper case where the comment font is italic.
QString render(const QList<SQLHighlighter::CharStyle> &styles)
{
    // The role's underlying value, cast to char, gives its letter. An italic letter is
    // upper-cased, and the plain '.' becomes '_' because '.' has no upper case.
    QString out;
    for (const auto &s : styles) {
        const QChar c = QChar::fromLatin1(char(s.role));
        out += s.italic ? (c == u'.' ? QChar(u'_') : c.toUpper()) : c;
    }
    return out;
}

// Finds the block holding the position and turns the position into an offset inside that block. It
// returns the first layout format range covering that offset. With no range it returns a default
// format, whose colour matches no role and which is not italic.
QTextCharFormat formatAt(const QTextDocument &doc, int position)
{
    const QTextBlock block = doc.findBlock(position);
    for (const QTextLayout::FormatRange &r : block.layout()->formats()) {
        const int at = position - block.position();
        if (at >= r.start && at < r.start + r.length)
            return r.format;
    }
    return {};
}

} // namespace

// Each expected string has one letter per character of the text. In the first case, "select" is
// keyword letters, "id" column letters and "users" table letters.
TEST(SQLHighlighter, PassesOverlapWithTheLaterPassWinning)
{
    struct Case {
        const char *text;
        const char *styles;
    };
    const Case cases[] = {
        {"select id from users", "kkkkkk.ll.kkkk.ttttt"},
        // Keywords inside comments and literals are coloured again; a comment keeps its italics.
        {"-- select 1", "CCCKKKKKKCN"},
        {"'a select 7'", "ssskkkkkksns"},
        {"'it''s'", "sssssss"},
        // An unterminated literal is no literal.
        {"'select", ".kkkkkk"},
        // Two hyphens inside a literal start a comment; the literal recolours its characters,
        // which keep the italic comment font.
        {"'a--b' x", "ssSSSSCC"},
        // Only single-word keywords: the words of "ORDER BY" stay plain.
        {"order by x", ".........."},
        {"Join NOT null", "kkkk.kkk.kkkk"},
        // Keyword beats table, table beats column.
        {"table email", "kkkkk.ttttt"},
        // A word with a letter outside ASCII is one word, and not an identifier.
        {"sélect", "......"},
        {"1.5 x2 2x", "nnn......"},
        {"", ""},
    };
    // "email" is both a table and a column, to show that table wins. "table" is also a keyword, to
    // show that keyword wins over table.
    const QSet<QString> tables{QStringLiteral("users"), QStringLiteral("table"), QStringLiteral("email")};
    const QSet<QString> columns{QStringLiteral("email"), QStringLiteral("id")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(SQLHighlighter::resolve(QString::fromUtf8(c.text), tables, columns)), QString::fromUtf8(c.styles));
    }
}

TEST(SQLHighlighter, EditorColoursLiteralsAcrossLinesAndFollowsTheSchema)
{
    SQLEditor editor;
    editor.setSchema({QStringLiteral("Users")}, {});
    editor.setPlainText(QStringLiteral("select 'a\nb' -- x\nfrom users"));
    QTextDocument &doc = *editor.document();
    const int b = int(editor.toPlainText().indexOf(u'b'));
    const int dash = int(editor.toPlainText().indexOf(QStringLiteral("--")));
    const int users = int(editor.toPlainText().lastIndexOf(QStringLiteral("users")));
    ASSERT_TRUE(waitUntil([&] { return formatAt(doc, b).foreground().color() == SQLHighlighter::color(SQLHighlighter::Role::string); }));
    EXPECT_TRUE(formatAt(doc, dash).fontItalic());
    EXPECT_FALSE(formatAt(doc, b).fontItalic());
    EXPECT_EQ(formatAt(doc, users).foreground().color(), SQLHighlighter::color(SQLHighlighter::Role::table));

    // Closing the literal on the first line changes how the second line reads.
    QTextCursor c(&doc);
    c.setPosition(9); // just after 'a
    c.insertText(QStringLiteral("'"));
    ASSERT_TRUE(waitUntil([&] { return formatAt(doc, b + 1).foreground().color() != SQLHighlighter::color(SQLHighlighter::Role::string); }));

    // Clearing the schema must take the table colour off "users" at once; users + 1 is a position
    // inside the word.
    editor.setSchema({}, {});
    EXPECT_FALSE(formatAt(doc, users + 1).foreground().color() == SQLHighlighter::color(SQLHighlighter::Role::table));
}

TEST(SQLCompletion, OrdersExactThenShortestPrefixThenContains)
{
    // Matching ignores case. Prefix matches come shortest first (SET, then SELECT), and words that
    // only contain "se" follow in the order listed.
    EXPECT_EQ(SQLCompletion::completionsForPrefix(QStringLiteral("se"), {}, {QStringLiteral("last_search")}),
              QStringList({"SET", "SELECT", "last_search", "OFFSET", "INSERT", "CASE", "ELSE", "FALSE"}));
    // An exact match leads the list.
    EXPECT_EQ(SQLCompletion::completionsForPrefix(QStringLiteral("select"), {}, {}).value(0), QStringLiteral("SELECT"));
    // Case and surrounding blanks collapse to the first spelling met; blank names never show.
    EXPECT_EQ(SQLCompletion::completionsForPrefix(QStringLiteral("US"), {QStringLiteral("Users"), QStringLiteral(" users\t")},
                                                  {QStringLiteral("USERS"), QStringLiteral(" \t ")}),
              QStringList({"Users"}));
    // An empty prefix offers nothing, even with schema names present.
    EXPECT_TRUE(SQLCompletion::completionsForPrefix(QString(), {QStringLiteral("a")}, {}).isEmpty());
    QStringList many;
    for (int i = 0; i < 100; ++i)
        many << QStringLiteral("t%1").arg(i);
    const QStringList capped = SQLCompletion::completionsForPrefix(QStringLiteral("t"), many, {});
    // All 100 names start with "t", but the list is cut to 61 entries, and t0 comes first.
    EXPECT_EQ(capped.size(), 61);
    EXPECT_EQ(capped.first(), QStringLiteral("t0"));
}

// The result is the [start, end) range of the word that ends at the caret. In "a.b_c" the dot
// splits words but the underscore does not, giving (2, 5). Only text before the caret counts, so
// "selxyz" at 3 gives (0, 3). A caret past the end gives an empty range at the caret, and -1 gives
// no range.
TEST(SQLCompletion, WordBeforeCaret)
{
    using R = std::optional<std::pair<int, int>>;
    struct Case {
        const char *text;
        int caret;
        R expected;
    };
    const Case cases[] = {
        {"sel", 3, R({0, 3})},   {"a.b_c", 5, R({2, 5})}, {"x ", 2, R({2, 2})},
        {"abc", 0, R({0, 0})},   {"abc", 5, R({5, 5})},   {"abc", -1, std::nullopt},
        {"año9", 4, R({0, 4})},  {"selxyz", 3, R({0, 3})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SQLCompletion::wordRangeBeforeCaret(QString::fromUtf8(c.text), c.caret), c.expected);
    }
}

TEST(SQLEditor, KeysDriveCompletionAndCommandReturn)
{
    SQLEditor editor;
    editor.resize(400, 200);
    editor.show();
    std::vector<std::optional<QString>> runs;
    editor.onCommandReturn = [&](std::optional<QString> s) { runs.push_back(s); };

    // A single typed letter does not open the popup. Escape with the popup closed asks for it
    // explicitly. Up from row 0 wraps to the last match, and Down wraps back to row 0.
    QTest::keyClicks(&editor, QStringLiteral("s"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor.completionPopup()->isVisible()) << "one letter opens nothing";
    QTest::keyClick(&editor, Qt::Key_Escape);
    ASSERT_TRUE(editor.completionPopup()->isVisible()) << "Escape asks for the letter";
    EXPECT_EQ(editor.completionPopup()->list()->currentRow(), 0);
    QTest::keyClick(&editor, Qt::Key_Up);
    EXPECT_EQ(editor.completionPopup()->list()->currentRow(), int(editor.completionPopup()->matches().size()) - 1);
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(editor.completionPopup()->list()->currentRow(), 0);
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.completionPopup()->isVisible());

    // Accepting replaces only the word before the caret.
    editor.setPlainText(QStringLiteral("selxyz"));
    QTextCursor c = editor.textCursor();
    // Moving the caret into "selxyz" at 3 opens the popup by itself once events run. Accepting
    // replaces only "sel" and keeps "xyz".
    c.setPosition(3);
    editor.setTextCursor(c);
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor.completionPopup()->isVisible());
    EXPECT_EQ(editor.completionPopup()->selectedCompletion(), QStringLiteral("SELECT"));
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("SELECTxyz"));

    // Ctrl+Return hands over the selection, or nothing, and never breaks the line.
    editor.setPlainText(QStringLiteral("select 1;\nselect 2"));
    editor.selectAll();
    // With everything selected, Ctrl+Return hands over the selected text. With a bare caret it
    // hands over nullopt. After the three presses, the last from the keypad, two runs are
    // recorded.
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
    c = editor.textCursor();
    c.setPosition(2);
    editor.setTextCursor(c);
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], QStringLiteral("select 1;\nselect 2"));
    EXPECT_EQ(runs[1], std::nullopt);
    // No line break may have been typed at position 2.
    EXPECT_FALSE(editor.toPlainText().startsWith(QStringLiteral("se\n")));

    // Moves the focus in and out with no checks; the calls only have to return.
    editor.clearFocus();
    editor.setFocus();
    editor.clearFocus();
}

TEST(SQLEditor, FindBarFindsAsTypedAndWrapsBothWays)
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *editor = new SQLEditor(&host);
    auto *bar = new SQLFindBar(editor, &host);
    layout->addWidget(bar);
    layout->addWidget(editor);
    editor->setPlainText(QStringLiteral("select 1;\nSELECT 2;\nselect 3"));
    host.resize(400, 300);
    host.show();
    // The Ctrl+F shortcut fires only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host)); // shortcuts need the active window
    editor->setFocus();
    EXPECT_FALSE(bar->isVisible());
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->field()->hasFocus());

    // Returns -1 when nothing is selected, so "no selection" differs from a match at 0.
    auto selectionStart = [&] { return editor->textCursor().hasSelection() ? editor->textCursor().selectionStart() : -1; };
    QTest::keyClicks(bar->field(), QStringLiteral("select"));
    EXPECT_EQ(selectionStart(), 0);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(selectionStart(), 10) << "case does not matter";
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(selectionStart(), 20);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(selectionStart(), 0) << "wraps to the start";
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(selectionStart(), 20) << "and backwards to the end";
    // The field now holds "selectzz", which matches nothing, so the last selection stays.
    QTest::keyClicks(bar->field(), QStringLiteral("zz"));
    EXPECT_EQ(selectionStart(), 20) << "no match leaves the selection";
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("select 1;\nSELECT 2;\nselect 3"));

    // Escape hides the bar and gives the focus back to the editor.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(editor->hasFocus());
}
