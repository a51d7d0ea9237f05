/*
 * Tests NotesStore against a notes.json in a temporary home. Each test writes the file or leaves
 * it out, constructs a store (which reads the file as it is built), calls its operations, and then
 * checks both the in-memory data and the bytes or parsed JSON on disk. writeNotebook builds a
 * known three-folder document, so that selection, ordering and deletion rules can be traced by id.
 * Signal spies on dataChanged show which calls announce a change, and rereading the file after a
 * call shows which calls save.
 */
#include "notes/NotesStore.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace {

class NotesStoreTest : public ::testing::Test {
protected:
    // Every helper path is built from this member's data folder, and the first test checks that
    // the store's own filePath() is the same file.
    TempHome home;

    QString filePath() const { return home.dataFolder() + QStringLiteral("/notes.json"); }
    // A gtest ASSERT inside a void helper only returns from the helper on failure; the calling
    // test carries on.
    void writeFile(const QByteArray &bytes) { ASSERT_TRUE(writeFileBytes(filePath(), bytes)); }
    // nlohmann's parse throws on bytes that are not JSON, so a test that calls this fails with an
    // exception if the file is unreadable.
    json fileJson() const { return json::parse(readFileBytes(filePath()).toStdString()); }

    // A notebook of a global folder and two others, "Uno" holding notes a (newest) and b.
    void writeNotebook(const QString &selectedFolder = QStringLiteral("uno"),
                       const QString &selectedNote = QStringLiteral("b"))
    {
        // Note a has the later dates and is listed before b; folder orders are 0, 1 and 2, and
        // only "g" is global.
        json doc = json::parse(R"({"version": 1, "folders": [
          {"id": "g", "name": "Globales", "order": 0, "isGlobal": true, "notes": []},
          {"id": "uno", "name": "Uno", "order": 1, "isGlobal": false, "notes": [
            {"id": "a", "title": "A", "content": "aa", "created": "2024-01-02T00:00:00Z", "modified": "2024-01-02T00:00:00Z"},
            {"id": "b", "title": "B", "content": "bb", "created": "2024-01-01T00:00:00Z", "modified": "2024-01-01T00:00:00Z"}]},
          {"id": "dos", "name": "Dos", "order": 2, "isGlobal": false, "notes": []}]})");
        // The selection is set after parsing, so callers can name ids that do not exist, or an
        // empty string, and see how the store treats them.
        doc["selectedFolderId"] = selectedFolder.toStdString();
        doc["selectedNoteId"] = selectedNote.toStdString();
        writeFile(QByteArray::fromStdString(doc.dump()));
    }
};

// Collects ids in the list's own order, so a whole ordering can be compared in one expectation.
QStringList folderIds(const QList<NoteFolder> &folders)
{
    QStringList ids;
    for (const NoteFolder &f : folders)
        ids << f.id;
    return ids;
}

} // namespace

// With no file present, the store writes a default document holding only the global folder, and it
// selects that folder.
TEST_F(NotesStoreTest, FirstStartWritesTheDefaultDocumentPrettyWithSortedKeys)
{
    NotesStore store;
    EXPECT_EQ(store.filePath(), filePath());
    const QByteArray bytes = readFileBytes(filePath());
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.contains('\n'));
    // The top-level keys appear alphabetically ("folders", "selectedFolderId", "version"), and the
    // keys inside a folder do the same (id, isGlobal, name).
    EXPECT_LT(bytes.indexOf("\"folders\""), bytes.indexOf("\"selectedFolderId\""));
    EXPECT_LT(bytes.indexOf("\"selectedFolderId\""), bytes.indexOf("\"version\""));
    EXPECT_LT(bytes.indexOf("\"id\""), bytes.indexOf("\"isGlobal\""));
    EXPECT_LT(bytes.indexOf("\"isGlobal\""), bytes.indexOf("\"name\""));
    // No note is selected, so the key is left out of the file rather than written as null.
    EXPECT_FALSE(bytes.contains("selectedNoteId"));

    const json doc = fileJson();
    EXPECT_EQ(doc["folders"].size(), 1u);
    EXPECT_EQ(doc["folders"][0]["name"], "Globales");
    EXPECT_EQ(doc["selectedFolderId"], doc["folders"][0]["id"]);
    EXPECT_EQ(store.selectedFolder()->name, "Globales");
    EXPECT_FALSE(store.selectedNote());
}

// The selection names no folder, yet the file stays byte for byte the same: reading a usable
// document never saves it.
TEST_F(NotesStoreTest, LoadsTheDocumentAsReadWithoutRewritingIt)
{
    writeNotebook(QStringLiteral("nowhere"), QStringLiteral("b"));
    const QByteArray before = readFileBytes(filePath());
    NotesStore store;
    EXPECT_EQ(readFileBytes(filePath()), before);
    EXPECT_EQ(store.data().selectedFolderId, QStringLiteral("nowhere"));
    // A selection naming nothing falls back to the first stored folder, which lacks note b.
    EXPECT_EQ(store.selectedFolder()->id, "g");
    EXPECT_FALSE(store.selectedNote());
}

