/*
 * Drives ExplorerState through navigation, selection, error banners, drops, the new-folder row,
 * the Trash and the publishing of listings. Every explorer is built on the fixture's shared
 * UserDefaults and recording desktop. A listing is read off the main thread, so after each action
 * that lists again the tests call listed() before they look at the entries. Two explorers on the
 * same defaults show that a folder stored by one is followed by the other. Banner texts are
 * checked by their fixed prefix plus a non-empty reason, since the reason comes from the system.
 */
#include "explorer/ExplorerState.h"

#include "ExplorerFixture.h"
#include "TempHome.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Display names of the explorer's current entries, in the order shown.
QStringList names(const ExplorerState &state)
{
    QStringList out;
    for (const FileEntry &entry : state.entries())
        out.append(entry.displayName());
    return out;
}

// Points into the explorer's current entries, so it is only valid until the next listing replaces
// them; null when no entry shows that name.
const FileEntry *find(const ExplorerState &state, const QString &name)
{
    for (const FileEntry &entry : state.entries())
        if (entry.displayName() == name)
            return &entry;
    return nullptr;
}

class ExplorerStateTest : public ExplorerTest {
protected:
    // An explorer showing the scratch folder.
    std::unique_ptr<ExplorerState> showing(const QString &folder)
    {
        // The folder has to be stored before the explorer is constructed, because the explorer
        // takes its starting folder from the defaults when it is made.
        storeFolder(folder);
        auto state = std::make_unique<ExplorerState>(defaults, services);
        // A new explorer starts with no entries; reload is what reads the folder.
        state->reload();
        EXPECT_TRUE(listed(*state));
        return state;
    }
};

TEST_F(ExplorerStateTest, StartsAtHomeUnlessAFolderIsStoredAndStartsEmpty)
{
    // With nothing stored it starts at home, which displays as "~", and nothing is listed until
    // reload is called.
    ExplorerState fresh(defaults, services);
    EXPECT_EQ(fresh.currentPath(), FilePath::fromText(QDir::homePath()));
    EXPECT_EQ(fresh.displayPath(), QStringLiteral("~"));
    EXPECT_TRUE(fresh.entries().isEmpty());
    EXPECT_FALSE(fresh.creatingFolder());
    EXPECT_FALSE(fresh.hasError());
    EXPECT_FALSE(fresh.selectedID());
    EXPECT_FALSE(fresh.isDropTargeted());

    defaults.setValue(ExplorerState::currentPathKey, dir.path());
    EXPECT_EQ(ExplorerState(defaults, services).currentPath(), FilePath::fromText(dir.path()));
}

TEST_F(ExplorerStateTest, NavigationIsStoredAndFollowedByEveryExplorer)
{
    dir.file(QStringLiteral("src/main.cpp"));
    auto state = showing(dir.path());
    auto other = showing(dir.path());

    // Entering a folder in one explorer stores the new path. The other explorer shares the
    // defaults, so it moves there and lists too, and both have to be waited for.
    state->openEntry(*find(*state, QStringLiteral("src")));
    ASSERT_TRUE(listed(*state));
    ASSERT_TRUE(listed(*other));
    EXPECT_EQ(state->currentPath(), FilePath::fromText(dir.at(QStringLiteral("src"))));
    EXPECT_EQ(defaults.stringValue(ExplorerState::currentPathKey), dir.at(QStringLiteral("src")));
    EXPECT_EQ(names(*state), QStringList{QStringLiteral("main.cpp")});
    EXPECT_EQ(other->currentPath(), FilePath::fromText(dir.at(QStringLiteral("src"))));
    EXPECT_EQ(names(*other), QStringList{QStringLiteral("main.cpp")});

    // Opening a file only hands its URL to the desktop; the current folder stays the same.
    state->openEntry(state->entries().first());
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(dir.at(QStringLiteral("src/main.cpp")))});
    EXPECT_EQ(state->currentPath(), FilePath::fromText(dir.at(QStringLiteral("src"))));

    state->goUp();
    ASSERT_TRUE(listed(*other));
    EXPECT_EQ(state->currentPath(), FilePath::fromText(dir.path()));
    EXPECT_EQ(names(*other), QStringList{QStringLiteral("src")});
}

