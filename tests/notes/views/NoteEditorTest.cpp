/*
 * Drives note editors in one or more views over a shared NotesStore and checks how text travels
 * between them. Typing becomes a pending save that lands after a delay, or at once when another
 * note is chosen, the view is destroyed, the application quits or flushPendingSave is called. Text
 * reaching the store from elsewhere, through updateNote or another view's save, is taken into an
 * idle editor as one undoable step. That step keeps the cursor, selection, scroll position and the
 * line breaks the note was loaded with. Each test starts from openNotebook and makeView and reads
 * results back through note(folder, id), which is false once a note is gone.
 */
#include "NotesViewFixture.h"

#include "BlockedFolder.h"
#include "ui/BaseStyle.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>

namespace {

// Note a's modified time as the tests expect it before any save. A save must move it later;
// opening, leaving or closing the note must leave it equal.
const QDateTime jan2 = QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC);

void typeAtEnd(QPlainTextEdit *editor, const QString &text)
{
    // keyClicks types at the current cursor, so the cursor goes to the end first; the tests then
    // expect the old text with the typed text appended, e.g. "aa" + "xyz" gives "aaxyz".
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, text);
}

} // namespace

// Content and title typed in quick succession share one debounce: no dataChanged fires until the
// delay passes, then exactly one, carrying both fields and a later modified time.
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

    // The ASSERT stops the test if waitUntil reports that no change ever came, rather than going
    // on to read the old note.
    ASSERT_TRUE(waitUntil([&] { return changes.count() > 0; }));
    EXPECT_FALSE(editor->hasPendingSave());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(note("uno", "a")->title, "A!");
    EXPECT_EQ(note("uno", "a")->content, "aaxyz");
    EXPECT_GT(note("uno", "a")->modified, jan2);
    EXPECT_EQ(view->editor(), editor); // the same editor stays, its meta line follows the store
    // The label is compared with modifiedText built from the stored time and the default locale,
    // so the check holds whatever the clock read when the save ran.
    EXPECT_EQ(editor->modifiedLabel()->text(), NoteEditor::modifiedText(note("uno", "a")->modified, QLocale()));
    EXPECT_EQ(editor->folderLabel()->text(), "Uno");
}

// Emptying the title is an edit like any other: the content is written unchanged alongside it, and
// the stored title stays empty instead of taking the placeholder.
TEST_F(NotesViewFixture, ATitleChangeAloneAlsoWritesTheContentAndAnErasedTitleStaysEmpty)
{
    openNotebook();
    auto view = makeView();
    NoteEditor *editor = view->editor();
    EXPECT_EQ(editor->titleField()->placeholderText(), "Título");
    editor->titleField()->selectAll();
    QTest::keyClick(editor->titleField(), Qt::Key_Backspace);
    // Select-all plus Backspace empties the field. Only the list shows "Sin título"; the store
    // keeps an empty string.
    ASSERT_TRUE(waitUntil([&] { return note("uno", "a")->title.isEmpty(); }));
    EXPECT_EQ(note("uno", "a")->content, "aa");
    EXPECT_EQ(view->noteTitle("a"), "Sin título");
}

TEST_F(NotesViewFixture, SwitchingAwayRightAfterTypingSavesIntoTheEditedNote)
{
    openNotebook();
    auto view = makeView();
    typeAtEnd(view->editor()->contentEditor(), "1");
    // selectNote while a save is pending writes the typed text into note a before b is loaded. The
    // check below runs with no wait, so a save that only ran after the delay would fail it.
    store->selectNote(QStringLiteral("b"));
    // At once, not after the delay.
    EXPECT_EQ(note("uno", "a")->content, "aa1");
    EXPECT_EQ(note("uno", "b")->content, "bb");
    EXPECT_EQ(view->editor()->noteId(), "b");

    // Opened again straight away, the note shows what was typed.
    typeAtEnd(view->editor()->contentEditor(), "2");
    // Switching back flushes b's "2" the same way, and a must show its own saved "aa1", not text
    // left from the editor's last state.
    store->selectNote(QStringLiteral("a"));
    EXPECT_EQ(view->editor()->contentEditor()->toPlainText(), "aa1");
    EXPECT_EQ(note("uno", "b")->content, "bb2");
}