// There are two unusable inputs. One is not JSON at all; the other is JSON whose only folder lacks
// every field but its id.
TEST_F(NotesStoreTest, UnusableFileIsKeptUntilTheFirstChangeAndThenSetAside)
{
    const QList<QByteArray> unusable{"{not json", R"({"version": 1, "folders": [{"id": "x"}]})"};
    for (const QByteArray &bytes : unusable) {
        // Clearing the folder removes the previous iteration's set-aside copy, so the count of 1
        // below holds for each case on its own.
        QDir(home.dataFolder()).removeRecursively();
        writeFile(bytes);
        NotesStore store;
        // In memory, the store falls back to the one-folder default.
        EXPECT_EQ(store.data().folders.size(), 1) << bytes.constData();
        EXPECT_EQ(readFileBytes(filePath()), bytes); // not replaced unread

        // The first change saves. The unreadable bytes move to a notes.json.unreadable-* file, and
        // the new document holds the default folder plus "Trabajo", 2 in all.
        store.createFolder(QStringLiteral("Trabajo"));
        const QStringList aside = QDir(home.dataFolder()).entryList({QStringLiteral("notes.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1) << bytes.constData();
        EXPECT_EQ(readFileBytes(home.dataFolder() + QLatin1Char('/') + aside[0]), bytes);
        EXPECT_EQ(fileJson()["folders"].size(), 2u);
    }
}

// A notebook nested deeper than any the program writes (deep enough to overflow the stack as
// its tree is copied) goes aside as it is found, and the notebook starts afresh and saves.
TEST_F(NotesStoreTest, ADeeplyNestedFileGoesAsideAndTheNotebookStartsAfresh)
{
    // 100000 levels, each of them an array holding an object.
    QByteArray deep = "{\"x\": ";
    for (int level = 0; level < 100000; ++level)
        deep += "[{\"a\": ";
    // Each level is closed and a sibling key is added, so the text is well-formed JSON apart from
    // its depth.
    deep += "0" + QByteArray("}]").repeated(100000) + ", \"y\": 1}";
    writeFile(deep);

    // Unlike the unusable files above, this one is set aside while the store loads, not at the
    // first change.
    NotesStore store;
    const QStringList aside = QDir(home.dataFolder()).entryList({QStringLiteral("notes.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFileBytes(home.dataFolder() + QLatin1Char('/') + aside[0]), deep);
    ASSERT_EQ(store.data().folders.size(), 1);
    EXPECT_EQ(store.data().folders.first().name, "Globales");

    // The new note saves without failure, and a second store reads it back from disk.
    ASSERT_TRUE(store.createNote(store.data().folders.first().id).has_value());
    EXPECT_TRUE(store.saveFailure().isEmpty());
    NotesStore restarted;
    EXPECT_EQ(restarted.data().folders.first().notes.size(), 1);
}

// A document with no folders is replaced while the store loads, and its version 4 gives way to 1.
TEST_F(NotesStoreTest, DocumentWithoutFoldersIsReplacedAtOnce)
{
    writeFile(R"({"version": 4, "folders": []})");
    NotesStore store;
    EXPECT_EQ(fileJson()["folders"][0]["name"], "Globales");
    EXPECT_EQ(fileJson()["version"], 1);
}

// Selecting "uno" opens its first stored note, a, and the selection is saved.
TEST_F(NotesStoreTest, SelectFolderOpensItsFirstNoteOrNone)
{
    writeNotebook(QStringLiteral("dos"), QStringLiteral(""));
    NotesStore store;
    store.selectFolder(QStringLiteral("uno"));
    EXPECT_EQ(store.selectedNote()->id, "a");
    EXPECT_EQ(fileJson()["selectedNoteId"], "a");

    // The missing id is kept as given; selectedFolder() falls back to "g", and the note selection
    // is cleared from memory and from the file.
    store.selectFolder(QStringLiteral("missing"));
    EXPECT_EQ(store.data().selectedFolderId, QStringLiteral("missing"));
    EXPECT_EQ(store.selectedFolder()->id, "g");
    EXPECT_FALSE(store.data().selectedNoteId);
    EXPECT_FALSE(fileJson().contains("selectedNoteId"));
}

// createFolder trims the name and uses "Carpeta nueva" when nothing is left. It selects the new
// folder with no note.
TEST_F(NotesStoreTest, CreatedFoldersAreAppendedTrimmedAndNeverRenumbered)
{
    writeNotebook();
    NotesStore store;
    const NoteFolder blank = store.createFolder(QStringLiteral(" \t\n "));
    EXPECT_EQ(blank.name, "Carpeta nueva");
    // There are 3 folders when this one is created, and it gets order 3.
    EXPECT_EQ(blank.order, 3);
    EXPECT_FALSE(blank.isGlobal);
    EXPECT_EQ(store.data().selectedFolderId, blank.id);
    EXPECT_FALSE(store.data().selectedNoteId);
    EXPECT_EQ(store.createFolder(QStringLiteral("  Trabajo\n")).name, "Trabajo");

    // Orders 0, 1, 2, 3, 4 → delete "uno" (1) → a new folder gets order 4 again.
    store.deleteFolder(QStringLiteral("uno"));
    // After the deletion 4 folders remain, and the new one gets order 4, the same order "Trabajo"
    // already has.
    const NoteFolder again = store.createFolder(QStringLiteral("Otra"));
    EXPECT_EQ(again.order, 4);
    // mid(2) skips "g" (order 0) and "dos" (order 2). Stored index 3 is "Trabajo", so the two
    // folders with order 4 keep their stored order.
    const QList<NoteFolder> sorted = store.sortedFolders();
    EXPECT_EQ(folderIds(sorted).mid(2), (QStringList{blank.id, store.data().folders[3].id, again.id}));
    // A fresh store reads all 5 folders, so every create and delete above was saved.
    EXPECT_EQ(NotesStore().data().folders.size(), 5); // all of it is on disk
}

// Each of these calls matches nothing it can act on: a blank new name, unknown ids, the global
// folder, and note a looked up in "dos".
TEST_F(NotesStoreTest, OperationsThatFindNothingNeitherSaveNorAnnounce)
{
    writeNotebook();
    NotesStore store;
    QSignalSpy changed(&store, &NotesStore::dataChanged);
    const QByteArray before = readFileBytes(filePath());

    store.renameFolder(QStringLiteral("uno"), QStringLiteral(" \n"));
    store.renameFolder(QStringLiteral("missing"), QStringLiteral("X"));
    store.deleteFolder(QStringLiteral("g")); // the global folder stays
    store.deleteFolder(QStringLiteral("missing"));
    store.deleteNote(QStringLiteral("a"), QStringLiteral("missing"));
    store.updateNote(QStringLiteral("a"), QStringLiteral("dos"), QStringLiteral("t"), std::nullopt);
    store.updateNote(QStringLiteral("zz"), QStringLiteral("uno"), QStringLiteral("t"), std::nullopt);
    EXPECT_FALSE(store.createNote(QStringLiteral("missing")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(readFileBytes(filePath()), before);

    // An existing folder and an unknown note still save the unchanged document.
    store.deleteNote(QStringLiteral("zz"), QStringLiteral("uno"));
    // deleteNote checks only that the folder exists, so an unknown note in "uno" still saves and
    // announces.
    EXPECT_EQ(changed.count(), 1);
}

// A single non-global folder is kept as well.
TEST_F(NotesStoreTest, TheOnlyFolderIsNeverDeleted)
{
    writeFile(R"({"version": 1, "folders": [{"id": "solo", "name": "Solo", "order": 0, "isGlobal": false, "notes": []}]})");
    NotesStore store;
    store.deleteFolder(QStringLiteral("solo"));
    EXPECT_EQ(store.data().folders.size(), 1);
}

// Deleting a folder that is not selected leaves both selections as they were.
TEST_F(NotesStoreTest, DeletingTheSelectedFolderSelectsTheFirstStoredOne)
{
    writeNotebook(QStringLiteral("uno"), QStringLiteral("a"));
    NotesStore store;
    store.deleteFolder(QStringLiteral("dos")); // not the selected one
    EXPECT_EQ(store.data().selectedFolderId, QStringLiteral("uno"));
    EXPECT_EQ(store.data().selectedNoteId, QStringLiteral("a"));

    store.deleteFolder(QStringLiteral("uno"));
    // The first stored folder, "g", becomes selected; it has no notes, so no note is selected.
    EXPECT_EQ(store.data().selectedFolderId, QStringLiteral("g"));
    EXPECT_FALSE(store.data().selectedNoteId);
    EXPECT_EQ(fileJson()["folders"].size(), 1u);
}

// createNote() with no argument uses only the stored selectedFolderId.
TEST_F(NotesStoreTest, CreateNoteTargetsTheStoredSelectionOnly)
{
    writeNotebook(QStringLiteral("missing"), QStringLiteral(""));
    NotesStore store;
    EXPECT_FALSE(store.createNote()); // names no folder: no fallback to the first one

    // The file is overwritten under the first store. That store keeps its own in-memory notebook.
    writeFile(R"({"version": 1, "folders": [{"id": "g", "name": "G", "order": 0, "isGlobal": true, "notes": []}]})");
    NotesStore unselected;
    QSignalSpy changed(&unselected, &NotesStore::dataChanged);
    // This document has no selectedFolderId at all, so nothing is created and nothing is
    // announced.
    EXPECT_FALSE(unselected.createNote());
    EXPECT_EQ(changed.count(), 0);

    // Selecting "uno" saves the first store's notebook over the file written just above.
    store.selectFolder(QStringLiteral("uno"));
    const auto note = store.createNote();
    ASSERT_TRUE(note);
    // A new note gets the default title, empty content and equal created and modified times,
    // within 5 seconds of now in UTC.
    EXPECT_EQ(note->title, "Sin título");
    EXPECT_TRUE(note->content.isEmpty());
    EXPECT_EQ(note->created, note->modified);
    EXPECT_LE(qAbs(note->created.secsTo(QDateTime::currentDateTimeUtc())), 5);
    // The note goes to the front of "uno", making 3 notes, and becomes the selected note in memory
    // and on disk.
    const NoteFolder uno = store.data().folders[1];
    EXPECT_EQ(uno.notes.size(), 3);
    EXPECT_EQ(uno.notes.first().id, note->id);
    EXPECT_EQ(store.selectedNote()->id, note->id);
    EXPECT_EQ(fileJson()["selectedNoteId"], note->id.toStdString());
}

// Deleting b, which is not selected, keeps a. createNote puts a new note at the front, and a is
// selected again. Deleting a then leaves only the new note, which becomes selected.
TEST_F(NotesStoreTest, DeletingTheSelectedNoteSelectsTheNewestRemaining)
{
    writeNotebook(QStringLiteral("uno"), QStringLiteral("a"));
    NotesStore store;
    store.deleteNote(QStringLiteral("b"), QStringLiteral("uno")); // not selected
    EXPECT_EQ(store.data().selectedNoteId, QStringLiteral("a"));
    store.createNote(QStringLiteral("uno"));
    store.selectNote(QStringLiteral("a"));
    store.deleteNote(QStringLiteral("a"), QStringLiteral("uno"));
    EXPECT_EQ(store.selectedNote()->title, "Sin título");
    // Deleting the last note in the folder leaves no note selected.
    store.deleteNote(*store.data().selectedNoteId, QStringLiteral("uno"));
    EXPECT_FALSE(store.data().selectedNoteId);
    EXPECT_TRUE(store.data().folders[1].notes.isEmpty());
}

TEST_F(NotesStoreTest, UpdateNoteReplacesOnlyWhatIsGivenAndStampsTheTime)
{
    writeNotebook();
    NotesStore store;
    QSignalSpy changed(&store, &NotesStore::dataChanged);
    // With neither title nor content given, only the modified time changes, and the change is
    // still announced.
    store.updateNote(QStringLiteral("b"), QStringLiteral("uno"), std::nullopt, std::nullopt);
    Note b = store.data().folders[1].notes[1];
    EXPECT_EQ(b.title, "B");
    EXPECT_EQ(b.content, "bb");
    EXPECT_GT(b.modified, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(changed.count(), 1);

    // An empty QString is a value, not std::nullopt: the title becomes empty rather than the
    // default one.
    store.updateNote(QStringLiteral("b"), QStringLiteral("uno"), QString(), std::nullopt);
    b = store.data().folders[1].notes[1];
    EXPECT_EQ(b.title, ""); // empty, not "Sin título"
    EXPECT_EQ(b.content, "bb");
    EXPECT_EQ(b.created, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(store.data().folders[1].notes[0].id, "a"); // keeps its place
    EXPECT_EQ(fileJson()["folders"][1]["notes"][1]["title"], "");
}

// After the first store writes its default, the data folder is replaced by a plain file, so every
// later save fails.
TEST_F(NotesStoreTest, AFailedWriteKeepsTheChangeAndTheNextSaveWritesItAll)
{
    NotesStore store;
    QSignalSpy changed(&store, &NotesStore::dataChanged);
    // A plain file where the data folder was: no write can succeed, not even as root.
    ASSERT_TRUE(QDir(home.dataFolder()).removeRecursively());
    ASSERT_TRUE(writeFileBytes(home.dataFolder(), "in the way"));

    // The change stays in memory and dataChanged fires even though the write failed.
    store.createFolder(QStringLiteral("Primera"));
    EXPECT_EQ(changed.count(), 1); // announced all the same
    EXPECT_EQ(store.data().folders.size(), 2);

    // With the obstacle gone, the next save writes the whole notebook, including "Primera" from
    // the failed save.
    ASSERT_TRUE(QFile::remove(home.dataFolder()));
    store.createFolder(QStringLiteral("Segunda"));
    const json doc = fileJson();
    ASSERT_EQ(doc["folders"].size(), 3u);
    EXPECT_EQ(doc["folders"][1]["name"], "Primera");
}