TEST_F(ExplorerStateTest, TheShownFolderSurvivesARestartWhateverItsName)
{
    // The comma, semicolon, quotes, hash and non-ASCII letter make sure the value stored in the
    // defaults file reads back exactly through a fresh UserDefaults.
    const QString odd = dir.folder(QStringLiteral("Año, 2024; \"x\" #1"));
    {
        auto state = showing(dir.path());
        state->enterFolder({FilePath::fromText(odd), true, 0});
    }
    // The explorer was destroyed when the block ended, before the file is read again.
    UserDefaults reopened(defaults.filePath());
    ExplorerState restarted(reopened, services);
    EXPECT_EQ(restarted.currentPath(), FilePath::fromText(odd));
}

TEST_F(ExplorerStateTest, SelectionSurvivesEverythingButGoingUp)
{
    dir.file(QStringLiteral("a/inner.txt"));
    auto state = showing(dir.path());
    const FileEntry folder = *find(*state, QStringLiteral("a"));
    state->selectEntry(folder);
    EXPECT_TRUE(state->isSelected(folder));

    // The selection is kept as a path. After entering "a", the selected ID still names "a", which
    // is not among the new entries, so nothing shows as selected.
    state->enterFolder(folder);
    ASSERT_TRUE(listed(*state));
    EXPECT_EQ(state->selectedID(), folder.path);
    EXPECT_FALSE(state->isSelected(state->entries().first()));

    // Going up clears the selection, even though "a" is listed again.
    state->goUp();
    ASSERT_TRUE(listed(*state));
    EXPECT_FALSE(state->selectedID());
    EXPECT_FALSE(state->isSelected(*find(*state, QStringLiteral("a"))));
}

TEST_F(ExplorerStateTest, UnreadableFolderShowsTheBannerUntilAReadableOneIsListed)
{
    dir.file(QStringLiteral("keep.txt"));
    // The stored folder does not exist, so the first listing fails and shows the banner with
    // nothing listed.
    auto state = showing(dir.at(QStringLiteral("gone")));
    EXPECT_TRUE(state->errorMessage().startsWith(QStringLiteral("No se puede leer la carpeta — ")));
    EXPECT_GT(state->errorMessage().size(), QStringLiteral("No se puede leer la carpeta — ").size());
    EXPECT_TRUE(state->entries().isEmpty());

    // Going up from the missing folder reaches the scratch folder, and that successful listing
    // clears the banner.
    state->goUp();
    ASSERT_TRUE(listed(*state));
    EXPECT_FALSE(state->hasError());
    EXPECT_EQ(names(*state), QStringList{QStringLiteral("keep.txt")});
}