TEST_F(NotesViewFixture, ANoteDeletedWhileItsSaveWaitsStaysDeleted)
{
    openNotebook();
    auto view = makeView();
    typeAtEnd(view->editor()->contentEditor(), "lost");
    // The note whose save is pending is deleted, and the editor moves on to b.
    store->deleteNote(QStringLiteral("a"), QStringLiteral("uno"));
    // The delayed save has run or been dropped: no later one can bring the note back.
    ASSERT_TRUE(waitUntil([&] { return !view->editor()->hasPendingSave(); }));
    // Letting the remaining work run gives any late save the chance to recreate note a; the checks
    // below prove none did.
    ASSERT_TRUE(finishPendingWork());
    EXPECT_FALSE(note("uno", "a"));
    // folders[1] is "uno", which held a and b; only b is left.
    EXPECT_EQ(store->data().folders[1].notes.size(), 1);
    EXPECT_EQ(view->editor()->noteId(), "b");
    EXPECT_EQ(view->editor()->contentEditor()->toPlainText(), "bb");
}

TEST_F(NotesViewFixture, AWaitingEditIsSavedWhenTheTabCloses)
{
    openNotebook();
    auto view = makeView();
    typeAtEnd(view->editor()->contentEditor(), "!");
    // Destroying the view is enough: the check right after it runs with no turn of the event loop.
    view.reset();
    EXPECT_EQ(note("uno", "a")->content, "aa!");
    // A NotesStore built anew loads from the data folder, so this proves the flush also wrote the
    // file and not only the store in memory.
    EXPECT_EQ(NotesStore().data().folders[1].notes[0].content, "aa!"); // on disk
}

TEST_F(NotesViewFixture, AWaitingEditIsSavedWhenTheProgramQuits)
{
    openNotebook();
    auto view = makeView();
    typeAtEnd(view->editor()->contentEditor(), "?");
    // Emits aboutToQuit on the application object without quitting the test process. The call is
    // synchronous, so handlers connected in this thread have run when it returns.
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
    // Lets work queued during the view's teardown run before the times are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(note("uno", "a")->modified, jan2);
    // Note b's time from the opened notebook, equally untouched by being shown and left.
    EXPECT_EQ(note("uno", "b")->modified, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(NoteEditorText, ModifiedLineUsesAbbreviatedDateAndShortTime)
{
    // Local time, so no time-zone conversion moves 14:07 before it is formatted.
    const QDateTime when = QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime);
    const QString text = NoteEditor::modifiedText(when, QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_TRUE(text.startsWith("Modificada: ")) << text.toStdString();
    // "mar" must appear while "marzo" and "martes" must not: the month is abbreviated and no
    // weekday name is shown.
    EXPECT_TRUE(text.contains("mar")) << text.toStdString();
    EXPECT_FALSE(text.contains("marzo")) << text.toStdString();
    EXPECT_FALSE(text.contains("martes")) << text.toStdString();
    EXPECT_TRUE(text.contains("2024") && text.contains("14:07")) << text.toStdString();
}

TEST_F(NotesViewFixture, EditorsInBothWindowsNeverWriteAnOlderTextBack)
{
    openNotebook();
    // Two views on one store, as in the main window and the panel; each has its own editor for the
    // selected note a.
    auto main = makeView(ResizableSplit::Axis::horizontal);
    auto panel = makeView(ResizableSplit::Axis::vertical);
    QSignalSpy changes(store.get(), &NotesStore::dataChanged);

    // The panel's idle editor takes up what the main window saved...
    typeAtEnd(main->editor()->contentEditor(), "1");
    ASSERT_TRUE(waitUntil([&] { return changes.count() > 0; }));
    // The panel had no typing of its own, so main's saved "aa1" replaces its text.
    EXPECT_EQ(panel->editor()->contentEditor()->toPlainText(), "aa1");
    EXPECT_FALSE(panel->editor()->hasPendingSave()); // taking it up is no edit
    // ...so typing there keeps it.
    typeAtEnd(panel->editor()->contentEditor(), "2");
    // flushPendingSave writes at once, and main, idle now, takes up "aa12" in turn.
    panel->editor()->flushPendingSave();
    EXPECT_EQ(note("uno", "a")->content, "aa12");
    EXPECT_EQ(main->editor()->contentEditor()->toPlainText(), "aa12");

    // An editor with typing of its own keeps it until it has saved.
    typeAtEnd(main->editor()->contentEditor(), "3");
    // An outside write arrives while main holds an unsaved "3": the store holds "elsewhere" for
    // now, but main keeps its own typing.
    store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), QStringLiteral("elsewhere"));
    EXPECT_EQ(main->editor()->contentEditor()->toPlainText(), "aa123");

    // A view opened while the other window's save waits starts from the typed text.
    auto another = makeView(ResizableSplit::Axis::vertical);
    // A view made now shows main's unsaved text, and the store already holds "aa123", so main's
    // save has replaced "elsewhere" by the time the new view reads the note.
    EXPECT_EQ(another->editor()->contentEditor()->toPlainText(), "aa123");
    EXPECT_EQ(note("uno", "a")->content, "aa123");
}

