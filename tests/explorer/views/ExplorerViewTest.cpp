/*
 * Tests the whole ExplorerView widget: how it registers as the explorer tab and how its header,
 * error banner and empty label track the folder. Further tests cover listing a folder whose mount
 * stops answering, clicks and double clicks, the row menu, delete confirmation, the new-folder row
 * and drops. Each view is built with the fixture's defaults and services, whose desktop part
 * records opened, revealed and trashed paths instead of acting on them. The tests drive the view
 * through its state object, synthetic mouse and key events, or menus from entryMenu. Listings,
 * selection and focus arrive through the event loop, so checks wait with listed, waitUntil or
 * finishPendingWork.
 */
#include "explorer/views/ExplorerView.h"

#include "explorer/FolderListings.h"

#include "../ExplorerFixture.h"
#include "TempHome.h"
#include "ui/TabContent.h"
#include "explorer/views/ExplorerEntryList.h"
#include "ui/SymbolIcon.h"
#include "explorer/views/ExplorerNewFolderRow.h"
#include "explorer/views/ExplorerRegistration.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ExplorerViewTest : public ExplorerTest {
protected:
    std::unique_ptr<ExplorerView> showing(const QString &folder)
    {
        storeFolder(folder);
        auto view = std::make_unique<ExplorerView>(defaults, services);
        view->resize(600, 400);
        view->show();
        EXPECT_TRUE(listed(*view->state()));
        return view;
    }

    // What the window system sends for a double click: a click, then the second press as a double click.
    static void doubleClick(ExplorerEntryList *list, int row)
    {
        // The point is the centre of rowRect, so the press lands on that row whatever the row
        // height.
        const QPoint at = list->rowRect(row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    static QString pathText(const ExplorerView &view)
    {
        return view.findChild<QLabel *>(QStringLiteral("explorerPath"))->text();
    }
    // Separators show as an em dash, so one list states both the action texts and where the menu
    // is divided.
    static QStringList menuTexts(QMenu *menu)
    {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        return texts;
    }
    // Returns the first action whose text matches exactly, or nullptr when none does.
    static QAction *action(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

TEST_F(ExplorerViewTest, RegisteredAsTheExplorerTabStartingEmptyUntilShown)
{
    // Points the shared defaults at a file in the test's settings folder; the call without
    // arguments at the end puts the shared defaults back.
    UserDefaults::resetSharedForTesting(settingsDir.filePath(QStringLiteral("shared.conf")));
    TabContent::Registry tabs;
    registerExplorerViews(tabs);
    {
        // Inside the block, the tab's widget is destroyed before the shared defaults are reset.
        std::unique_ptr<QWidget> content(tabs.makeMain(MainTab::explorer, {}));
        auto *view = qobject_cast<ExplorerView *>(content.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->state()->currentPath(), FilePath::fromText(QDir::homePath()));
        // With no folder stored, the view starts at home, shown as a tilde. It still has no
        // entries and no error: nothing is read until the view is shown.
        EXPECT_EQ(pathText(*view), QStringLiteral("~"));
        EXPECT_TRUE(view->state()->entries().isEmpty());
        EXPECT_FALSE(view->state()->hasError());
    }
    UserDefaults::resetSharedForTesting();
}

TEST_F(ExplorerViewTest, HeaderBannerAndEmptyStateFollowTheFolder)
{
    // The folder's only file starts with a dot, and the view still shows the empty label for it.
    dir.file(QStringLiteral(".hidden"));
    auto view = showing(dir.path());
    auto *banner = view->findChild<QLabel *>(QStringLiteral("explorerBanner"));
    auto *empty = view->findChild<QLabel *>(QStringLiteral("explorerEmpty"));
    auto *up = view->findChild<QAbstractButton *>(QStringLiteral("explorerUp"));

    EXPECT_EQ(pathText(*view), dir.path());
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("Carpeta vacía"));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(up->isEnabled());

    dir.folder(QStringLiteral("gone"));
    view->state()->enterFolder({FilePath::fromText(dir.at(QStringLiteral("gone"))), true, 0});
    ASSERT_TRUE(listed(*view->state())); // a reading asked for again meanwhile would join this one
    // The folder is removed after it was listed, so the reload fails and the banner carries the
    // error text after its fixed prefix.
    QDir(dir.at(QStringLiteral("gone"))).removeRecursively();
    view->state()->reload();
    ASSERT_TRUE(listed(*view->state()));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->text().startsWith(QStringLiteral("No se puede leer la carpeta — ")));

    // Going up from the unreadable folder lists its parent and hides the banner.
    QTest::mouseClick(up, Qt::LeftButton);
    ASSERT_TRUE(listed(*view->state()));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(pathText(*view), dir.path());

    view->state()->enterFolder({FilePath("/"), true, 0});
    EXPECT_EQ(pathText(*view), QStringLiteral("/"));
    // The root has no parent, so the up button is disabled.
    EXPECT_FALSE(up->isEnabled());

    // While a folder is read nothing says it is empty; once read, an empty one says so.
    view->state()->enterFolder({FilePath::fromText(dir.path()), true, 0});
    // This is checked at once, before the listing ends.
    EXPECT_FALSE(empty->isVisible());
    ASSERT_TRUE(listed(*view->state()));
    EXPECT_TRUE(empty->isVisible());
}

// A folder holding a mount that stopped answering, its tab shown ten times: each time every name
// shows, the dead one without a size, and going up lists the parent all the same.
TEST_F(ExplorerViewTest, AFolderWithADeadMountIsListedEachTimeAndHoldsUpNoOther)
{
    using namespace std::chrono_literals;
    // StuckStat's call is handed to FolderListings, and its per-name call count is checked below.
    // release at the end lets go of what it held.
    StuckStat stat;
    FolderListings listings{{2, 4, 100ms, stat.call()}};
    // The view reads through these listings. The listings, the stat and the folder all outlive the
    // inner block that holds the view.
    services.listings = &listings;
    dir.file(QStringLiteral("nas/notes.txt"), "12345");
    dir.file(QStringLiteral("nas/dead"));
    storeFolder(dir.at(QStringLiteral("nas")));
    {
        ExplorerView view(defaults, services);
        view.resize(600, 400);
        // Each showing waits up to 30 seconds for the listing to end, then hides the view before
        // the next showing.
        for (int shown = 0; shown < 10; ++shown) {
            SCOPED_TRACE(shown);
            view.show();
            ASSERT_TRUE(waitUntil([&] { return !view.state()->isListing(); }, 30000));
            const QAbstractItemModel *rows = view.entryList()->model();
            ASSERT_EQ(rows->rowCount(), 2);
            // Row 0 is dead, which sorts before notes.txt. Its description carries no size, while
            // notes.txt adds sizeText(5) for its five bytes.
            EXPECT_EQ(rows->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("dead"));
            EXPECT_EQ(rows->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Archivo"));
            EXPECT_EQ(rows->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(),
                      QStringLiteral("Archivo, ") + ExplorerListing::sizeText(5));
            view.hide();
        }
        // Over all ten showings, the stat of the dead entry was asked for only once.
        EXPECT_EQ(stat.calls("dead"), 1);

        view.show();
        // Going up lists the parent, whose only entry is the nas folder, while dead's stat is
        // still held.
        view.state()->goUp();
        ASSERT_TRUE(waitUntil([&] { return !view.state()->isListing(); }, 30000));
        EXPECT_EQ(view.state()->currentPath(), FilePath::fromText(dir.path()));
        EXPECT_EQ(view.entryList()->model()->rowCount(), 1); // "nas"
    }
    // Releases the held stat and waits for FolderListings to report no stuck threads, so none
    // outlive the test.
    stat.release();
    EXPECT_TRUE(waitUntil([&] { return listings.stuckThreads() == 0; }, 30000));
}

TEST_F(ExplorerViewTest, ClickSelectsDoubleClickOpensWithoutSelecting)
{
    dir.file(QStringLiteral("sub/inner.txt"));
    dir.file(QStringLiteral("file.txt"));
    auto view = showing(dir.path());
    auto *list = view->findChild<ExplorerEntryList *>();
    ASSERT_TRUE(list->isVisible());

    // Row 1 is file.txt and row 0 is sub: folders are listed before files, even though file.txt
    // sorts first by name.
    doubleClick(list, 1);
    // Past the moment the first click's selection would have come.
    ASSERT_TRUE(finishPendingWork(QApplication::doubleClickInterval()));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(dir.at(QStringLiteral("file.txt")))});
    EXPECT_FALSE(view->state()->selectedID());

    // A single click on row 0 selects sub. The selection arrives later, hence the wait.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    EXPECT_TRUE(waitUntil([&] { return view->state()->selectedID().has_value(); }, 5000));
    EXPECT_EQ(*view->state()->selectedID(), FilePath::fromText(dir.at(QStringLiteral("sub"))));

    // Double-clicking a folder enters it; its only entry is inner.txt.
    doubleClick(list, 0);
    ASSERT_TRUE(listed(*view->state()));
    EXPECT_EQ(pathText(*view), dir.at(QStringLiteral("sub")));
    EXPECT_EQ(view->state()->entries().size(), 1);
}