TEST_F(ExplorerStateTest, DropCopiesEachItemUnderItsOwnFreeName)
{
    const QString one = dir.file(QStringLiteral("from1/notes.txt"), "one");
    const QString two = dir.file(QStringLiteral("from2/notes.txt"), "two");
    const QString shown = dir.folder(QStringLiteral("shown"));
    auto state = showing(shown);

    // Both sources are named notes.txt. The first takes the plain name and the second gets " (2)"
    // before the extension, which sorts ahead of the plain name.
    state->handleDrop({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    ASSERT_TRUE(listed(*state));
    EXPECT_FALSE(state->hasError());
    EXPECT_EQ(names(*state), (QStringList{QStringLiteral("notes (2).txt"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(ScratchFolder::read(dir.at(QStringLiteral("shown/notes.txt"))), "one");
    EXPECT_EQ(ScratchFolder::read(dir.at(QStringLiteral("shown/notes (2).txt"))), "two");

    // Dropping an item onto the folder that holds it makes a numbered copy.
    state->handleDrop({QUrl::fromLocalFile(dir.at(QStringLiteral("shown/notes.txt")))});
    // No wait comes before this check: the copy is on disk as soon as handleDrop returns, with the
    // next free number after 2.
    EXPECT_EQ(ScratchFolder::read(dir.at(QStringLiteral("shown/notes (3).txt"))), "one");
}

TEST_F(ExplorerStateTest, DropTriesEveryItemAndReportsTheFirstFailure)
{
    const QString good = dir.file(QStringLiteral("from/good.txt"), "ok");
    const QString shown = dir.folder(QStringLiteral("shown"));
    auto state = showing(shown);

    // A missing file, a URL that is not a local file, and a good file: the good one is still
    // copied, the count covers the two failures, and the first failure is named.
    state->handleDrop({QUrl::fromLocalFile(dir.at(QStringLiteral("from/absent.bin"))),
                       QUrl(QStringLiteral("https://example.com/page.html")), QUrl::fromLocalFile(good)});
    ASSERT_TRUE(listed(*state));
    const QString message = state->errorMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("No se pudieron copiar 2 archivo(s). Primero: absent.bin: ")))
        << message.toStdString();
    EXPECT_GT(message.size(), QStringLiteral("No se pudieron copiar 2 archivo(s). Primero: absent.bin: ").size());
    EXPECT_EQ(names(*state), QStringList{QStringLiteral("good.txt")});

    // A drop where everything is copied clears the banner left by the one before.
    state->handleDrop({QUrl::fromLocalFile(good)});
    ASSERT_TRUE(listed(*state));
    EXPECT_FALSE(state->hasError());
    EXPECT_EQ(names(*state), (QStringList{QStringLiteral("good (2).txt"), QStringLiteral("good.txt")}));
}

TEST_F(ExplorerStateTest, NewFolderRowTrimsAndKeepsItsNameOnFailure)
{
    dir.file(QStringLiteral("taken"));
    auto state = showing(dir.path());

    // beginNewFolder opens the row at once, but the focus request comes later through the event
    // loop, so it is waited for.
    state->beginNewFolder();
    EXPECT_TRUE(state->creatingFolder());
    EXPECT_TRUE(waitUntil([&] { return state->newFolderFocused(); }, 5000));

    const struct {
        const char *typed;
        bool canCreate;
    } buttonCases[] = {{"", false}, {" \t ", false}, {"\n", true}, {" x ", true}};
    // The button only ignores spaces and tabs, so a lone line break enables it; createFolder
    // removes line breaks as well, so such a name creates nothing.
    for (const auto &c : buttonCases) {
        state->setNewFolderName(QString::fromUtf8(c.typed));
        EXPECT_EQ(state->canCreateFolder(), c.canCreate) << c.typed;
    }

    // Empty once its line breaks go as well: nothing is created and the row stays open.
    state->setNewFolderName(QStringLiteral(" \n "));
    state->createFolder();
    EXPECT_TRUE(state->creatingFolder());
    EXPECT_FALSE(state->hasError());

    // An existing file called "taken" makes creation fail; the row stays open with the typed name
    // so it can be changed.
    state->setNewFolderName(QStringLiteral("taken"));
    state->createFolder();
    EXPECT_TRUE(state->errorMessage().startsWith(QStringLiteral("No se pudo crear — ")));
    EXPECT_TRUE(state->creatingFolder());
    EXPECT_EQ(state->newFolderName(), QStringLiteral("taken"));

    // The surrounding spaces are trimmed, so "Proyectos" is created. Success closes the row,
    // clears the name, the focus and the banner, and lists the folder again.
    state->setNewFolderName(QStringLiteral("  Proyectos  "));
    state->createFolder();
    ASSERT_TRUE(listed(*state));
    EXPECT_TRUE(QFileInfo(dir.at(QStringLiteral("Proyectos"))).isDir());
    EXPECT_FALSE(state->creatingFolder());
    EXPECT_EQ(state->newFolderName(), QString());
    EXPECT_FALSE(state->newFolderFocused());
    EXPECT_FALSE(state->hasError());
    EXPECT_EQ(names(*state), (QStringList{QStringLiteral("Proyectos"), QStringLiteral("taken")}));
}

TEST_F(ExplorerStateTest, CancellingTheRowKeepsTheBanner)
{
    // The explorer is opened on a missing folder, so the banner is already up before the row
    // opens.
    auto state = showing(dir.at(QStringLiteral("missing")));
    state->beginNewFolder();
    state->setNewFolderName(QStringLiteral("x"));
    state->cancelNewFolder();
    EXPECT_FALSE(state->creatingFolder());
    EXPECT_EQ(state->newFolderName(), QString());
    EXPECT_TRUE(state->hasError());
    // A focus request still pending from the open row does not fire after it closed.
    ASSERT_TRUE(finishPendingWork(100));
    EXPECT_FALSE(state->newFolderFocused());
}

TEST_F(ExplorerStateTest, TrashListsAgainOnSuccessAndReportsFailureWithoutListing)
{
    dir.file(QStringLiteral("a.txt"), "a");
    dir.file(QStringLiteral("b.txt"), "b");
    auto state = showing(dir.path());
    const FileEntry a = *find(*state, QStringLiteral("a.txt"));
    state->selectEntry(a);

    // The fake Trash unlinks the file and the explorer lists again; the selected path no longer
    // matches any entry.
    state->moveToTrash(a.path);
    ASSERT_TRUE(listed(*state));
    EXPECT_EQ(desktop.trashed, QStringList{dir.at(QStringLiteral("a.txt"))});
    EXPECT_EQ(names(*state), QStringList{QStringLiteral("b.txt")});
    EXPECT_FALSE(state->isSelected(state->entries().first()));

    // The same URL listed again (a dropped copy under that name) shows as selected again.
    state->handleDrop({QUrl::fromLocalFile(dir.file(QStringLiteral("elsewhere/a.txt"), "new"))});
    ASSERT_TRUE(listed(*state));
    EXPECT_TRUE(state->isSelected(*find(*state, QStringLiteral("a.txt"))));

    // Once trashError is set, the fake reports that text and deletes nothing. The explorer shows
    // the reason after its prefix and does not list again, so late.txt, made on disk after the
    // last listing, stays out of the entries.
    desktop.trashError = QStringLiteral("Permission denied");
    dir.file(QStringLiteral("late.txt"));
    state->moveToTrash(FilePath::fromText(dir.at(QStringLiteral("b.txt"))));
    EXPECT_EQ(state->errorMessage(), QStringLiteral("No se pudo eliminar — Permission denied"));
    EXPECT_EQ(find(*state, QStringLiteral("late.txt")), nullptr);
}

// The folder is read off the main thread and its listing published whole; of several asked for
// in a row (a double click, then another), only the last is published, in whatever order the
// readings end. Another folder's items go as soon as it is left; a new listing of the same
// folder replaces its items only once it is there.
TEST_F(ExplorerStateTest, OnlyTheLastListingAskedForIsPublished)
{
    dir.file(QStringLiteral("a/in-a.txt"));
    dir.file(QStringLiteral("b/in-b.txt"));
    dir.file(QStringLiteral("top.txt"));
    auto state = showing(dir.path());
    QList<QStringList> published;
    QObject::connect(state.get(), &ExplorerState::entriesChanged, [&] { published << names(*state); });

    // A reload of the same folder keeps the old entries visible while the new read is running.
    state->reload();
    EXPECT_TRUE(state->isListing());
    EXPECT_EQ(names(*state), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("top.txt")}));
    ASSERT_TRUE(listed(*state));
    published.clear();

    // Three folders are asked for in a row: "a", a missing one, then "b". Leaving the shown folder
    // publishes an empty list at once; the reads of "a" and of the missing folder are dropped, so
    // neither their entries nor an error banner appear.
    state->enterFolder(*find(*state, QStringLiteral("a")));
    EXPECT_TRUE(state->isListing());
    state->enterFolder({FilePath::fromText(dir.at(QStringLiteral("gone"))), true, 0});
    state->enterFolder({FilePath::fromText(dir.at(QStringLiteral("b"))), true, 0});
    ASSERT_TRUE(listed(*state));
    // Gives reads that finish late time to deliver, so a stale publish would show up in the
    // published list.
    ASSERT_TRUE(finishPendingWork(100));
    EXPECT_EQ(published, (QList<QStringList>{{}, {QStringLiteral("in-b.txt")}}));
    EXPECT_FALSE(state->hasError());
}

TEST_F(ExplorerStateTest, RevealsTheShownFolderOrAnEntry)
{
    dir.file(QStringLiteral("a.txt"));
    auto state = showing(dir.path());
    // The folder itself, then an entry; the recorded order has to match.
    state->revealCurrentFolder();
    state->revealEntry(state->entries().first());
    EXPECT_EQ(desktop.revealed, (QStringList{dir.path(), dir.at(QStringLiteral("a.txt"))}));
}

} // namespace