TEST_F(NotesViewFixture, AnEditFromTheOtherWindowLeavesTheCursorWhereItWas)
{
    openNotebook();
    auto main = makeView(ResizableSplit::Axis::horizontal);
    auto panel = makeView(ResizableSplit::Axis::vertical);
    QPlainTextEdit *mainEditor = main->editor()->contentEditor();

    // Typed at the end here, then edited at the start in the panel: typing here goes on at the end.
    typeAtEnd(mainEditor, "1");
    // The flush puts "aa1" in the store, so the panel starts from it.
    main->editor()->flushPendingSave();
    QPlainTextEdit *panelEditor = panel->editor()->contentEditor();
    panelEditor->moveCursor(QTextCursor::Start);
    QTest::keyClicks(panelEditor, "0");
    panel->editor()->flushPendingSave();
    ASSERT_EQ(mainEditor->toPlainText(), "0aa1");
    EXPECT_TRUE(mainEditor->document()->isUndoAvailable()); // the history here is kept
    // Main's cursor stayed after its "1" while the panel's "0" went in before it, so the "2" lands
    // at the end: "0aa12".
    QTest::keyClicks(mainEditor, "2");
    main->editor()->flushPendingSave();
    EXPECT_EQ(note("uno", "a")->content, "0aa12");

    // One outside update seen from main's editor: the text before and after it, the selection set
    // beforehand, and the text and selection expected afterwards.
    struct Case {
        const char *name;
        QString before, after;
        int anchor, position;            // the selection here (equal: just the cursor)
        QString shown;                    // the editor's text afterwards
        int anchorAfter, positionAfter;
    };
    // Worked numbers: "zero " (5 characters) inserted before a cursor at 13 moves it to 18. " and"
    // (4 characters) inserted at 3 moves the selection 7..4 over "two" to 11..8. "\r\n" is shown
    // as one break, so "a\r\nb\r\nc" shows as "a\nb\nc" and the cursor stays at 1.
    const Case cases[] = {
        {"inserted before the cursor", "one two three", "zero one two three", 13, 13, "zero one two three", 18, 18},
        {"changed after the cursor", "one two three", "one two 3", 3, 3, "one two 3", 3, 3},
        {"inserted at the cursor", "one two three", "one! two three", 3, 3, "one! two three", 4, 4},
        {"selection kept around its word", "one two three", "one and two three", 7, 4, "one and two three", 11, 8},
        {"removed around the cursor", "one two three", "one three", 6, 6, "one three", 5, 5},
        {"line breaks of another system", "a\nb", "a\r\nb\r\nc", 1, 1, "a\nb\nc", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The text is first set by an outside update, so the selection below is placed in a known
        // text.
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), c.before);
        ASSERT_EQ(mainEditor->toPlainText(), c.before);
        QTextCursor cursor = mainEditor->textCursor();
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        mainEditor->setTextCursor(cursor);
        // The case's edit arrives from outside while main holds that selection.
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), c.after);
        EXPECT_EQ(mainEditor->toPlainText(), c.shown);
        EXPECT_EQ(mainEditor->textCursor().anchor(), c.anchorAfter);
        EXPECT_EQ(mainEditor->textCursor().position(), c.positionAfter);
        EXPECT_FALSE(main->editor()->hasPendingSave()); // taking it up is no edit
    }

    // The place scrolled to stays, wherever the cursor is.
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1").arg(i);
    store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), lines.join(u'\n'));
    mainEditor->moveCursor(QTextCursor::Start);
    QScrollBar *bar = mainEditor->verticalScrollBar();
    // Scrolls to the middle while the cursor stays at the start, so keeping the scroll place
    // cannot come from following the cursor.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    ASSERT_GT(place, 0);
    // One changed line in the middle and one appended line, both from outside.
    lines[150] += QStringLiteral(" changed");
    lines << QStringLiteral("one more");
    store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), lines.join(u'\n'));
    // Lets layout and scrolling settle before the scroll bar is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(mainEditor->toPlainText(), lines.join(u'\n'));
    EXPECT_EQ(bar->value(), place);
    EXPECT_EQ(mainEditor->textCursor().position(), 0);

    // The title keeps its cursor the same way.
    QLineEdit *title = main->editor()->titleField();
    // The cursor sits after the "A"; "Big " (4 characters) goes in before it, so it must end at 5.
    title->setCursorPosition(1);
    store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("Big A"), mainEditor->toPlainText());
    EXPECT_EQ(title->text(), "Big A");
    EXPECT_EQ(title->cursorPosition(), 5);
    EXPECT_FALSE(main->editor()->hasPendingSave());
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

    // While blocked exists, saving notes.json fails, and the expected message carries the system's
    // error text.
    auto blocked = std::make_unique<BlockedFolder>(home.dataFolder());
    typeAtEnd(editor->contentEditor(), " lost?");
    ASSERT_TRUE(waitUntil([&] { return failure->isVisible(); }));
    EXPECT_EQ(failure->text(), "No se pudo guardar notes.json: Not a directory");
    // Plain text, so a file name or error text is never read as markup.
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);
    EXPECT_EQ(failure->palette().color(QPalette::WindowText), BaseStyle::destructive());
    EXPECT_EQ(editor->contentEditor()->toPlainText(), "aa lost?");
    // The store keeps the typed text in memory even though writing the file failed.
    EXPECT_EQ(note("uno", "a")->content, "aa lost?");

    // Destroying blocked makes the folder writable again.
    blocked.reset();
    // This change triggers a new save, which must write " lost?" as well, since the store holds
    // both.
    typeAtEnd(editor->contentEditor(), " no");
    ASSERT_TRUE(waitUntil([&] { return !failure->isVisible(); }));
    EXPECT_TRUE(store->saveFailure().isEmpty());
    // Store and view are destroyed, and a NotesStore built anew reads what reached the disk.
    store.reset();
    view.reset();
    NotesStore reopened;
    ASSERT_TRUE(reopened.selectedNote().has_value());
    EXPECT_EQ(reopened.selectedNote()->content, "aa lost? no");
}