TEST_F(ExplorerViewTest, RowMenuOffersEnterOnlyForFoldersAndCopiesThePathAlone)
{
    dir.folder(QStringLiteral("sub"));
    dir.file(QStringLiteral("file.txt"));
    auto view = showing(dir.path());
    const FileEntry folder = view->state()->entries().at(0);
    const FileEntry file = view->state()->entries().at(1);

    // entryMenu hands back a menu the caller owns, so unique_ptr deletes it.
    std::unique_ptr<QMenu> folderMenu(view->entryMenu(folder));
    EXPECT_EQ(menuTexts(folderMenu.get()),
              (QStringList{QStringLiteral("Mostrar en el gestor de archivos"), QStringLiteral("Copiar ruta"),
                           QStringLiteral("—"), QStringLiteral("Entrar"), QStringLiteral("—"), QStringLiteral("Eliminar")}));
    std::unique_ptr<QMenu> fileMenu(view->entryMenu(file));
    EXPECT_EQ(menuTexts(fileMenu.get()),
              (QStringList{QStringLiteral("Mostrar en el gestor de archivos"), QStringLiteral("Copiar ruta"),
                           QStringLiteral("—"), QStringLiteral("Eliminar")}));

    // The clipboard takes ownership of previous. It holds both text and HTML, so the copy can be
    // seen to replace the whole contents, not only the text.
    auto *previous = new QMimeData;
    previous->setText(QStringLiteral("old"));
    previous->setHtml(QStringLiteral("<b>old</b>"));
    QGuiApplication::clipboard()->setMimeData(previous);
    action(fileMenu.get(), QStringLiteral("Copiar ruta"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir.at(QStringLiteral("file.txt")));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());

    action(fileMenu.get(), QStringLiteral("Mostrar en el gestor de archivos"))->trigger();
    EXPECT_EQ(desktop.revealed, QStringList{dir.at(QStringLiteral("file.txt"))});

    // Entrar enters the folder at once: the path changes without any listing being awaited.
    action(folderMenu.get(), QStringLiteral("Entrar"))->trigger();
    EXPECT_EQ(view->state()->currentPath(), FilePath::fromText(dir.at(QStringLiteral("sub"))));
}

