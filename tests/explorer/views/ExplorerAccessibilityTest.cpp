/*
 * Drives ExplorerView from the keyboard and through Qt's accessibility interfaces to check what a
 * keyboard or screen-reader user gets. It covers Shift+F10 menus, focus after trashing, moving
 * between folders and the new-folder row, errors announced as alerts, row descriptions, and
 * selection state with its change events. The fixture stores a folder, builds the view in an
 * active window of its own and waits for the first listing. Helpers then read the list's current
 * item, its accessible cells and the open popup menu.
 */
#include "explorer/views/ExplorerView.h"

#include "../ExplorerFixture.h"
#include "AccessibleEvents.h"
#include "explorer/ExplorerListing.h"
#include "explorer/views/ExplorerEntryList.h"
#include "explorer/views/ExplorerNewFolderRow.h"
#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The explorer as a keyboard and screen-reader user meets it: in a window of its own, with the
// application's keyboard conventions.
class ExplorerAccessibilityTest : public ExplorerTest {
protected:
    // Installed before show builds any view, so every widget the tests press keys on runs under
    // the same conventions.
    void SetUp() override { Accessibility::installKeyboardConventions(); }

    // Returns only once the window is active and the first listing is in, so key clicks reach the
    // view and the list has rows.
    ExplorerView *show(const QString &folder)
    {
        storeFolder(folder);
        view = std::make_unique<ExplorerView>(defaults, services);
        view->resize(600, 400);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        EXPECT_TRUE(listed(*view->state()));
        return view.get();
    }
    ExplorerEntryList *list() const { return view->entryList(); }
    // An empty string when the list has no current index.
    QString currentName() const { return list()->currentIndex().data().toString(); }
    // The list's items as a screen reader reads them.
    QAccessibleInterface *item(int row) const
    {
        // The list is exposed as a table; a row's item is its cell in column 0. The result is null
        // when no table interface is offered.
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list());
        return table && table->tableInterface() ? table->tableInterface()->cellAt(row, 0) : nullptr;
    }
    // Runs queued deleteLater deletions first, then pending events, so a closed menu is gone and
    // focus has moved back before the checks.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // The menu that is open now, if any.
    static QMenu *openMenu() { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }

    std::unique_ptr<ExplorerView> view;
};

TEST_F(ExplorerAccessibilityTest, ShiftF10OpensTheCurrentEntrysMenuAndTrashingKeepsTheKeyboardInTheList)
{
    dir.file(QStringLiteral("a.txt"), "a");
    dir.file(QStringLiteral("b.txt"), "bb");
    dir.file(QStringLiteral("c.txt"), "ccc");
    show(dir.path());
    list()->setFocus();
    ASSERT_EQ(currentName(), QStringLiteral("a.txt")) << "the list comes with a current item";
    QTest::keyClick(list(), Qt::Key_Down);
    ASSERT_EQ(currentName(), QStringLiteral("b.txt"));

    QString asked;
    // Stands in for the confirmation dialog: it records the name asked about and always accepts.
    view->setConfirm([&](QWidget *, const QString &name) {
        asked = name;
        return true;
    });
    QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
    QMenu *menu = openMenu();
    ASSERT_TRUE(menu) << "Shift+F10 opens the entry's menu";
    ASSERT_TRUE(menu->activeAction());
    EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("Mostrar en el gestor de archivos"));
    QAction *remove = nullptr;
    // Keeps the last action with this text; it stays null if none has it.
    for (QAction *a : menu->actions())
        remove = a->text() == QStringLiteral("Eliminar") ? a : remove;
    ASSERT_TRUE(remove);
    // The menu is closed before the action runs, so the removal and the refocus happen with no
    // popup open.
    menu->close();
    remove->trigger();
    ASSERT_TRUE(listed(*view->state()));
    settle();

    EXPECT_EQ(asked, QStringLiteral("b.txt"));
    EXPECT_FALSE(QFile::exists(dir.at(QStringLiteral("b.txt"))));
    // The window's focus (back once the menu is gone): the list, on the item after the trashed one.
    EXPECT_EQ(view->focusWidget(), list());
    // With b.txt gone, c.txt, the item after it, becomes current.
    EXPECT_EQ(currentName(), QStringLiteral("c.txt"));

    // The last one: the one before it takes its place.
    QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(openMenu());
    openMenu()->close();
    // Deleting c.txt, now the last row, leaves a.txt, the row before it, current.
    view->confirmDelete(FilePath::fromText(dir.at(QStringLiteral("c.txt"))));
    ASSERT_TRUE(listed(*view->state()));
    settle();
    EXPECT_EQ(view->focusWidget(), list());
    EXPECT_EQ(currentName(), QStringLiteral("a.txt"));
}