TEST_F(NotesViewFixture, TextsFromTheOtherWindowEndAsIfShownAfreshAndUndoOneAtATime)
{
    openNotebook();
    auto view = makeView();
    QPlainTextEdit *editor = view->editor()->contentEditor();
    QLineEdit *title = view->editor()->titleField();
    // Pieces that a diff by code units could split or misread: surrogate pairs sharing their
    // first half, line breaks of every kind, a combining accent, a no-break space.
    const QStringList pieces{"a", "b", "\n", "\r", "\r\n", "😀", "😁", "\u2028", "e\u0301", "\u00A0", "\t"};
    // A fixed seed, so every run tries the same 400 steps and a failing step number can be run
    // again.
    QRandomGenerator random(7);
    const auto randomText = [&](int maxPieces) {
        QString text;
        // Between 0 and maxPieces pieces, so empty texts occur too.
        for (int i = int(random.bounded(maxPieces + 1)); i > 0; --i)
            text += pieces.at(int(random.bounded(int(pieces.size()))));
        return text;
    };
    QPlainTextEdit fresh;
    QString text = randomText(12);
    store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), text);
    for (int step = 0; step < 400; ++step) {
        // An edit of a stretch somewhere in the text, or at times a text of its own.
        QString next = text;
        if (step % 10 == 9) {
            // Every tenth step replaces the whole text, so edits with no shared start or end are
            // covered.
            next = randomText(12);
        } else {
            // at lies in 0..size, and the removed length in 0..size-at, so the stretch always
            // fits; up to 3 pieces go in its place.
            const int at = int(random.bounded(int(next.size()) + 1));
            next.replace(at, int(random.bounded(int(next.size()) - at + 1)), randomText(3));
        }
        const QString nextTitle = randomText(3);
        const QString shownBefore = editor->toPlainText();
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), nextTitle, next);
        // A plain QPlainTextEdit given the same text shows how each break kind is displayed, so
        // the view's editor is compared with that and not with the raw string.
        fresh.setPlainText(next);
        ASSERT_EQ(editor->toPlainText(), fresh.toPlainText()) << step;
        ASSERT_EQ(title->text(), nextTitle) << step;
        ASSERT_FALSE(view->editor()->hasPendingSave()) << step;
        // Every 25th step, when the text actually changed, one undo must bring back exactly what
        // was shown and one redo the outside text.
        if (step % 25 == 0 && shownBefore != editor->toPlainText()) {
            // The other window's edit is one step of this editor's history.
            editor->undo();
            ASSERT_EQ(editor->toPlainText(), shownBefore) << step;
            editor->redo();
            ASSERT_EQ(editor->toPlainText(), fresh.toPlainText()) << step;
            // Flushing leaves no save pending from the undo and redo, so the next step's
            // hasPendingSave check holds.
            view->editor()->flushPendingSave();
        }
        text = next;
    }
}

