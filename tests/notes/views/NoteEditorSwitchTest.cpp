#include "notes/views/NoteEditor.h"

#include "NotesViewFixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

// Choosing another note shows it in the same editor; nothing of the note shown before may
// reach the next one, not even through undo.
TEST_F(NotesViewFixture, AnotherNoteOpensInTheSameEditorWithAHistoryOfItsOwn)
{
    openNotebook();
    auto view = makeView();
    NoteEditor *editor = view->editor();
    ASSERT_TRUE(editor);
    editor->contentEditor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->contentEditor(), "1");
    editor->titleField()->end(false);
    QTest::keyClicks(editor->titleField(), "!");

    store->selectNote(QStringLiteral("b"));
    ASSERT_EQ(view->editor(), editor);
    EXPECT_EQ(editor->noteId(), "b");
    EXPECT_EQ(note("uno", "a")->content, "aa1") << "the waiting save went to the note it was typed in";
    EXPECT_EQ(note("uno", "a")->title, "A!");
    EXPECT_EQ(editor->titleField()->text(), "");
    EXPECT_EQ(editor->contentEditor()->toPlainText(), "bb");
    EXPECT_FALSE(editor->hasPendingSave()) << "opening a note is no edit";
    EXPECT_FALSE(editor->contentEditor()->document()->isUndoAvailable());
    EXPECT_FALSE(editor->titleField()->isUndoAvailable());

    // Undo now has nothing of note a to bring back into b.
    editor->contentEditor()->setFocus();
    QTest::keyClick(editor->contentEditor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->contentEditor()->toPlainText(), "bb");
    EXPECT_FALSE(editor->hasPendingSave());
    EXPECT_EQ(note("uno", "b")->content, "bb");
}
