#include "NotesViewFixture.h"

#include "ui/Accessibility.h"

#include <QApplication>
#include <QLineEdit>
#include <QAccessible>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QAbstractButton>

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

// After a rename or a new folder committed with Return, the keyboard is on that folder's row;
// Escape in the new-folder field gives it back to "Nueva carpeta". The rename field says what it
// is for.
TEST_F(NotesViewFixture, TheFocusStaysWithTheFolderAFieldWorkedOn)
{
    Accessibility::installKeyboardConventions();
    openNotebook();
    auto view = makeView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    view->startRename(QStringLiteral("dos"));
    ASSERT_TRUE(view->renameField());
    EXPECT_FALSE(view->renameField()->accessibleName().isEmpty());
    view->renameField()->setFocus();
    QTest::keyClicks(view->renameField(), QStringLiteral("!"));
    QTest::keyClick(view->renameField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view->folderRow(QStringLiteral("dos")));

    view->newFolderButton()->setFocus();
    QTest::keyClick(view->newFolderButton(), Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), view->newFolderField());
    QTest::keyClick(view->newFolderField(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), view->newFolderButton());

    QTest::keyClick(view->newFolderButton(), Qt::Key_Space);
    ASSERT_EQ(QApplication::focusWidget(), view->newFolderField());
    QTest::keyClicks(view->newFolderField(), QStringLiteral("Nueva"));
    QTest::keyClick(view->newFolderField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    const QString created = store->data().folders.last().id;
    ASSERT_EQ(store->data().selectedFolderId, created);
    EXPECT_EQ(QApplication::focusWidget(), view->folderRow(created));
}

// The open note's row is the list's selected item, and the row menus open with Shift+F10.
TEST_F(NotesViewFixture, TheOpenNoteIsSelectedAndRowMenusOpenFromTheKeyboard)
{
    Accessibility::installKeyboardConventions();
    openNotebook("uno", "b");
    auto view = makeView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view->noteList());
    ASSERT_TRUE(list && list->tableInterface());
    const auto selectedTitles = [&] {
        QStringList titles;
        for (int row = 0; row < list->tableInterface()->rowCount(); ++row) {
            QAccessibleInterface *cell = list->tableInterface()->cellAt(row, 0);
            if (cell && cell->state().selected)
                titles << cell->text(QAccessible::Name);
        }
        return titles;
    };
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("Sin título")});
    store->selectNote(QStringLiteral("a"));
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("A")});

    for (QWidget *target : {static_cast<QWidget *>(view->folderRow(QStringLiteral("uno"))),
                            static_cast<QWidget *>(view->noteList())}) {
        target->setFocus(Qt::TabFocusReason);
        QString first;
        QTimer::singleShot(0, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                first = menu->activeAction() ? menu->activeAction()->text() : QStringLiteral("(none)");
                menu->close();
            }
        });
        QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(first, target == view->noteList() ? QStringLiteral("Eliminar nota") : QStringLiteral("Nueva nota"));
    }
}

// The folder list is one stop of Tab, with the arrows inside; the stop is the row last visited.
TEST_F(NotesViewFixture, TheFolderListIsOneTabStopWithArrowsInside)
{
    Accessibility::installKeyboardConventions();
    openNotebook();
    auto view = makeView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const auto row = [&](const char *id) { return view->folderRow(QString::fromLatin1(id)); };

    view->newFolderButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), row("uno")) << "the selected folder's row";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget()->objectName(), QStringLiteral("folderRow")) << "one stop for the folders";

    row("uno")->setFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        const char *lands;
    };
    for (const Step &step : {Step{Qt::Key_Down, "dos"}, Step{Qt::Key_Down, "dos"}, Step{Qt::Key_Up, "uno"},
                             Step{Qt::Key_Home, "g"}, Step{Qt::Key_End, "dos"}}) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(QApplication::focusWidget(), row(step.lands)) << step.lands;
    }
    EXPECT_EQ(store->data().selectedFolderId, QStringLiteral("uno")) << "the arrows move, Return or Space chooses";
    // The stop is now the row last visited.
    for (const char *id : {"g", "uno", "dos"})
        EXPECT_EQ(bool(row(id)->focusPolicy() & Qt::TabFocus), QByteArray(id) == "dos") << id;
}

// F6 and Shift+F6 go between the list pane and the editor pane, back to where the keyboard was.
TEST_F(NotesViewFixture, F6MovesBetweenTheListAndTheEditor)
{
    openNotebook();
    auto view = makeView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QWidget *listPane = view->split()->primary();
    QWidget *editorPane = view->split()->secondary();
    ASSERT_TRUE(listPane && editorPane);
    view->folderRow(QStringLiteral("dos"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    ASSERT_TRUE(editorPane->isAncestorOf(QApplication::focusWidget()));
    QWidget *inEditor = QApplication::focusWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), view->folderRow(QStringLiteral("dos")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), inEditor);
}
