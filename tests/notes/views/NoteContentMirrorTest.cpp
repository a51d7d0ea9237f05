#include "notes/views/NoteContentMirror.h"
#include "notes/views/NoteTextEdit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An editor showing `text`, its mirror following it.
struct MirroredEditor {
    QPlainTextEdit editor;
    NoteContentMirror mirror{editor.document()};

    explicit MirroredEditor(const QString &text)
    {
        editor.setPlainText(text);
        mirror.reset(text);
    }
};

} // namespace

// Every break deleted one key at a time comes back as it was when the deletions are undone, however
// many there were.
TEST(NoteContentMirrorTest, UndoingAnyNumberOfDeletedBreaksBringsBackEachAsItWas)
{
    QString loaded;
    for (int line = 0; line < 150; ++line)
        loaded += line % 3 == 2 ? QStringLiteral("l\r") : QStringLiteral("l\r\n");
    MirroredEditor m(loaded);
    m.editor.moveCursor(QTextCursor::End);
    while (!m.editor.document()->isEmpty())
        QTest::keyClick(&m.editor, Qt::Key_Backspace);
    ASSERT_EQ(m.mirror.text(), QString());

    while (m.editor.document()->isUndoAvailable())
        m.editor.undo();
    EXPECT_EQ(m.mirror.text(), loaded);
}
// A break typed where one was deleted is a new one, "\n"; undoing both brings back the one the
// note had, and redoing both gives the new one again.
TEST(NoteContentMirrorTest, ABreakTypedWhereOneWasDeletedUndoesToTheOldOne)
{
    const QString loaded = QStringLiteral("a\r\nb");
    MirroredEditor m(loaded);
    QTextCursor cursor = m.editor.textCursor();
    cursor.setPosition(1);
    m.editor.setTextCursor(cursor);
    QTest::keyClick(&m.editor, Qt::Key_Delete);
    QTest::keyClick(&m.editor, Qt::Key_Return);
    ASSERT_EQ(m.mirror.text(), QStringLiteral("a\nb"));
    m.editor.undo();
    m.editor.undo();
    EXPECT_EQ(m.mirror.text(), loaded);
    m.editor.redo();
    m.editor.redo();
    EXPECT_EQ(m.mirror.text(), QStringLiteral("a\nb"));
}

