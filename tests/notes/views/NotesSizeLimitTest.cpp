#include "NotesViewFixture.h"

#include "common/JsonDocumentFile.h"

#include <QFileInfo>

// A notebook as large as a document may be loads; the note it gains would make it larger than
// the next start reads, so the save is refused as on a full disk: the view says so, the file
// stays as it was and a restart shows every note it holds.
TEST_F(NotesViewFixture, ANotebookAtTheSizeLimitKeepsItsFileWhenItGainsANote)
{
    openNotebook();
    const QString path = home.dataFolder() + QStringLiteral("/notes.json");
    // The bulk is in a note that is not shown: an editor laying out 64 MiB of text takes minutes.
    store->updateNote(QStringLiteral("b"), QStringLiteral("uno"), QString(), QString(1000, QLatin1Char('x')));
    const qint64 around = QFileInfo(path).size() - 1000;
    const QString atLimit(JsonDocumentFile::maxDocumentSize - around, QLatin1Char('x'));
    store->updateNote(QStringLiteral("b"), QStringLiteral("uno"), QString(), atLimit);
    ASSERT_EQ(QFileInfo(path).size(), JsonDocumentFile::maxDocumentSize);
    ASSERT_TRUE(store->saveFailure().isEmpty());
    store = std::make_unique<NotesStore>(); // a start reads it whole
    ASSERT_EQ(note("uno", "b")->content, atLimit);
    ASSERT_EQ(store->selectedNote()->id, "a");
    const QByteArray before = readFileBytes(path);

    auto view = makeView();
    auto *failure = view->findChild<QLabel *>(QStringLiteral("saveFailure"));
    ASSERT_NE(failure, nullptr);
    ASSERT_TRUE(view->newNoteButton());
    view->newNoteButton()->click();
    ASSERT_EQ(store->data().folders.at(1).notes.size(), 3); // in memory
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), "No se pudo guardar notes.json: File too large");
    EXPECT_EQ(readFileBytes(path), before);

    view.reset();
    store.reset();
    NotesStore restarted;
    EXPECT_TRUE(restarted.saveFailure().isEmpty());
    ASSERT_EQ(restarted.data().folders.size(), 3);
    const QList<Note> &notes = restarted.data().folders.at(1).notes;
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes.at(0).content, "aa");
    EXPECT_EQ(notes.at(1).content, atLimit);
}
