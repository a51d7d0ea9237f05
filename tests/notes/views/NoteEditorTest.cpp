#include "NotesViewFixture.h"

#include "BlockedFolder.h"
#include "ui/BaseStyle.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

const QDateTime jan2 = QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC);

void typeAtEnd(QPlainTextEdit *editor, const QString &text)
{
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, text);
}

} // namespace

TEST_F(NotesViewFixture, ABurstOfTypingInBothFieldsSavesOnceAfterTheLastKeystroke)
{
    openNotebook();
    auto view = makeView();
    NoteEditor *editor = view->editor();
    QSignalSpy changes(store.get(), &NotesStore::dataChanged);

    typeAtEnd(editor->contentEditor(), "xyz");
    editor->titleField()->end(false);
    QTest::keyClicks(editor->titleField(), "!");
    EXPECT_TRUE(editor->hasPendingSave());
    EXPECT_EQ(changes.count(), 0); // nothing before the delay
    EXPECT_EQ(note("uno", "a")->content, "aa");

    ASSERT_TRUE(waitUntil([&] { return changes.count() > 0; }));
    EXPECT_FALSE(editor->hasPendingSave());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(note("uno", "a")->title, "A!");
    EXPECT_EQ(note("uno", "a")->content, "aaxyz");
    EXPECT_GT(note("uno", "a")->modified, jan2);
    EXPECT_EQ(view->editor(), editor); // the same editor stays, its meta line follows the store
    EXPECT_EQ(editor->modifiedLabel()->text(), NoteEditor::modifiedText(note("uno", "a")->modified, QLocale()));
    EXPECT_EQ(editor->folderLabel()->text(), "Uno");
}

TEST_F(NotesViewFixture, ATitleChangeAloneAlsoWritesTheContentAndAnErasedTitleStaysEmpty)
{
    openNotebook();
    auto view = makeView();
    NoteEditor *editor = view->editor();
    EXPECT_EQ(editor->titleField()->placeholderText(), "Título");
    editor->titleField()->selectAll();
    QTest::keyClick(editor->titleField(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return note("uno", "a")->title.isEmpty(); }));
    EXPECT_EQ(note("uno", "a")->content, "aa");
    EXPECT_EQ(view->noteTitle("a"), "Sin título");
}

TEST_F(NotesViewFixture, SwitchingAwayRightAfterTypingSavesIntoTheEditedNote)
{
    openNotebook();
    auto view = makeView();
    typeAtEnd(view->editor()->contentEditor(), "1");
    store->selectNote(QStringLiteral("b"));
    // At once, not after the delay.
    EXPECT_EQ(note("uno", "a")->content, "aa1");
    EXPECT_EQ(note("uno", "b")->content, "bb");
    EXPECT_EQ(view->editor()->noteId(), "b");

    // Opened again straight away, the note shows what was typed.
    typeAtEnd(view->editor()->contentEditor(), "2");
    store->selectNote(QStringLiteral("a"));
    EXPECT_EQ(view->editor()->contentEditor()->toPlainText(), "aa1");
    EXPECT_EQ(note("uno", "b")->content, "bb2");
}

TEST_F(NotesViewFixture, ANoteDeletedWhileItsSaveWaitsStaysDeleted)
{
    openNotebook();
    auto view = makeView();
    typeAtEnd(view->editor()->contentEditor(), "lost");
    store->deleteNote(QStringLiteral("a"), QStringLiteral("uno"));
    // The delayed save has run or been dropped: no later one can bring the note back.
    ASSERT_TRUE(waitUntil([&] { return !view->editor()->hasPendingSave(); }));
    ASSERT_TRUE(finishPendingWork());
    EXPECT_FALSE(note("uno", "a"));
    EXPECT_EQ(store->data().folders[1].notes.size(), 1);
    EXPECT_EQ(view->editor()->noteId(), "b");
    EXPECT_EQ(view->editor()->contentEditor()->toPlainText(), "bb");
}

TEST_F(NotesViewFixture, AWaitingEditIsSavedWhenTheTabCloses)
{
    openNotebook();
    auto view = makeView();
    typeAtEnd(view->editor()->contentEditor(), "!");
    view.reset();
    EXPECT_EQ(note("uno", "a")->content, "aa!");
    EXPECT_EQ(NotesStore().data().folders[1].notes[0].content, "aa!"); // on disk
}