TEST_F(ExplorerViewTest, DeleteAsksFirstAndCancelChangesNothing)
{
    dir.file(QStringLiteral("a.txt"));
    auto view = showing(dir.path());
    const FileEntry entry = view->state()->entries().at(0);
    QStringList asked;
    bool answer = false;
    // The lambda captures asked and answer by reference, so changing answer later changes what the
    // next confirmation returns without setting a new one.
    view->setConfirm([&](QWidget *, const QString &name) {
        asked.append(name);
        return answer;
    });

    std::unique_ptr<QMenu> menu(view->entryMenu(entry));
    // When refused, the file's name was asked about, nothing went to the trash and the entry
    // stays.
    action(menu.get(), QStringLiteral("Eliminar"))->trigger();
    EXPECT_EQ(asked, QStringList{QStringLiteral("a.txt")});
    EXPECT_TRUE(desktop.trashed.isEmpty());
    EXPECT_EQ(view->state()->entries().size(), 1);

    answer = true;
    // The same menu is reused; this time the confirmation agrees, and the path goes to the desktop
    // trash.
    action(menu.get(), QStringLiteral("Eliminar"))->trigger();
    EXPECT_EQ(desktop.trashed, QStringList{dir.at(QStringLiteral("a.txt"))});
}

TEST_F(ExplorerViewTest, NewFolderRowTakesFocusAndAnswersReturnAndEscape)
{
    auto view = showing(dir.path());
    // Activates the window so keyboard focus can move into the new-folder row.
    view->activateWindow();
    auto *row = view->findChild<ExplorerNewFolderRow *>();
    EXPECT_FALSE(row->isVisible());

    QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("explorerNewFolder")), Qt::LeftButton);
    EXPECT_TRUE(row->isVisible());
    // Focus reaches the name field through the event loop, so it is polled.
    EXPECT_TRUE(waitUntil([&] { return view->state()->newFolderFocused(); }, 5000));

    // A name of only spaces leaves the create button disabled. Return then does nothing, and the
    // row stays open with its text.
    QTest::keyClicks(row->nameField(), QStringLiteral("  "));
    EXPECT_FALSE(row->createButton()->isEnabled());
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    EXPECT_TRUE(row->isVisible());

    // Appended to the two spaces, the field holds "  Docs ", which is trimmed to Docs when the
    // folder is created.
    QTest::keyClicks(row->nameField(), QStringLiteral("Docs "));
    EXPECT_TRUE(row->createButton()->isEnabled());
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    ASSERT_TRUE(listed(*view->state()));
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(QFileInfo(dir.at(QStringLiteral("Docs"))).isDir());
    EXPECT_EQ(view->state()->entries().size(), 1);

    // beginNewFolder opens the row without the button. Escape closes it and clears the typed name.
    view->state()->beginNewFolder();
    QTest::keyClicks(row->nameField(), QStringLiteral("x"));
    QTest::keyClick(row->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(row->isVisible());
    EXPECT_EQ(view->state()->newFolderName(), QString());
}

