/*
 * Opens a 300-note folder and checks that store changes reach the note list model as narrow
 * signals rather than a rebuild. A saved title emits dataChanged for its row only, a body-only
 * change emits nothing, and moving the selection repaints the old and new rows. Creating or
 * deleting a note inserts or removes one row, and only choosing another folder resets the model.
 * Folder row widgets and the list's scroll position must survive these updates.
 */
#include "NotesViewFixture.h"

#include "notes/views/NoteEditor.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// "uno" holds 300 notes n0 (newest) … n299, "dos" is empty; "uno" and n5 are selected.
class NotesListUpdateTest : public NotesViewFixture {
protected:
    // Created in SetUp from the written notebook and destroyed in TearDown.
    std::unique_ptr<NotesView> view;

    void SetUp() override
    {
        NotesViewFixture::SetUp();
        QString notes;
        for (int i = 0; i < 300; ++i) {
            // Builds the notes array; a comma is put before every element but the first.
            notes += QStringLiteral(R"(%1{"id": "n%2", "title": "Nota %2", "content": "c%2",
              "created": "2024-01-01T00:00:00Z", "modified": "2024-01-01T00:00:00Z"})")
                         .arg(i ? QStringLiteral(",") : QString())
                         .arg(i);
        }
        const QString doc = QStringLiteral(R"({"version": 1, "selectedFolderId": "uno", "selectedNoteId": "n5",
          "folders": [
          {"id": "g", "name": "Globales", "order": 0, "isGlobal": true, "notes": []},
          {"id": "uno", "name": "Uno", "order": 1, "isGlobal": false, "notes": [%1]},
          {"id": "dos", "name": "Dos", "order": 2, "isGlobal": false, "notes": []}]})")
                                .arg(notes);
        // The file is written before the store is built, so the store loads these 300 notes.
        ASSERT_TRUE(writeFileBytes(home.dataFolder() + QStringLiteral("/notes.json"), doc.toUtf8()));
        store = std::make_unique<NotesStore>();
        view = makeView();
        // A fixed size gives the list pane a known height, so there is room to scroll.
        view->resize(900, 500);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The view goes first, so any save it flushes on destruction still reaches a live store.
        view.reset();
        NotesViewFixture::TearDown();
    }
    QScrollBar *listScroll() const
    {
        // The list scrolls through the scroll area inside notesListPane, not through the
        // QListView.
        return view->findChild<QWidget *>(QStringLiteral("notesListPane"))->findChild<QScrollArea *>()->verticalScrollBar();
    }
};

TEST_F(NotesListUpdateTest, ASavedNoteRepaintsOnlyItsOwnRow)
{
    QAbstractItemModel *model = view->noteList()->model();
    ASSERT_EQ(model->rowCount(), 300);
    const QList<QWidget *> folders = view->folderRows();
    // Scrolls halfway so the test can check that no update moves the list.
    listScroll()->setValue(listScroll()->maximum() / 2);
    const int scrolled = listScroll()->value();
    ASSERT_GT(scrolled, 0);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // Typed in the editor: the debounced save lands in the store, which announces it.
    NoteEditor *editor = view->editor();
    editor->titleField()->end(false);
    QTest::keyClicks(editor->titleField(), QStringLiteral(" bis"));
    ASSERT_TRUE(waitUntil([&] { return view->noteTitle(QStringLiteral("n5")) == QStringLiteral("Nota 5 bis"); }));
    EXPECT_EQ(view->editor(), editor);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // Exactly one dataChanged whose first and last rows are both 5, the row of n5, since n0 is
    // listed first.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 5);
    EXPECT_EQ(changed.first().at(1).value<QModelIndex>().row(), 5);

    // A change of the body alone changes nothing the list shows.
    changed.clear();
    // nullopt leaves the title as it is, so only the content changes.
    store->updateNote(QStringLiteral("n7"), QStringLiteral("uno"), std::nullopt, QStringLiteral("otro"));
    EXPECT_EQ(changed.count(), 0);

    // Selecting another note repaints the two rows whose mark moved.
    changed.clear();
    view->tapNote(QStringLiteral("n200"));
    ASSERT_EQ(changed.count(), 2);
    QList<int> repainted;
    for (const QList<QVariant> &range : std::as_const(changed)) {
        EXPECT_EQ(range.at(0).value<QModelIndex>().row(), range.at(1).value<QModelIndex>().row());
        repainted << range.at(0).value<QModelIndex>().row();
    }
    std::sort(repainted.begin(), repainted.end());
    // Rows 5 and 200: the old and the new selected note.
    EXPECT_EQ(repainted, (QList<int>{5, 200}));
    EXPECT_EQ(resets.count(), 0);
    // The same folder row widgets, so nothing in the folder list was rebuilt.
    EXPECT_EQ(view->folderRows(), folders);
    EXPECT_EQ(listScroll()->value(), scrolled);
}

TEST_F(NotesListUpdateTest, NotesComeAndGoWithoutRebuildingTheOthers)
{
    QAbstractItemModel *model = view->noteList()->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    const int height = view->noteList()->height();

    const auto created = store->createNote(QStringLiteral("uno"));
    ASSERT_TRUE(created);
    // The new note is the newest, so it goes first.
    EXPECT_EQ(view->noteIds().first(), created->id);
    EXPECT_EQ(inserted.count(), 1);
    // The list column grows by the new row's height instead of scrolling.
    EXPECT_GT(view->noteList()->height(), height); // the column grows; the list never scrolls itself

    store->deleteNote(QStringLiteral("n100"), QStringLiteral("uno"));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(view->noteIndex(QStringLiteral("n100")).isValid());
    EXPECT_EQ(resets.count(), 0);
    // One note added and one removed leaves 300 rows.
    EXPECT_EQ(model->rowCount(), 300);

    // Another folder's notes replace the list as a whole; an empty folder lists nothing.
    view->tapFolder(QStringLiteral("dos"));
    // Choosing a folder is the one update that resets the model.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(view->noteIds().isEmpty());
    EXPECT_FALSE(view->noteList()->isVisible());
    ASSERT_TRUE(view->newNoteButton());
    EXPECT_TRUE(view->newNoteButton()->isVisible());
}

} // namespace
