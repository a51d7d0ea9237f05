#include "NotesViewFixture.h"

#include "notes/views/NoteTextEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Selects document positions [from, to) of `editor`.
void select(QPlainTextEdit *editor, int from, int to)
{
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

void moveTo(QPlainTextEdit *editor, int position)
{
    select(editor, position, position);
}

// What `text` shows when a note holding it is opened afresh.
QString shownAfresh(const QString &text)
{
    QPlainTextEdit fresh;
    fresh.setPlainText(text);
    return fresh.toPlainText();
}

} // namespace

class NoteClipboardTest : public NotesViewFixture {
protected:
    std::unique_ptr<NotesView> view;

    // Note a holding `loaded` as a start reads it, open in a view.
    QPlainTextEdit *open(const QString &loaded)
    {
        openNotebook();
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), loaded);
        store = std::make_unique<NotesStore>();
        view = makeView();
        return view->editor()->contentEditor();
    }
    QString saved()
    {
        view->editor()->flushPendingSave();
        return note("uno", "a")->content;
    }
};

// Copy, cut and paste within a note keep every character the selection holds, and the clipboard
// gives other programs those characters.
TEST_F(NoteClipboardTest, CopyCutAndPasteKeepTheNotesOwnCharacters)
{
    const struct {
        const char *name;
        QString loaded;
        int from, to; // the selection, in the editor's positions (a break is one)
        QString selected; // what it holds
    } cases[] = {
        {"a no-break space", QStringLiteral(u"100\u00A0€"), 0, 5, QStringLiteral(u"100\u00A0€")},
        {"a line separator", QStringLiteral(u"a\u2028b c"), 0, 3, QStringLiteral(u"a\u2028b")},
        {"a paragraph separator", QStringLiteral(u"a\u2029b"), 0, 3, QStringLiteral(u"a\u2029b")},
        {"CR LF, lone CR and LF", QStringLiteral("x\r\ny\rz\nw"), 1, 6, QStringLiteral("\r\ny\rz\n")},
        {"a lone CR at the end", QStringLiteral("q\rr"), 0, 2, QStringLiteral("q\r")},
    };
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit *editor = open(c.loaded);

        select(editor, c.from, c.to);
        QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), c.selected);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(saved(), c.loaded + c.selected);

        // Cut from the note as loaded, and pasted back where it was.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        select(editor, c.from, c.to);
        QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), c.selected);
        QString rest = c.loaded;
        rest.remove(c.loaded.indexOf(c.selected), c.selected.size());
        EXPECT_EQ(saved(), rest);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(saved(), c.loaded);
    }
}

// A drag within the note gives out the note's own characters and drops them as they were, moved
// (the text it passes over keeping its breaks too) or copied; undoing the drop gives the note back.
TEST_F(NoteClipboardTest, ADragWithinTheNoteKeepsItsCharacters)
{
    const struct {
        const char *name;
        QString loaded;
        int from, to, dropAt; // in the editor's positions, before the drop
        bool move;
        QString dragged, dropped;
    } cases[] = {
        {"a line separator moved to the front", QStringLiteral(u"xy a\u2028b"), 3, 6, 0, true,
         QStringLiteral(u"a\u2028b"), QStringLiteral(u"a\u2028bxy ")},
        {"CR LF and a lone CR moved over a LF", QStringLiteral("p\r\nq\rr\ns"), 0, 4, 6, true,
         QStringLiteral("p\r\nq\r"), QStringLiteral("r\np\r\nq\rs")},
        {"a no-break space copied", QStringLiteral(u"100\u00A0€ "), 0, 5, 6, false, QStringLiteral(u"100\u00A0€"),
         QStringLiteral(u"100\u00A0€ 100\u00A0€")},
        {"a paragraph separator copied between breaks", QStringLiteral(u"a\u2029\r\n\rb"), 1, 2, 3, false,
         QStringLiteral(u"\u2029"), QStringLiteral(u"a\u2029\r\n\u2029\rb")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit *opened = open(c.loaded);
        NoteTextEdit *editor = view->editor()->contentEditor();
        ASSERT_EQ(static_cast<QPlainTextEdit *>(editor), opened);
        select(editor, c.from, c.to);
        const std::unique_ptr<QMimeData> data(editor->createMimeDataFromSelection());
        EXPECT_EQ(data->text(), c.dragged);

        // As the editor drops: one step that takes the text away when it moves and puts it in
        // where the drop lands.
        QTextCursor drop(editor->document());
        drop.setPosition(c.dropAt);
        drop.beginEditBlock();
        if (c.move)
            editor->textCursor().removeSelectedText();
        editor->setTextCursor(drop);
        editor->insertFromMimeData(data.get());
        drop.endEditBlock();
        EXPECT_EQ(saved(), c.dropped);
        editor->undo();
        EXPECT_EQ(saved(), c.loaded);
    }
}

// A text another program put on the clipboard is pasted as before: its characters kept, its line
// breaks those the editor makes.
TEST_F(NoteClipboardTest, APasteFromAnotherProgramKeepsItsCharacters)
{
    QPlainTextEdit *editor = open(QStringLiteral("n"));
    QGuiApplication::clipboard()->setText(QStringLiteral(u"1\u00A0€\u2028x\r\ny"));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(saved(), QStringLiteral(u"n1\u00A0€\u2028x\ny"));
}

// What a note saves opens again as the editor showed it, whichever breaks end up side by side: a
// lone CR followed by another break never reads back as one CR LF.
TEST_F(NoteClipboardTest, BreaksSideBySideReadBackAsTheyWereShown)
{
    const struct {
        const char *name;
        QString loaded;
        int at;
        std::function<void(QPlainTextEdit *)> edit;
        QString saved;
    } cases[] = {
        {"Return after a lone CR at the end", QStringLiteral("abc\r"), 4,
         [](QPlainTextEdit *e) {
             QTest::keyClick(e, Qt::Key_Return);
             QTest::keyClicks(e, "x");
         },
         QStringLiteral("abc\r\r\nx")},
        {"a lone CR and an LF brought together", QStringLiteral("a\rb\nc"), 2,
         [](QPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Delete); }, QStringLiteral("a\r\r\nc")},
        {"Return before a lone CR", QStringLiteral("a\rb"), 1, [](QPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Return); },
         QStringLiteral("a\n\rb")},
        {"a lone CR before a CR LF", QStringLiteral("a\rb\r\nc"), 2,
         [](QPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Delete); }, QStringLiteral("a\r\r\nc")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit *editor = open(c.loaded);
        moveTo(editor, c.at);
        c.edit(editor);
        EXPECT_EQ(saved(), c.saved);
        EXPECT_EQ(shownAfresh(saved()), editor->toPlainText());
    }
}
