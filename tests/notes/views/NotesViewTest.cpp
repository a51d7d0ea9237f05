/*
 * Drives NotesView through its menus, clicks, keys and Tab order over the fixture's notebook, and
 * checks both the store's data and the widgets. Menu actions are found by their visible text.
 * Widgets are clicked a few pixels in from their left edge, at mid-height. The last test needs no
 * store: it builds a NoteListView by itself and compares two pixel grabs of one row, taken without
 * and with the keyboard focus.
 */
#include "NotesViewFixture.h"

#include "ui/TabContent.h"
#include "notes/views/NoteListView.h"
#include "notes/views/NotesRegistration.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Keeps the menu's own order; a separator is an action with empty text and would appear here as
// "".
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

// Triggers the first action whose text matches exactly; when none matches it records a non-fatal
// failure and the test goes on.
void trigger(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no action " << text.toStdString();
}

void click(QWidget *widget)
{
    ASSERT_TRUE(widget);
    // Clicks 5 pixels in from the left at half the height, so the click lands inside the row
    // whatever its width.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, widget->height() / 2));
}

void clickNote(NotesView &view, const QString &noteId)
{
    const QModelIndex index = view.noteIndex(noteId);
    ASSERT_TRUE(index.isValid());
    // visualRect is in viewport coordinates, so the row must be scrolled into sight for the click
    // to hit it.
    const QRect rect = view.noteList()->visualRect(index);
    QTest::mouseClick(view.noteList()->viewport(), Qt::LeftButton, {}, QPoint(5, rect.center().y()));
}

} // namespace

TEST_F(NotesViewFixture, RegisteredTabFollowsTheContainersOrientation)
{
    openNotebook();
    TabContent::Registry tabs;
    registerNotesViews(tabs, store.get());
    // One container orientation, with the axis, settings key, default list size and the two
    // minimums the view is expected to use for it.
    struct Case {
        Qt::Orientation container;
        ResizableSplit::Axis axis;
        const char *key;
        double defaultSize;
        double minList;
        double minEditor;
    };
    for (const Case &c : {Case{Qt::Horizontal, ResizableSplit::Axis::horizontal, "Corvenmoor.notes.split.horizontal",
                               240, 180, 320},
                          Case{Qt::Vertical, ResizableSplit::Axis::vertical, "Corvenmoor.notes.split.vertical", 220,
                               120, 160}}) {
        TabContent::Context context;
        context.notesOrientation = c.container;
        // The registry returns a new widget; the unique_ptr destroys it at the end of each pass.
        std::unique_ptr<QWidget> content(tabs.makeMain(MainTab::notas, context));
        auto *view = qobject_cast<NotesView *>(content.get());
        ASSERT_TRUE(view) << c.key;
        EXPECT_EQ(view->orientation(), c.axis);
        EXPECT_EQ(view->split()->storageKey(), QLatin1String(c.key));
        EXPECT_EQ(view->editor()->noteId(), "a"); // the store's selection, not a fresh one

        view->resize(1000, 1000);
        view->show();
        // The split applies its default size only after the view is shown and laid out, hence the
        // wait.
        EXPECT_TRUE(waitUntil([&] { return view->split()->shownPrimarySize() == c.defaultSize; })) << c.key;
        // Dragged far out, the list stops where the editor keeps its minimum.
        view->split()->dragChanged(2000);
        // The list can grow only as far as the editor keeps its minimum: 1000 - 320 - 1 = 679
        // horizontally and 1000 - 160 - 1 = 839 vertically.
        EXPECT_EQ(view->split()->liveSize(), 1000 - c.minEditor - 1) << c.key;
        view->split()->dragEnded();
        // Squeezed, the list keeps its own minimum.
        view->resize(300, 200);
        // At 300x200 the list is held at 180 wide when horizontal and 120 high when vertical.
        EXPECT_TRUE(waitUntil([&] { return view->split()->shownPrimarySize() == c.minList; })) << c.key;
    }
}