TEST_F(NotesViewFixture, WhatWasTypedBeforeTheCursorDoesNotMoveItOnAnEditElsewhere)
{
    openNotebook();
    auto main = makeView();
    QPlainTextEdit *editor = main->editor()->contentEditor();
    // Shift+Return ends a line as Return does; a no-break space is kept as typed.
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString typed;
        QString stored;
    } cases[] = {
        {"line break inside a paragraph", Qt::Key_Return, Qt::ShiftModifier, QString(), QStringLiteral("\nxyaa")},
        {"no-break space", Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00A0"), QStringLiteral("\u00A0xyaa")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from "aa" with the cursor at the start.
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), QStringLiteral("aa"));
        editor->moveCursor(QTextCursor::Start);
        if (c.key != Qt::Key_unknown)
            QTest::keyClick(editor, c.key, c.modifiers);
        else
            QTest::keyClicks(editor, c.typed);
        // The character typed first is followed by "xy", so the stored text is that character then
        // "xyaa".
        QTest::keyClicks(editor, "xy");
        main->editor()->flushPendingSave();
        ASSERT_EQ(note("uno", "a")->content, c.stored);
        // Two Right moves put the cursor at 2, between the x and the y. The outside edit only
        // appends "!", so the cursor must stay at 2 with no selection.
        editor->moveCursor(QTextCursor::Start);
        editor->moveCursor(QTextCursor::Right);
        editor->moveCursor(QTextCursor::Right);
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), c.stored + QStringLiteral("!"));
        QPlainTextEdit fresh;
        fresh.setPlainText(c.stored + QStringLiteral("!"));
        EXPECT_EQ(editor->toPlainText(), fresh.toPlainText());
        EXPECT_EQ(editor->textCursor().position(), 2);
        EXPECT_EQ(editor->textCursor().anchor(), 2);
    }
}

