#include "NotesViewFixture.h"

#include "ui/Accessibility.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

// Return in the rename field renames and closes the field; it does not go on to the folder's
// row, which would select that folder and open its first note.
TEST_F(NotesViewFixture, ReturnThatCommitsARenameSelectsNothing)
{
    Accessibility::installKeyboardConventions();
    openNotebook("g", "");
    // The global folder selected with a note of its own open.
    const std::optional<Note> created = store->createNote(QStringLiteral("g"));
    ASSERT_TRUE(created);
    const QString note = created->id;
    ASSERT_EQ(store->data().selectedNoteId, note);
    auto view = makeView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    view->startRename(QStringLiteral("uno"));
    ASSERT_TRUE(view->renameField());
    view->renameField()->setFocus();
    view->renameField()->selectAll();
    QTest::keyClicks(view->renameField(), QStringLiteral("Trabajo"));
    QTest::keyClick(view->renameField(), Qt::Key_Return);
    QCoreApplication::processEvents();

    EXPECT_FALSE(view->renameField());
    EXPECT_EQ(store->data().folders[1].name, QStringLiteral("Trabajo"));
    EXPECT_EQ(store->data().selectedFolderId, QStringLiteral("g"));
    EXPECT_EQ(store->data().selectedNoteId, note);
}