TEST_F(NotesViewFixture, FolderRowsShowTheirKindCountAndMenu)
{
    openNotebook();
    auto view = makeView();
    QStringList order;
    // Rows come out in the folders' "order" field, 0, 1 and 2.
    for (QWidget *row : view->folderRows())
        order << row->property("folderId").toString();
    EXPECT_EQ(order, (QStringList{"g", "uno", "dos"}));

    QWidget *global = view->folderRow("g");
    EXPECT_TRUE(global->findChild<QLabel *>()->property("symbol") == "globe");
    EXPECT_TRUE(view->folderRow("dos")->findChild<QLabel *>()->property("symbol") == "folder.fill");
    EXPECT_EQ(labelText(global, "count"), "");
    EXPECT_EQ(labelText(view->folderRow("uno"), "count"), "2");

    // The caller owns the menu that folderMenu returns.
    std::unique_ptr<QMenu> globalMenu(view->folderMenu("g"));
    EXPECT_EQ(actionTexts(globalMenu.get()), (QStringList{"Nueva nota"}));
    std::unique_ptr<QMenu> menu(view->folderMenu("uno"));
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Nueva nota", "Renombrar", "Eliminar carpeta"}));

    // Only the selected folder lists its notes, newest first; an empty title reads "Sin título".
    EXPECT_EQ(view->noteIds(), (QStringList{"a", "b"}));
    EXPECT_EQ(view->noteTitle("b"), "Sin título");
    ASSERT_TRUE(view->newNoteButton());
    EXPECT_EQ(view->newNoteButton()->text(), "Nueva nota");
}

TEST_F(NotesViewFixture, NewFolderRowNeedsANameAndStoresItTrimmed)
{
    openNotebook();
    auto view = makeView();
    EXPECT_FALSE(view->newFolderField()->isVisible());
    // hasFocus is true only in an active window, so the window is activated and waited for before
    // the field's focus is checked.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->newFolderButton()->click();
    EXPECT_TRUE(view->isCreatingFolder());
    EXPECT_TRUE(view->newFolderField()->isVisible());
    EXPECT_TRUE(view->newFolderField()->hasFocus()); // ready for typing
    EXPECT_EQ(view->newFolderButton()->toolTip(), "Nueva carpeta");

    // Every character typed here counts as blank, so the commit button stays disabled and Return
    // neither closes the row nor adds a folder.
    QTest::keyClicks(view->newFolderField(), QStringLiteral(" \t\u00a0 ")); // a no-break space is blank too
    EXPECT_FALSE(view->newFolderCommitButton()->isEnabled());
    QTest::keyClick(view->newFolderField(), Qt::Key_Return);
    EXPECT_TRUE(view->isCreatingFolder());
    EXPECT_EQ(store->data().folders.size(), 3);

    view->newFolderField()->clear();
    QTest::keyClicks(view->newFolderField(), "  Trabajo  ");
    EXPECT_TRUE(view->newFolderCommitButton()->isEnabled());
    QTest::keyClick(view->newFolderField(), Qt::Key_Return);
    EXPECT_FALSE(view->isCreatingFolder());
    EXPECT_FALSE(view->newFolderField()->isVisible());
    ASSERT_EQ(store->data().folders.size(), 4);
    EXPECT_EQ(store->data().folders.last().name, "Trabajo");
    // The new folder becomes the selected one, and since it has no notes, no editor is shown.
    EXPECT_EQ(store->data().selectedFolderId, store->data().folders.last().id);
    EXPECT_FALSE(view->editor());

    // Reopened, it starts empty; Escape closes it without a folder.
    view->newFolderButton()->click();
    EXPECT_TRUE(view->newFolderField()->text().isEmpty());
    QTest::keyClicks(view->newFolderField(), "Otra");
    QTest::keyClick(view->newFolderField(), Qt::Key_Escape);
    EXPECT_FALSE(view->isCreatingFolder());
    EXPECT_EQ(store->data().folders.size(), 4);
}