TEST_F(ExplorerViewTest, DroppedFilesAreCopiedInAndTheDropIsACopy)
{
    const QString source = dir.file(QStringLiteral("from/report.pdf"), "pdf");
    const QString shown = dir.folder(QStringLiteral("shown"));
    // A file of the same name already exists in the shown folder, which forces a new name for the
    // copy.
    dir.file(QStringLiteral("shown/report.pdf"), "old");
    auto view = showing(shown);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(source)});
    const QPoint at = view->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
    // The drag proposes a move. The view accepts the enter event and marks itself as the drop
    // target.
    enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(view->state()->isDropTargeted());

    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
    // The drop also proposes a move but is accepted as a copy: the source keeps its content, the
    // old file stays, and the copy takes the name report (2).pdf.
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(view.get(), &drop);
    ASSERT_TRUE(listed(*view->state()));
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_FALSE(view->state()->isDropTargeted());
    EXPECT_EQ(ScratchFolder::read(dir.at(QStringLiteral("shown/report (2).pdf"))), "pdf");
    EXPECT_EQ(ScratchFolder::read(source), "pdf");
    EXPECT_EQ(view->state()->entries().size(), 2);
}

} // namespace

namespace {

TEST(ExplorerSymbols, EveryKindOfFileHasAnIconOfItsOwn)
{
    const QStringList symbols{QStringLiteral("doc.text"),      QStringLiteral("doc.text.below.ecg"),
                              QStringLiteral("doc.plaintext"), QStringLiteral("photo"),
                              QStringLiteral("film"),          QStringLiteral("music.note"),
                              QStringLiteral("doc.richtext"),  QStringLiteral("archivebox"),
                              QStringLiteral("doc"),           QStringLiteral("folder.fill")};
    QList<QImage> images;
    for (const QString &symbol : symbols) {
        // Each symbol is drawn at 14 pixels in black and compared with every image before it, so
        // ten symbols make 45 comparisons; any two identical images fail the test.
        const QImage image = SymbolIcon::pixmap(symbol, 14, Qt::black).toImage();
        EXPECT_FALSE(image.isNull()) << symbol.toStdString();
        for (qsizetype i = 0; i < images.size(); ++i)
            EXPECT_NE(image, images[i]) << symbol.toStdString() << " looks like " << symbols[i].toStdString();
        images.append(image);
    }
}

} // namespace