TEST_F(ExplorerAccessibilityTest, ErrorsAreAnAlertAndAreAnnounced)
{
    dir.folder(QStringLiteral("taken"));
    dir.file(QStringLiteral("gone.txt"));
    show(dir.path());
    AccessibleEvents events;
    auto *banner = view->findChild<QLabel *>(QStringLiteral("explorerBanner"));
    ASSERT_TRUE(banner);

    view->state()->beginNewFolder();
    view->state()->setNewFolderName(QStringLiteral("taken"));
    view->state()->createFolder();
    ASSERT_TRUE(view->state()->hasError());
    const QString error = view->state()->errorMessage();
    // The folder already exists, so creation fails with this message prefix.
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se pudo crear — ")));
    // The announcer carries the text as its accessible name, and an announcement event is sent as
    // well.
    EXPECT_EQ(Accessibility::announcer(view.get())->accessibleName(), error);
    EXPECT_TRUE(events.announced(error));
    QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(banner);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), error);

    // The same text again is still news: it is said again.
    events.clear();
    // The same failure repeated must send the same text again, not be dropped as unchanged.
    view->state()->createFolder();
    EXPECT_TRUE(events.announced(error));

    events.clear();
    // Makes the fake trash fail. The shown message joins the fixed prefix with this reason.
    desktop.trashError = QStringLiteral("sin permiso");
    view->setConfirm([](QWidget *, const QString &) { return true; });
    view->confirmDelete(FilePath::fromText(dir.at(QStringLiteral("gone.txt"))));
    EXPECT_TRUE(events.announced(QStringLiteral("No se pudo eliminar — sin permiso")));

    // A cleared banner says nothing.
    events.clear();
    // A successful reload clears the error: the banner hides and nothing is announced.
    view->state()->reload();
    ASSERT_TRUE(listed(*view->state()));
    EXPECT_TRUE(events.announcements().isEmpty());
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(ExplorerAccessibilityTest, RowsSayFolderOrFileAndTheirSize)
{
    dir.folder(QStringLiteral("src"));
    // 1500 bytes. The check below uses sizeText(1500), so it does not depend on how sizes are
    // formatted.
    dir.file(QStringLiteral("notes.txt"), QByteArray(1500, 'x'));
    show(dir.path());
    QAccessibleInterface *folder = item(0);
    QAccessibleInterface *file = item(1);
    ASSERT_TRUE(folder && file);
    EXPECT_EQ(folder->role(), QAccessible::ListItem);
    EXPECT_EQ(folder->text(QAccessible::Name), QStringLiteral("src"));
    EXPECT_EQ(folder->text(QAccessible::Description), QStringLiteral("Carpeta"));
    EXPECT_EQ(file->text(QAccessible::Name), QStringLiteral("notes.txt"));
    const QString description = file->text(QAccessible::Description);
    EXPECT_TRUE(description.startsWith(QStringLiteral("Archivo, "))) << description.toStdString();
    EXPECT_TRUE(description.contains(ExplorerListing::sizeText(1500))) << description.toStdString();
}