TEST_F(NotesViewFixture, RenameClosesOnCommitAndKeepsTheNameWhenBlank)
{
    openNotebook();
    auto view = makeView();
    std::unique_ptr<QMenu> menu(view->folderMenu("dos"));
    trigger(menu.get(), "Renombrar");
    ASSERT_TRUE(view->renameField());
    EXPECT_EQ(view->renameField()->text(), "Dos");

    // The row holding the field ignores taps; other rows still select, and the field stays.
    QTest::keyClicks(view->renameField(), "!");
    // A click on the row being renamed leaves the selection on "uno"; a click on "g" still selects
    // it, and the typed text survives both clicks.
    click(view->folderRow("dos"));
    EXPECT_EQ(store->data().selectedFolderId, QStringLiteral("uno"));
    click(view->folderRow("g"));
    EXPECT_EQ(store->data().selectedFolderId, QStringLiteral("g"));
    ASSERT_TRUE(view->renameField());
    EXPECT_EQ(view->renameField()->text(), "Dos!");

    view->renameField()->clear();
    // A blank name closes the field and leaves the stored name as it was.
    QTest::keyClicks(view->renameField(), "   ");
    QTest::keyClick(view->renameField(), Qt::Key_Return);
    EXPECT_FALSE(view->renameField());
    EXPECT_EQ(labelText(view->folderRow("dos"), "name"), "Dos");

    view->startRename("dos");
    view->renameField()->selectAll();
    QTest::keyClicks(view->renameField(), " Dos bis ");
    // Escape drops what was typed, so the folder keeps "Dos".
    QTest::keyClick(view->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(view->renameField());
    EXPECT_EQ(store->data().folders[2].name, "Dos");

    view->startRename("dos");
    EXPECT_EQ(view->renameField()->text(), "Dos"); // each rename starts from the stored name
    view->renameField()->selectAll();
    QTest::keyClicks(view->renameField(), " Dos bis ");
    QTest::keyClick(view->renameField(), Qt::Key_Return);
    EXPECT_EQ(store->data().folders[2].name, "Dos bis");
    EXPECT_EQ(labelText(view->folderRow("dos"), "name"), "Dos bis");
}

TEST_F(NotesViewFixture, TappingFoldersAndNotesDrivesTheEditorPane)
{
    openNotebook();
    auto view = makeView();
    ASSERT_TRUE(view->editor());
    EXPECT_EQ(view->editor()->noteId(), "a");

    clickNote(*view, "b");
    EXPECT_EQ(store->data().selectedNoteId, QStringLiteral("b"));
    EXPECT_EQ(view->editor()->noteId(), "b");

    // Tapping the selected folder again opens its first note.
    click(view->folderRow("uno"));
    EXPECT_EQ(view->editor()->noteId(), "a");

    click(view->folderRow("dos"));
    EXPECT_FALSE(view->editor());
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_TRUE(view->emptyStateButton()->isVisible());
    EXPECT_EQ(view->emptyStateButton()->text(), "Nueva nota en Dos");
    store->renameFolder(QStringLiteral("dos"), QStringLiteral("I&D"));
    // Qt button text treats "&" as a shortcut marker, so a literal ampersand has to be written as
    // "&&".
    EXPECT_EQ(view->emptyStateButton()->text(), "Nueva nota en I&&D"); // shown with its "&", no shortcut
    view->emptyStateButton()->click();
    ASSERT_TRUE(view->editor());
    EXPECT_EQ(view->editor()->folderId(), "dos");
    EXPECT_EQ(view->editor()->titleField()->text(), "Sin título");
    EXPECT_EQ(view->noteIds().size(), 1);
}

TEST_F(NotesViewFixture, AStaleFolderSelectionHighlightsNothingButTheEditorUsesTheFirstFolder)
{
    // "nowhere" matches no folder: no note list is shown, there is no "Nueva nota" button and no
    // editor, and the empty state offers the first folder, "g".
    openNotebook("nowhere", "b");
    auto view = makeView();
    EXPECT_TRUE(view->noteIds().isEmpty()); // no folder expanded
    EXPECT_FALSE(view->newNoteButton());
    EXPECT_FALSE(view->editor());
    EXPECT_EQ(view->emptyStateButton()->text(), "Nueva nota en Globales");
    view->emptyStateButton()->click();
    EXPECT_EQ(store->data().folders[0].notes.size(), 1);
    EXPECT_EQ(view->editor()->folderId(), "g");
}

TEST_F(NotesViewFixture, ContextMenusDeleteAtOnce)
{
    openNotebook();
    auto view = makeView();
    std::unique_ptr<QMenu> noteMenu(view->noteMenu("a", "uno"));
    EXPECT_EQ(actionTexts(noteMenu.get()), (QStringList{"Eliminar nota"}));
    trigger(noteMenu.get(), "Eliminar nota");
    // Deleting the open note "a" opens "b", with no confirmation step.
    EXPECT_EQ(view->editor()->noteId(), "b");
    EXPECT_EQ(view->noteIds().size(), 1);

    std::unique_ptr<QMenu> folderMenu(view->folderMenu("uno"));
    trigger(folderMenu.get(), "Eliminar carpeta");
    EXPECT_FALSE(view->folderRow("uno"));
    // With "uno" deleted, the selection falls to "g", the first folder, and no note is open.
    EXPECT_EQ(store->data().selectedFolderId, QStringLiteral("g"));
    EXPECT_FALSE(view->editor());

    std::unique_ptr<QMenu> newNote(view->folderMenu("dos"));
    trigger(newNote.get(), "Nueva nota");
    EXPECT_EQ(view->editor()->folderId(), "dos");
}

// Both views observe one store, so a note created in one is opened and listed in the other.
TEST_F(NotesViewFixture, BothWindowsShowTheSameSelection)
{
    openNotebook();
    auto main = makeView(ResizableSplit::Axis::horizontal);
    auto panel = makeView(ResizableSplit::Axis::vertical);
    main->newNoteButton()->click();
    const QString created = *store->data().selectedNoteId;
    ASSERT_TRUE(panel->editor());
    EXPECT_EQ(panel->editor()->noteId(), created);
    EXPECT_TRUE(panel->noteIndex(created).isValid());
}

TEST_F(NotesViewFixture, ALongFolderNameGivesWaySoTheCountAndTheTimeStayInSight)
{
    openNotebook();
    store->renameFolder(QStringLiteral("uno"),
                        QStringLiteral("Proyectos del cliente de Guatemala para el año 2024 y los siguientes"));
    auto view = makeView();
    view->resize(620, 400);
    QWidget *listPane = view->findChild<QWidget *>(QStringLiteral("notesListPane"));
    auto *count = view->folderRow("uno")->findChild<QLabel *>(QStringLiteral("count"));
    NoteEditor *editor = view->editor();
    ASSERT_TRUE(listPane && count && editor);
    // The size is waited for because the count's room depends on the list pane's final width of
    // 240.
    ASSERT_TRUE(waitUntil([&] { return view->split()->shownPrimarySize() == 240; }));
    // Lets the layouts settle before the widget geometry is read.
    QCoreApplication::processEvents();

    // Maps the widget's right edge into the ancestor's coordinates, so it can be compared with the
    // ancestor's width.
    const auto rightEdgeIn = [](QWidget *widget, QWidget *ancestor) {
        return widget->mapTo(ancestor, QPoint(widget->width(), 0)).x();
    };
    EXPECT_LE(rightEdgeIn(count, listPane), listPane->width());
    // At least its size hint: the long name gave up the room, not the count.
    EXPECT_GE(count->width(), count->sizeHint().width());
    QLabel *time = editor->modifiedLabel();
    EXPECT_LE(rightEdgeIn(time, editor), editor->width());
    EXPECT_GE(time->width(), time->sizeHint().width());
}

// Tab reads the folder column as it stands: the folders are one stop (the selected folder's row;
// the arrows move inside), and under the selected one its notes and "Nueva nota", also after
// another folder is chosen and one is added.
TEST_F(NotesViewFixture, TabReadsTheFoldersAndTheirNotesTopToBottom)
{
    openNotebook();
    auto view = makeView();
    QWidget *list = view->findChild<QWidget *>(QStringLiteral("noteList"));
    ASSERT_TRUE(list);
    // Walks the focus chain from the view back round to the view, and keeps the visible,
    // Tab-focusable widgets inside the folder column, which is the list's parent.
    const auto tabOrder = [&] {
        // The visible controls of the folder column, in the window's Tab order from its start.
        QList<QWidget *> order;
        QWidget *column = list->parentWidget();
        for (QWidget *w = view->nextInFocusChain(); w != view.get(); w = w->nextInFocusChain()) {
            if (column->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible())
                order << w;
        }
        return order;
    };
    EXPECT_EQ(tabOrder(), (QList<QWidget *>{view->folderRow("uno"), list, view->newNoteButton()}));
    const QString added = store->createFolder(QStringLiteral("Tres")).id;
    store->selectFolder(QStringLiteral("g"));
    store->createNote(QStringLiteral("g"));
    // Lets the view rebuild its rows after the store changes before the chain is walked.
    QCoreApplication::processEvents();
    EXPECT_EQ(tabOrder(), (QList<QWidget *>{view->folderRow("g"), list, view->newNoteButton()}));
    EXPECT_TRUE(view->folderRow(added)->isVisible());
}

// The row the keyboard is on in the notes list is drawn so that it can be seen while the list
// has the keyboard's focus: a ring that stands out 3:1 from the row as drawn without the focus.
TEST(NoteListFocus, TheKeyboardsRowIsRingedWhileTheListHasTheFocus)
{
    // Converts each sRGB channel to linear light and weights the channels; white gives 1 and black
    // gives 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const auto contrast = [&](const QColor &a, const QColor &b) {
        const double la = luminance(a), lb = luminance(b);
        // Symmetric in its arguments; for white against black, (1 + 0.05) / (0 + 0.05) = 21.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: rgb(20, 20, 22);"));
    auto *layout = new QVBoxLayout(&window);
    auto *list = new NoteListView(&window);
    // A second focusable widget, so that the row can be grabbed while the list does not have the
    // focus.
    auto *sink = new QPushButton(QStringLiteral("otro"), &window);
    layout->addWidget(list);
    layout->addWidget(sink);
    Note first, second;
    first.id = QStringLiteral("a");
    first.title = QStringLiteral("Uno");
    second.id = QStringLiteral("b");
    second.title = QStringLiteral("Dos");
    // Passes "a" as the selected note but puts the keyboard's row on "b", so the grabbed row is
    // not the selected one.
    list->noteModel()->setNotes(QStringLiteral("f"), {first, second}, QStringLiteral("a"));
    list->setCurrentIndex(list->model()->index(1, 0));
    window.resize(300, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Qt styles use this attribute to decide whether to draw focus indicators.
    window.setAttribute(Qt::WA_KeyboardFocusChange);

    sink->setFocus(Qt::TabFocusReason);
    const QRect row = list->visualRect(list->model()->index(1, 0));
    // Grabs the same rectangle before and after the focus moves, so the two images line up pixel
    // for pixel.
    const QImage plain = list->viewport()->grab(row).toImage();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    const QImage focused = list->viewport()->grab(row).toImage();
    ASSERT_EQ(plain.size(), focused.size());
    // Starts at 1, the contrast of two identical colours; a single pixel that reaches 3:1 is
    // enough to pass.
    double strongest = 1;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x)
            strongest = std::max(strongest, contrast(plain.pixelColor(x, y), focused.pixelColor(x, y)));
    }
    EXPECT_GE(strongest, 3.0);
}
