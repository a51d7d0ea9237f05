#include "notes/views/NoteContentMirror.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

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