TEST_F(NotesViewFixture, AWaitingEditIsSavedWhenTheProgramQuits)
{
    openNotebook();
    auto view = makeView();
    typeAtEnd(view->editor()->contentEditor(), "?");
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(note("uno", "a")->content, "aa?");
    EXPECT_FALSE(view->editor()->hasPendingSave());
}

TEST_F(NotesViewFixture, OpeningAndClosingNotesNeverChangesTheirTime)
{
    openNotebook();
    auto view = makeView();
    store->selectNote(QStringLiteral("b"));
    store->selectFolder(QStringLiteral("dos"));
    store->selectFolder(QStringLiteral("uno"));
    view.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(note("uno", "a")->modified, jan2);
    EXPECT_EQ(note("uno", "b")->modified, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(NoteEditorText, ModifiedLineUsesAbbreviatedDateAndShortTime)
{
    const QDateTime when = QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime);
    const QString text = NoteEditor::modifiedText(when, QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_TRUE(text.startsWith("Modificada: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("mar")) << text.toStdString();
    EXPECT_FALSE(text.contains("marzo")) << text.toStdString();
    EXPECT_FALSE(text.contains("martes")) << text.toStdString();
    EXPECT_TRUE(text.contains("2024") && text.contains("14:07")) << text.toStdString();
}

TEST_F(NotesViewFixture, EditorsInBothWindowsNeverWriteAnOlderTextBack)
{
    openNotebook();
    auto main = makeView(ResizableSplit::Axis::horizontal);
    auto panel = makeView(ResizableSplit::Axis::vertical);
    QSignalSpy changes(store.get(), &NotesStore::dataChanged);

    // The panel's idle editor takes up what the main window saved...
    typeAtEnd(main->editor()->contentEditor(), "1");
    ASSERT_TRUE(waitUntil([&] { return changes.count() > 0; }));
    EXPECT_EQ(panel->editor()->contentEditor()->toPlainText(), "aa1");
    EXPECT_FALSE(panel->editor()->hasPendingSave()); // taking it up is no edit
    // ...so typing there keeps it.
    typeAtEnd(panel->editor()->contentEditor(), "2");
    panel->editor()->flushPendingSave();
    EXPECT_EQ(note("uno", "a")->content, "aa12");
    EXPECT_EQ(main->editor()->contentEditor()->toPlainText(), "aa12");

    // An editor with typing of its own keeps it until it has saved.
    typeAtEnd(main->editor()->contentEditor(), "3");
    store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), QStringLiteral("elsewhere"));
    EXPECT_EQ(main->editor()->contentEditor()->toPlainText(), "aa123");

    // A view opened while the other window's save waits starts from the typed text.
    auto another = makeView(ResizableSplit::Axis::vertical);
    EXPECT_EQ(another->editor()->contentEditor()->toPlainText(), "aa123");
    EXPECT_EQ(note("uno", "a")->content, "aa123");
}

// Typing while the data folder cannot be written: the view says so in the destructive colour,
// the text stays, and the first change once the folder is writable again saves all of it.
TEST_F(NotesViewFixture, AnUnwritableDataFolderIsShownAndTheNextChangeSavesEverything)
{
    openNotebook();
    auto view = makeView();
    NoteEditor *editor = view->editor();
    auto *failure = view->findChild<QLabel *>(QStringLiteral("saveFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_FALSE(failure->isVisible());

    auto blocked = std::make_unique<BlockedFolder>(home.dataFolder());
    typeAtEnd(editor->contentEditor(), " lost?");
    ASSERT_TRUE(waitUntil([&] { return failure->isVisible(); }));
    EXPECT_EQ(failure->text(), "No se pudo guardar notes.json: Not a directory");
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);
    EXPECT_EQ(failure->palette().color(QPalette::WindowText), BaseStyle::destructive());
    EXPECT_EQ(editor->contentEditor()->toPlainText(), "aa lost?");
    EXPECT_EQ(note("uno", "a")->content, "aa lost?");

    blocked.reset();
    typeAtEnd(editor->contentEditor(), " no");
    ASSERT_TRUE(waitUntil([&] { return !failure->isVisible(); }));
    EXPECT_TRUE(store->saveFailure().isEmpty());
    store.reset();
    view.reset();
    NotesStore reopened;
    ASSERT_TRUE(reopened.selectedNote().has_value());
    EXPECT_EQ(reopened.selectedNote()->content, "aa lost? no");
}