TEST_F(ExplorerAccessibilityTest, TheFocusAndTheCurrentItemFollowTheWork)
{
    dir.folder(QStringLiteral("inner"));
    dir.file(QStringLiteral("inner/first.txt"));
    dir.file(QStringLiteral("inner/second.txt"));
    show(dir.path());
    list()->setFocus();

    // Return enters the folder: its first item is current.
    ASSERT_EQ(currentName(), QStringLiteral("inner"));
    // Folders come first, so "inner" was current. Return enters it, and its first file becomes
    // current with the focus still in the list.
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_TRUE(listed(*view->state()));
    ASSERT_EQ(view->state()->currentPath(), FilePath::fromText(dir.at(QStringLiteral("inner"))));
    EXPECT_TRUE(list()->hasFocus());
    EXPECT_EQ(currentName(), QStringLiteral("first.txt"));

    // Escape in the new-folder row: back on "Nueva carpeta".
    auto *newFolder = view->findChild<QPushButton *>(QStringLiteral("explorerNewFolder"));
    auto *row = view->findChild<ExplorerNewFolderRow *>();
    newFolder->setFocus();
    QTest::keyClick(newFolder, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->nameField()->hasFocus(); }));
    QTest::keyClick(row->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(newFolder->hasFocus());

    // A new folder: the keyboard lands on it in the list.
    QTest::keyClick(newFolder, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->nameField()->hasFocus(); }));
    // The leading spaces are trimmed: the check below looks for "made".
    QTest::keyClicks(row->nameField(), QStringLiteral("  made"));
    QList<QWidget *> focused;
    // Records every widget that gains focus while the folder is created and listed.
    const auto spy = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget *, QWidget *now) { focused << now; });
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    ASSERT_TRUE(listed(*view->state()));
    settle();
    QObject::disconnect(spy);
    ASSERT_TRUE(QFileInfo(dir.at(QStringLiteral("inner/made"))).isDir());
    EXPECT_TRUE(list()->hasFocus());
    EXPECT_EQ(currentName(), QStringLiteral("made"));
    // Focus goes straight from the name field to the list, never by way of the button.
    EXPECT_FALSE(focused.contains(newFolder)) << "nothing else is read on the way to the new folder";

    // "Cancelar" also hands the keyboard back to the opener.
    newFolder->setFocus();
    QTest::keyClick(newFolder, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->nameField()->hasFocus(); }));
    row->cancelButton()->setFocus();
    // Space activates the focused cancel button.
    QTest::keyClick(row->cancelButton(), Qt::Key_Space);
    EXPECT_TRUE(newFolder->hasFocus());
}

TEST_F(ExplorerAccessibilityTest, TheSelectedEntryIsExposedAndItsChangesSent)
{
    dir.file(QStringLiteral("a.txt"));
    dir.file(QStringLiteral("b.txt"));
    show(dir.path());
    list()->setFocus();
    AccessibleEvents events;

    // Moving the current row also selects it, so the state now has a selected ID.
    QTest::keyClick(list(), Qt::Key_Down); // arrows select the row they move to
    ASSERT_TRUE(view->state()->selectedID());
    EXPECT_TRUE(item(0)->state().selectable);
    EXPECT_FALSE(item(0)->state().selected);
    EXPECT_TRUE(item(1)->state().selected);
    // Only b.txt changes state, because a.txt was not selected before the move.
    const auto changes = events.of(QAccessible::StateChanged);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().name, QStringLiteral("b.txt"));
    EXPECT_TRUE(changes.first().changed.selected);

    events.clear();
    QTest::keyClick(list(), Qt::Key_Up);
    EXPECT_TRUE(item(0)->state().selected);
    EXPECT_FALSE(item(1)->state().selected);
    QStringList named;
    // Moving back changes both rows: one selected, one deselected. The names are sorted because
    // the order of the events is not checked.
    for (const auto &e : events.of(QAccessible::StateChanged))
        named << e.name;
    named.sort();
    EXPECT_EQ(named, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // Going up clears the selection; nothing in the parent shows as selected.
    view->state()->goUp();
    ASSERT_TRUE(listed(*view->state()));
    // After leaving the folder by goUp, no row of the parent listing shows as selected.
    for (int row = 0; row < list()->model()->rowCount(); ++row)
        EXPECT_FALSE(item(row)->state().selected) << row;
}

} // namespace