// A note whose text came from elsewhere (a word processor's no-break spaces, another system's
// line ends) keeps every character it had: the file holds what was loaded plus what was typed.
TEST_F(NotesViewFixture, TypingKeepsEveryCharacterTheNoteHad)
{
    // Shown as "uno·dos⏎tres¶cuatro¶¶cinco¶seis¶": the breaks at 12, 19, 20, 26 and 31.
    const QString loaded = QStringLiteral(u"uno\u00A0dos\u2028tres\u2029cuatro\r\n\ncinco\rseis\r\n");
    // Worked numbers: Backspace at 21 removes the break at 20, the lone "\n" after "cuatro\r\n".
    // Delete at 19 removes the CR LF itself, leaving "cuatro\ncinco". Return at 26 puts "\n"
    // before cinco's lone "\r". Shift+Return at 8 puts "\n" after the U+2028.
    const struct {
        const char *name;
        int position;
        std::function<void(QPlainTextEdit *)> type;
        QString saved;
    } cases[] = {
        {"a letter at the end", 32, [](QPlainTextEdit *e) { QTest::keyClicks(e, "x"); }, loaded + QStringLiteral("x")},
        {"a no-break space", 0, [](QPlainTextEdit *e) { QTest::keyClicks(e, QStringLiteral("\u00A0")); },
         QStringLiteral("\u00A0") + loaded},
        {"Backspace after two breaks", 21, [](QPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Backspace); },
         QStringLiteral(u"uno\u00A0dos\u2028tres\u2029cuatro\r\ncinco\rseis\r\n")},
        {"Delete before two breaks", 19, [](QPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Delete); },
         QStringLiteral(u"uno\u00A0dos\u2028tres\u2029cuatro\ncinco\rseis\r\n")},
        {"a CR LF deleted, then the deletion undone", 19,
         [](QPlainTextEdit *e) {
             QTest::keyClick(e, Qt::Key_Delete);
             QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
         },
         loaded},
        {"Return", 26, [](QPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Return); },
         QStringLiteral(u"uno\u00A0dos\u2028tres\u2029cuatro\r\n\ncinco\n\rseis\r\n")},
        {"Shift+Return", 8, [](QPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier); },
         QStringLiteral(u"uno\u00A0dos\u2028\ntres\u2029cuatro\r\n\ncinco\rseis\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a freshly opened notebook, so earlier cases leave nothing behind.
        openNotebook();
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), loaded);
        store = std::make_unique<NotesStore>(); // as a start reads it
        auto view = makeView();
        QPlainTextEdit *editor = view->editor()->contentEditor();
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(c.position);
        editor->setTextCursor(cursor);
        // The case's keystrokes run where the cursor was placed.
        c.type(editor);
        view->editor()->flushPendingSave();

        // Parses notes.json itself, so the stored content is compared exactly as written, with no
        // store in between.
        const auto file = nlohmann::json::parse(readFileBytes(home.dataFolder() + QStringLiteral("/notes.json")).toStdString());
        // folders[1] is "uno", and its first note is a, as the next line asserts.
        const auto &saved = file["folders"][1]["notes"][0];
        ASSERT_EQ(saved["id"], "a");
        EXPECT_EQ(QString::fromStdString(saved["content"].get<std::string>()), c.saved);
    }
}

// An edit from the other window is one step of this editor's history: undoing it, or an edit made
// here before it, brings back the line breaks the note had, CR LF and lone CR as they were; redoing
// brings back the other window's.
TEST_F(NotesViewFixture, UndoAcrossAnEditFromTheOtherWindowBringsBackTheBreaksAsTheyWere)
{
    // The original text mixes CR LF and a lone CR, so undo has to bring back both kinds.
    const QString loaded = QStringLiteral("l1\r\nl2\rl3\r\nl4");
    const struct {
        const char *name;
        int deleteAt; // a break deleted here first, or -1
        QString outside; // then the other window's text
        int undos;
    } cases[] = {
        {"the other window's edit replaced the breaks", -1, QStringLiteral("X\r\nY\rZ"), 1},
        {"a break deleted here before the other window's edit", 2, QStringLiteral("l1l2\rl3\r\nl4!"), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openNotebook();
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), loaded);
        auto view = makeView();
        QPlainTextEdit *editor = view->editor()->contentEditor();
        if (c.deleteAt >= 0) {
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(c.deleteAt);
            editor->setTextCursor(cursor);
            QTest::keyClick(editor, Qt::Key_Delete);
            // The deletion is saved first, so the outside text replaces a stored "l1l2\rl3\r\nl4".
            view->editor()->flushPendingSave();
        }
        store->updateNote(QStringLiteral("a"), QStringLiteral("uno"), QStringLiteral("A"), c.outside);
        // The outside text is stored as given, breaks included.
        ASSERT_EQ(note("uno", "a")->content, c.outside);
        // With a deletion first, two undos are needed: one for the outside edit and one for the
        // Delete.
        for (int undo = 0; undo < c.undos; ++undo)
            editor->undo();
        view->editor()->flushPendingSave();
        // After the undos and a flush, the stored text equals loaded, each CR LF and lone CR where
        // it was.
        EXPECT_EQ(note("uno", "a")->content, loaded);
        for (int redo = 0; redo < c.undos; ++redo)
            editor->redo();
        view->editor()->flushPendingSave();
        // Redoing the same number of steps stores the outside text again.
        EXPECT_EQ(note("uno", "a")->content, c.outside);
    }
}