// A stretch moved within the note (as a drop that moves text does it: one step that removes it and
// puts it elsewhere) leaves the breaks it passes over as they were, and keeps its own.
TEST(NoteContentMirrorTest, TextMovedOverBreaksLeavesThemAsTheyWere)
{
    const struct {
        const char *name;
        int from, to; // the stretch moved, in the document
        int dropAt; // where it goes, in the document before the move
        QString loaded;
        QString moved;
    } cases[] = {
        {"a word moved forward over a CR LF", 0, 2, 8, QStringLiteral("ab cd\r\nef"), QStringLiteral(" cd\r\nefab")},
        {"a word moved back over a lone CR", 5, 7, 0, QStringLiteral("ab\rcdef"), QStringLiteral("efab\rcd")},
        {"lines moved with their breaks", 0, 4, 7, QStringLiteral("a\r\nb\rcd\ne"), QStringLiteral("cd\na\r\nb\re")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MirroredEditor m(c.loaded);
        QTextCursor source(m.editor.document());
        source.setPosition(c.from);
        source.setPosition(c.to, QTextCursor::KeepAnchor);
        const QString text = source.selection().toRawText();
        QTextCursor drop(m.editor.document());
        drop.setPosition(c.dropAt);
        drop.beginEditBlock();
        source.removeSelectedText();
        drop.insertText(text);
        drop.endEditBlock();
        EXPECT_EQ(m.mirror.text(), c.moved);
        m.editor.undo();
        EXPECT_EQ(m.mirror.text(), c.loaded);
    }
}

// Random edits of every kind the editor makes (typing, text put in with its own breaks, deletions,
// moves, undo and redo): the mirror always stands for what the document shows, undoing them all
// gives back the note as loaded, and redoing them all the text they made.
TEST(NoteContentMirrorTest, StaysInStepWithTheDocumentThroughRandomEdits)
{
    const QStringList pieces{"a", "bc", "\n", "\r", "\r\n", "\u2028", "\u2029", "\u00A0", "😀"};
    for (quint32 seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        const auto randomText = [&](int maxPieces) {
            QString text;
            for (int i = int(random.bounded(maxPieces + 1)); i > 0; --i)
                text += pieces.at(int(random.bounded(int(pieces.size()))));
            return text;
        };
        const QString loaded = randomText(30);
        MirroredEditor m(loaded);
        QTextDocument *document = m.editor.document();
        const auto randomSpan = [&](QTextCursor &cursor) {
            const int size = document->characterCount() - 1;
            const int from = int(random.bounded(size + 1));
            cursor.setPosition(from);
            cursor.setPosition(from + int(random.bounded(std::min(size - from, 6) + 1)), QTextCursor::KeepAnchor);
        };
        for (int step = 0; step < 150; ++step) {
            QTextCursor cursor(document);
            randomSpan(cursor);
            switch (random.bounded(6)) {
            case 0:
                cursor.insertText(randomText(3));
                break;
            case 1:
                m.mirror.insert(cursor, randomText(3));
                break;
            case 2:
                cursor.removeSelectedText();
                break;
            case 3: { // a drop that moves the selection
                const QString moved = cursor.selection().toRawText();
                QTextCursor drop(document);
                drop.setPosition(int(random.bounded(document->characterCount())));
                if (drop.position() > cursor.selectionStart() && drop.position() < cursor.selectionEnd())
                    break;
                drop.beginEditBlock();
                cursor.removeSelectedText();
                drop.insertText(moved);
                drop.endEditBlock();
                break;
            }
            case 4:
                document->undo();
                break;
            default:
                document->redo();
                break;
            }
            ASSERT_EQ(NoteContentMirror::documentForm(m.mirror.text()), document->toRawText()) << step;
        }
        while (document->isRedoAvailable())
            document->redo();
        while (document->isRedoAvailable())
            document->redo();
        const QString edited = m.mirror.text();
        while (document->isUndoAvailable())
            document->undo();
        EXPECT_EQ(m.mirror.text(), loaded);
        while (document->isRedoAvailable())
            document->redo();
        EXPECT_EQ(m.mirror.text(), edited);
    }
}

// Random edits through the editor's own paths (keys, an input method's preedit and commit,
// pastes of another note's text and of plain text, copy and paste, undo and redo): at every
// step the text to be saved stands for what the editor shows, a note opened afresh on it shows
// the same, and saving that note again without edits writes the very same characters.
TEST(NoteContentMirrorTest, WhatIsSavedReadsBackAsShownThroughTheEditorsOwnEdits)
{
    const QStringList pieces{"a", "\n", "\r", "\r\n", "\r\r", "\n\r", "\u2028", "\u00A0", "😀"};
    for (quint32 seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        const auto randomText = [&](int maxPieces) {
            QString text;
            for (int i = int(random.bounded(maxPieces + 1)); i > 0; --i)
                text += pieces.at(int(random.bounded(int(pieces.size()))));
            return text;
        };
        NoteTextEdit editor;
        NoteTextEdit other; // another note's editor, copied from
        editor.showNoteText(randomText(12));
        other.showNoteText(randomText(12));
        const auto selectSome = [&](QPlainTextEdit &in) {
            QTextCursor cursor = in.textCursor();
            const int size = in.document()->characterCount() - 1;
            const int from = int(random.bounded(size + 1));
            cursor.setPosition(from);
            cursor.setPosition(from + int(random.bounded(std::min(size - from, 6) + 1)), QTextCursor::KeepAnchor);
            in.setTextCursor(cursor);
        };
        for (int step = 0; step < 80; ++step) {
            switch (random.bounded(9)) {
            case 0:
                selectSome(editor);
                break;
            case 1: {
                static const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left, Qt::Key_Right};
                QTest::keyClick(&editor, keys[random.bounded(5)], random.bounded(3) ? Qt::NoModifier : Qt::ShiftModifier);
                break;
            }
            case 2: {
                QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                random.bounded(2) ? QStringLiteral("x") : QStringLiteral("😀"));
                QApplication::sendEvent(&editor, &typed);
                break;
            }
            case 3: {
                QInputMethodEvent preedit(QStringLiteral("ka"), {});
                QApplication::sendEvent(&editor, &preedit);
                QInputMethodEvent commit;
                commit.setCommitString(random.bounded(2) ? QStringLiteral("か") : randomText(2));
                QApplication::sendEvent(&editor, &commit);
                break;
            }
            case 4: {
                selectSome(other);
                const std::unique_ptr<QMimeData> data(other.createMimeDataFromSelection());
                editor.insertFromMimeData(data.get());
                break;
            }
            case 5: {
                QMimeData data;
                data.setText(randomText(3));
                editor.insertFromMimeData(&data);
                break;
            }
            case 6: {
                const std::unique_ptr<QMimeData> data(editor.createMimeDataFromSelection());
                selectSome(editor);
                editor.insertFromMimeData(data.get());
                break;
            }
            case 7:
                editor.undo();
                break;
            default:
                editor.redo();
                break;
            }
            const QString saved = editor.mirror()->text();
            ASSERT_EQ(NoteContentMirror::documentForm(saved), editor.document()->toRawText()) << step;
            NoteTextEdit reopened;
            reopened.showNoteText(saved);
            ASSERT_EQ(reopened.document()->toRawText(), editor.document()->toRawText()) << step;
            ASSERT_EQ(reopened.mirror()->text(), saved) << step;
        }
    }
}
