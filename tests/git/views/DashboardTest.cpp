/*
 * Tests of the dashboard widgets (the station tab strip, the repository list and its rows), driven
 * against a real AppState over a StationStore in a temporary home, with real git repositories made
 * by GitFixture. Most tests build a Dashboard, add a watched folder, rescan, then press keys and
 * click with QTest and check both the widgets and the store or AppState behind them. Scans, git
 * commands and history reads finish later, so results are awaited with waitUntil or
 * finishPendingWork. Some tests pass their own HistoryReader to count history reads or to decide
 * when each one finishes.
 */
#include "GitFixture.h"
#include "TempHome.h"

#include "ui/Palette.h"
#include "git/AppState.h"
#include "tests/git/FakeFolderPicker.h"
#include "git/StationStore.h"
#include "git/views/RepoDetailsView.h"
#include "ui/Chip.h"
#include "git/views/RepoListView.h"
#include "git/views/RepoRowView.h"
#include "git/views/StationTab.h"
#include "ui/ViewStyle.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Depth-first search through a menu and its submenus. An action is compared by its own text before
// its submenu is searched, so the first exact match in menu order wins. Returns nullptr when no
// action matches, which tests use to show that an entry is absent.
QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = findAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

// A real AppState on a store in a temporary home.
struct Dashboard {
    // Members are built in declaration order, so the temporary home exists before the store and
    // AppState are made. They are destroyed in reverse order, so the view goes before the AppState
    // it points to.
    TempHome home;
    // The struct never deletes this pointer; it is handed to the AppState below.
    StationStore *store = new StationStore();
    AppState app{store};
    // Held by pointer so it can be made in the constructor body, after app exists, and destroyed
    // first.
    std::unique_ptr<RepoListView> view;

    // The optional reader is moved into the view; tests pass one to count history reads or to hold
    // them open. The view is resized and shown so its widgets get real geometry for grabs, mapped
    // clicks and focus.
    explicit Dashboard(RepoRowView::HistoryReader reader = {})
    {
        view = std::make_unique<RepoListView>(&app, nullptr, std::move(reader));
        view->resize(640, 760);
        view->show();
    }

    // True when GitFixture's rescan of the AppState succeeds.
    bool rescan() { return GitFixture::rescan(app); }
};

// Repository names in the list's current row order, used to check sorting and removals.
QStringList names(const RepoListView &view)
{
    QStringList out;
    for (RepoRowView *row : view.rows())
        out << row->repo().name;
    return out;
}

} // namespace

TEST(StationTabWidget, RenameTrimsAndBlankOrEscapeKeepsTheName)
{
    Dashboard d;
    StationTab *tab = d.view->stationTabs().value(0);
    ASSERT_NE(tab, nullptr);
    const QString id = tab->station().id;
    auto nameNow = [&] { return d.store->activeStation().name; };

    tab->beginRename();
    EXPECT_TRUE(tab->isRenaming());
    // A fresh store starts with a single station under this default name.
    EXPECT_EQ(tab->nameField()->text(), QStringLiteral("Station #1"));
    // The field takes the keyboard focus once it is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.view.get()));
    EXPECT_TRUE(waitUntil([&] { return tab->nameField()->hasFocus(); }));
    // Leading spaces, trailing space and the newline are trimmed, so the stored name is exactly
    // "Trabajo".
    tab->nameField()->setText(QStringLiteral("  Trabajo \n"));
    QTest::keyClick(tab->nameField(), Qt::Key_Return);
    EXPECT_FALSE(tab->isRenaming());
    EXPECT_EQ(nameNow(), QStringLiteral("Trabajo"));
    // The strip keeps the same tab and shows the new name.
    EXPECT_EQ(d.view->stationTabs().value(0), tab);
    EXPECT_EQ(tab->station().name, QStringLiteral("Trabajo"));

    tab->beginRename();
    // Spaces only trim to an empty name, which is refused: Return ends the rename but the name
    // stays "Trabajo".
    tab->nameField()->setText(QStringLiteral("   "));
    QTest::keyClick(tab->nameField(), Qt::Key_Return);
    EXPECT_FALSE(tab->isRenaming());
    EXPECT_EQ(nameNow(), QStringLiteral("Trabajo"));

    tab->beginRename();
    tab->nameField()->setText(QStringLiteral("Otro"));
    // Escape ends the rename without storing, even though the field holds a non-blank name.
    QTest::keyClick(tab->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(tab->isRenaming());
    EXPECT_EQ(nameNow(), QStringLiteral("Trabajo"));
    // Renaming never adds a station: there is still one, with the original id.
    EXPECT_EQ(d.store->data().stations.size(), 1);
    EXPECT_EQ(d.store->data().stations[0].id, id);
}

TEST(StationTabWidget, MenuOffersDeleteOnlyWithTwoStationsAndDeleteRescans)
{
    Dashboard d;
    const QString repos = d.home.home() + "/src";
    GitFixture::Repos fixture(repos);
    fixture.clone("alpha");
    d.store->addWatchedFolder(fixture.work);
    const QString firstId = d.store->activeStation().id;

    StationTab *only = d.view->stationTabs().value(0);
    // The menu is built directly, without a popup, and owned by the test. With one station it
    // offers "Renombrar" but not "Eliminar".
    std::unique_ptr<QMenu> single(only->createContextMenu(nullptr));
    EXPECT_NE(findAction(single.get(), "Renombrar"), nullptr);
    EXPECT_EQ(findAction(single.get(), "Eliminar"), nullptr);

    // The "+" creates an empty station, makes it active and rescans it.
    QSignalSpy loadingSpy(&d.app, &AppState::loadingChanged);
    QTest::mouseClick(d.view->addStationButton(), Qt::LeftButton);
    ASSERT_EQ(d.view->stationTabs().size(), 2);
    EXPECT_NE(d.store->activeStation().id, firstId);
    EXPECT_TRUE(d.view->stationTabs()[1]->isActive());
    EXPECT_EQ(d.view->content(), RepoListModel::Content::noFolders);
    EXPECT_EQ(d.view->message(), QStringLiteral("No hay carpetas observadas.\nClick + Add Folder para escanear repos."));
    // Two loadingChanged emissions are the scan of the new station starting and ending.
    EXPECT_TRUE(waitUntil([&] { return loadingSpy.count() == 2; })); // on and off again

    // Choosing a width stores it without a rescan.
    StationTab *second = d.view->stationTabs()[1];
    std::unique_ptr<QMenu> menu(second->createContextMenu(nullptr));
    // "10 repos" stores a concurrency of 10 on the active station.
    findAction(menu.get(), "10 repos")->trigger();
    EXPECT_EQ(d.store->activeStation().concurrency, 10);
    // Once pending work is done the spy still counts 2, so changing the concurrency started no
    // scan.
    ASSERT_TRUE(finishPendingWork()); // a rescan asked for would have started by now
    EXPECT_EQ(loadingSpy.count(), 2);

    // Deleting the active station falls back to the first one and rescans it.
    menu.reset(second->createContextMenu(nullptr));
    QAction *remove = findAction(menu.get(), "Eliminar");
    ASSERT_NE(remove, nullptr);
    // Removing the active station makes the first one active again; its rescan finishes later,
    // hence the wait for "alpha" to be listed.
    remove->trigger();
    EXPECT_EQ(d.store->activeStation().id, firstId);
    EXPECT_TRUE(waitUntil([&] { return names(*d.view) == QStringList{"alpha"}; }, 30000));
    EXPECT_EQ(d.view->stationTabs().size(), 1);
}

TEST(StationTabWidget, ClickSwitchesStationExceptWhileRenaming)
{
    Dashboard d;
    const QString firstId = d.store->activeStation().id;
    d.store->createStation(QStringLiteral("B"));
    ASSERT_EQ(d.view->stationTabs().size(), 2);
    StationTab *first = d.view->stationTabs()[0];
    // Creating a station made it active, so the first tab starts inactive.
    EXPECT_FALSE(first->isActive());

    // The active tab is drawn in full with the accent bar under it, the other faded without.
    auto accentRows = [](StationTab *tab) {
        const QImage image = tab->grab().toImage();
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += image.pixelColor(image.width() / 2, y) == ViewStyle::accent();
        return rows;
    };
    // The lowest lightness of any pixel; a faded tab's darkest pixel is expected to be more than
    // 40 lighter than the active tab's.
    auto darkest = [](StationTab *tab) {
        const QImage image = tab->grab().toImage();
        int lightness = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lightness = std::min(lightness, image.pixelColor(x, y).lightness());
        return lightness;
    };
    StationTab *second = d.view->stationTabs()[1];
    EXPECT_EQ(accentRows(second), 2);
    EXPECT_EQ(accentRows(first), 0);
    EXPECT_GT(darkest(first), darkest(second) + 40);

    // While renaming, the tab neither switches nor opens its menu.
    first->beginRename();
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(2, first->height() / 2));
    // A context-menu event is sent straight to the tab; no popup may appear while renaming.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), first->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(first, &menuEvent);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The click during the rename left the second station active.
    EXPECT_NE(d.store->activeStation().id, firstId);
    // The rename is cancelled first so the next plain click is handled normally.
    first->cancelRename();

    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(d.store->activeStation().id, firstId);
    EXPECT_TRUE(first->isActive());
    EXPECT_FALSE(d.view->stationTabs()[1]->isActive());
}

// The arrows move the focus one station along the strip, Home and End to its ends; at an end the
// key moves nothing. Moving the focus does not switch the station.
TEST(StationTabWidget, ArrowsHomeAndEndMoveTheFocusAlongTheStrip)
{
    Dashboard d;
    d.store->createStation(QStringLiteral("B"));
    d.store->createStation(QStringLiteral("C"));
    const QList<StationTab *> tabs = d.view->stationTabs();
    ASSERT_EQ(tabs.size(), 3);
    // The window has to be active for setFocus and hasFocus to hold on the offscreen platform.
    d.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.view.get()));
    const QString active = d.store->activeStation().id;

    // Each case focuses tab `from`, presses `key` and expects tab `to` focused. The last four
    // start at an end and press toward it, so the focus stays where it was.
    const struct {
        int from;
        Qt::Key key;
        int to;
    } cases[] = {
        {0, Qt::Key_Right, 1}, {1, Qt::Key_Left, 0},  {0, Qt::Key_End, 2},  {2, Qt::Key_Home, 0},
        {1, Qt::Key_End, 2},   {1, Qt::Key_Home, 0},  {0, Qt::Key_Home, 0}, {2, Qt::Key_End, 2},
        {2, Qt::Key_Right, 2}, {0, Qt::Key_Left, 0},
    };
    for (const auto &c : cases) {
        tabs[c.from]->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(tabs[c.from]->hasFocus());
        QTest::keyClick(tabs[c.from], c.key);
        EXPECT_TRUE(tabs[c.to]->hasFocus()) << "from " << c.from << " key " << c.key;
    }
    // None of the key presses switched the station.
    EXPECT_EQ(d.store->activeStation().id, active);
}

TEST(RepoListWidget, AddFolderGoesThroughThePickerAndListsRepositoriesByHealth)
{
    Dashboard d;
    GitFixture::Repos fx(d.home.home() + "/src");
    fx.clone("clean");
    const QString dirty = fx.clone("dirty");
    GitFixture::write(dirty + "/readme.txt", "changed\n");
    GitFixture::write(dirty + "/new.txt", "new\n");
    const QString behind = fx.clone("behind");
    const QString ahead = fx.clone("ahead");
    GitFixture::commitFile(ahead, "mine.txt", "mine\n", "local work");
    const QString conflicted = fx.clone("Conflicted");
    // Both branches change readme.txt from the same base, so merging "other" into main stops with
    // a conflict.
    GitFixture::git(conflicted, {"checkout", "-q", "-b", "other"});
    GitFixture::commitFile(conflicted, "readme.txt", "theirs\n", "theirs");
    GitFixture::git(conflicted, {"checkout", "-q", "main"});
    GitFixture::commitFile(conflicted, "readme.txt", "ours\n", "ours");
    {
        QProcess merge;
        merge.setWorkingDirectory(conflicted);
        // The merge's exit status is not checked: git exits non-zero when a merge stops on
        // conflicts.
        merge.start("git", {"merge", "-q", "other"});
        merge.waitForFinished();
    }
    // A new upstream commit; only "behind" fetches it, so it is one behind while "ahead" knows
    // nothing of it.
    fx.pushFromSeed("upstream");
    GitFixture::git(behind, {"fetch", "-q"});

    FakeFolderPicker picker;
    d.app.setFolderPicker(&picker);
    // The picker's answer is still empty, so the pick counts as cancelled: it is asked once and no
    // folder is stored.
    QTest::mouseClick(d.view->addFolderButton(), Qt::LeftButton); // cancelled: nothing happens
    EXPECT_EQ(picker.asked, 1);
    EXPECT_TRUE(d.store->activeStation().watchedFolders.isEmpty());

    QStringList shownWhileScanning;
    // Records the message and whether the scan bar shows, only when loading turns on.
    QObject::connect(&d.app, &AppState::loadingChanged, d.view.get(), [&] {
        if (d.app.loading())
            shownWhileScanning << d.view->message() << QString::number(d.view->scanBarShown());
    });
    picker.answer = fx.work;
    QTest::mouseClick(d.view->addFolderButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d.view->rows().size() == 5 && !d.app.loading(); }, 30000));
    EXPECT_EQ(shownWhileScanning, (QStringList{"Escaneando...", "1"}));
    EXPECT_FALSE(d.view->scanBarShown());
    // The order is alphabetical ignoring case: a case-sensitive comparison would put "Conflicted"
    // first.
    EXPECT_EQ(names(*d.view), (QStringList{"ahead", "behind", "clean", "Conflicted", "dirty"}));

    struct Expect {
        QColor color;
        QString badge;
        QString branch;
        QStringList pills;
    };
    // One entry per row in listed order: health colour, badge, branch text and pills. Dirty's
    // badge "2" counts the changed readme and the untracked file, and its branch gets "*";
    // Conflicted is also one commit ahead from its "ours" commit.
    const QList<Expect> expected{
        {Palette::teal(), "", "Rama: main", {"↑ Subir (1)", "↶ Undo"}},
        {Palette::violet(), "", "Rama: main", {"↓ Bajar (1)"}},
        {Palette::gray(), "", "Rama: main", {}},
        {Palette::red(), "1", "Rama: main", {"↑ Subir (1)", "↶ Undo"}},
        {Palette::amber(), "2", "Rama: main*", {}},
    };
    for (int i = 0; i < 5; ++i) {
        RepoRowView *row = d.view->rows()[i];
        SCOPED_TRACE(row->repo().name.toStdString());
        EXPECT_EQ(row->healthColor(), expected[i].color);
        EXPECT_EQ(row->badgeText(), expected[i].badge);
        EXPECT_EQ(row->branchText(), expected[i].branch);
        EXPECT_EQ(row->pillTexts(), expected[i].pills);
    }

    // Expanding the conflicted row shows its banner; its changes list leaves the conflict out.
    RepoRowView *conflictRow = d.view->rows()[3];
    QTest::mouseClick(conflictRow->header(), Qt::LeftButton);
    ASSERT_NE(conflictRow->details(), nullptr);
    // The banner counts the one conflicted file, while the changes list has no entries for it.
    EXPECT_EQ(conflictRow->details()->conflictBanner(), QStringLiteral("⚠ 1 archivo con conflictos"));
    EXPECT_TRUE(conflictRow->details()->changeTexts().isEmpty());

    // Expanding the behind row (closing the other) and pulling brings it up to date.
    // The click lands on its pill, which has no action of its own: the header takes it.
    RepoRowView *behindRow = d.view->rows()[1];
    QList<Chip *> pills;
    for (Chip *p : behindRow->header()->findChildren<Chip *>())
        if (p->isVisible() && p->text().startsWith(QStringLiteral("↓")))
            pills << p;
    ASSERT_EQ(pills.size(), 1);
    Chip *pill = pills[0];
    // The click goes to the window at the pill's centre mapped into view coordinates, so Qt's own
    // hit-testing picks the widget that receives it.
    QTest::mouseClick(d.view->windowHandle(), Qt::LeftButton, {}, pill->mapTo(d.view.get(), pill->rect().center()));
    EXPECT_EQ(d.app.selectedRepoPath(), std::optional<QString>(behind));
    EXPECT_FALSE(conflictRow->isExpanded());
    EXPECT_TRUE(behindRow->isExpanded());
    EXPECT_EQ(behindRow->chevronText(), QStringLiteral("▾"));
    // An expanded row shows no pills; its actions move into the details.
    EXPECT_TRUE(behindRow->pillTexts().isEmpty());
    const QList<QWidget *> actions = behindRow->details()->actionButtons();
    // Two action buttons while behind, the pull being the second.
    ASSERT_EQ(actions.size(), 2);
    auto *pull = qobject_cast<QAbstractButton *>(actions[1]);
    ASSERT_NE(pull, nullptr);
    EXPECT_EQ(pull->text(), QStringLiteral("↓ Bajar (1)"));
    QTest::mouseClick(pull, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d.view->rowForPath(behind)->repo().behind == 0 && !d.app.loading(); }, 30000));
    // The same row object is kept and updated, not replaced; after the pull it is gray, still
    // open, with one action left.
    EXPECT_EQ(d.view->rowForPath(behind), behindRow); // the same row, updated in place
    EXPECT_EQ(behindRow->healthColor(), Palette::gray());
    EXPECT_TRUE(behindRow->isExpanded());
    EXPECT_EQ(behindRow->details()->actionButtons().size(), 1);

    // Hiding a repository takes it off the list and out of the station.
    std::unique_ptr<QMenu> menu(d.view->rows()[0]->createContextMenu(nullptr));
    // Hiding "ahead", the first row, adds its path to the station's excluded repositories.
    findAction(menu.get(), "Eliminar repo de Corvenmoor")->trigger();
    EXPECT_EQ(names(*d.view), (QStringList{"behind", "clean", "Conflicted", "dirty"}));
    EXPECT_TRUE(d.store->activeStation().excludedRepos.contains(ahead));
}

TEST(RepoListWidget, RowsAreReusedAcrossRescansAndHistoryIsReadOnlyWhenItsKeyChanges)
{
    int reads = 0;
    // Counts reads, checks the requested limit is 4 and answers at once with one commit whose
    // message is the repository path.
    Dashboard d([&](const QString &path, int limit) {
        ++reads;
        EXPECT_EQ(limit, 4);
        CommitInfo c;
        c.hash = c.hashShort = QStringLiteral("abc");
        c.message = path;
        return QtFuture::makeReadyFuture(QList<CommitInfo>{c});
    });
    GitFixture::Repos fx(d.home.home() + "/src");
    const QString one = fx.clone("one");
    fx.clone("two");
    d.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(d.rescan());
    ASSERT_EQ(d.view->rows().size(), 2);
    RepoRowView *row = d.view->rows()[0];
    // Collapsed rows read no history.
    EXPECT_EQ(reads, 0); // collapsed rows read nothing

    QTest::mouseClick(row->header(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return row->recentCommits().size() == 1; }));
    EXPECT_EQ(reads, 1);

    // A rescan that changes nothing but the files keeps the row, its state and its history.
    GitFixture::write(one + "/scratch.txt", "x");
    // An untracked file changes the repository's files but not the history key, so no new read
    // starts.
    ASSERT_TRUE(d.rescan());
    EXPECT_EQ(d.view->rows()[0], row);
    EXPECT_TRUE(row->isExpanded());
    EXPECT_EQ(row->repo().untracked, QStringList{"scratch.txt"});
    EXPECT_EQ(row->details()->changeTexts(), QStringList{"U scratch.txt"});
    // All pending work is done and the count is still 1, so no read was merely late.
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(reads, 1);

    // A new commit changes the key and reads again.
    GitFixture::commitFile(one, "scratch.txt", "y", "more");
    // The commit makes the row one ahead, which changes the key and starts a second read.
    ASSERT_TRUE(d.rescan());
    EXPECT_EQ(row->repo().ahead, 1);
    EXPECT_TRUE(waitUntil([&] { return reads == 2; }));

    // Collapsing and expanding again reads again and toggles through the shared selection.
    QTest::mouseClick(row->header(), Qt::LeftButton);
    // Collapsing through the header clears the shared selected path.
    EXPECT_EQ(d.app.selectedRepoPath(), std::nullopt);
    EXPECT_FALSE(row->isExpanded());
    EXPECT_EQ(row->chevronText(), QStringLiteral("▸"));
    QTest::mouseClick(row->header(), Qt::LeftButton);
    // Re-expanding reads again even though the key has not changed.
    EXPECT_TRUE(waitUntil([&] { return reads == 3; }));
}

// A repository found later sorts among the others: Tab and assistive technology still read the
// rows as they stand, not in the order they were made.
TEST(RepoListWidget, RowsAddedLaterAreReadInTheirPlace)
{
    Dashboard d;
    GitFixture::Repos fx(d.home.home() + "/src");
    fx.clone("b");
    fx.clone("c");
    d.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(d.rescan());
    fx.clone("a");
    ASSERT_TRUE(d.rescan());
    ASSERT_EQ(names(*d.view), (QStringList{"a", "b", "c"}));

    // Walks the focus chain from `from` to the next widget that takes Tab focus and is visible and
    // enabled; returns `from` itself if the chain has none.
    const auto nextStop = [](QWidget *from) {
        QWidget *w = from->nextInFocusChain();
        while (w != from && !((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()))
            w = w->nextInFocusChain();
        return w;
    };
    // The list is one Tab stop, its first row until the keyboard moves inside it.
    const QList<RepoRowView *> rows = d.view->rows();
    // The first row's header follows the push-all button, and the other headers take no Tab focus,
    // so the list is a single Tab stop.
    EXPECT_EQ(nextStop(d.view->pushAllButton()), rows[0]->header());
    EXPECT_EQ(d.view->currentRow(), rows[0]);
    EXPECT_FALSE(rows[1]->header()->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(rows[2]->header()->focusPolicy() & Qt::TabFocus);

    // The rows' parent widget serves as the list; each row's index in it must rise in row order,
    // so "a", added last, is read first.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rows[0]->parentWidget());
    ASSERT_TRUE(list);
    QList<int> at;
    for (RepoRowView *row : rows)
        at << list->indexOfChild(QAccessible::queryAccessibleInterface(row));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << at[0] << " " << at[1] << " " << at[2];
}

TEST(RepoRowWidget, StaleHistoryReadingsAreDropped)
{
    TempHome home;
    AppState app(new StationStore());
    // Each history read gets its own promise, kept here so the test decides when and with what it
    // finishes.
    QList<std::shared_ptr<QPromise<QList<CommitInfo>>>> pending;
    RepoRowView::HistoryReader reader = [&](const QString &, int) {
        auto promise = std::make_shared<QPromise<QList<CommitInfo>>>();
        promise->start();
        pending << promise;
        return promise->future();
    };
    auto commits = [](const char *hash) {
        CommitInfo c;
        c.hash = c.hashShort = QString::fromLatin1(hash);
        c.message = QStringLiteral("m");
        return QList<CommitInfo>{c};
    };
    // Publishes a result for reading `i`, finishes it, and processes events twice before the
    // checks.
    auto finish = [&](int i, const QList<CommitInfo> &list) {
        pending[i]->addResult(list);
        pending[i]->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    RepoInfo repo;
    repo.path = QStringLiteral("/src/api");
    repo.name = QStringLiteral("api");
    repo.branch = QStringLiteral("main");
    // Made expanded, so the row starts its first reading at once and shows the loading state.
    RepoRowView row(&app, repo, true, reader);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_TRUE(row.loadingCommits());
    EXPECT_TRUE(row.details()->showsLoadingHistory());

    // The key changes while the first reading runs: only the second may publish.
    repo.ahead = 1;
    // A changed ahead count changes the key and starts reading 2. Reading 2 finishes first and
    // publishes; reading 1 finishing afterwards is dropped.
    row.setRepo(repo);
    ASSERT_EQ(pending.size(), 2);
    finish(1, commits("new"));
    EXPECT_EQ(row.recentCommits(), commits("new"));
    EXPECT_FALSE(row.loadingCommits());
    finish(0, commits("old"));
    EXPECT_EQ(row.recentCommits(), commits("new"));
    EXPECT_EQ(row.details()->shownCommitCount(), 1);

    // Collapsing cancels; re-expanding shows the old list at once while reading again.
    repo.ahead = 2;
    row.setRepo(repo);
    ASSERT_EQ(pending.size(), 3);
    // Collapsing while reading 3 runs means its "late" result is dropped when it arrives.
    row.setExpanded(false);
    finish(2, commits("late"));
    EXPECT_EQ(row.recentCommits(), commits("new"));
    // Reopening starts reading 4 but keeps showing the last list, one commit, without the loading
    // state; the empty result then clears it.
    row.setExpanded(true);
    ASSERT_EQ(pending.size(), 4);
    EXPECT_FALSE(row.details()->showsLoadingHistory());
    EXPECT_EQ(row.details()->shownCommitCount(), 1);
    finish(3, {});
    EXPECT_TRUE(row.recentCommits().isEmpty());
    EXPECT_EQ(row.details()->shownCommitCount(), 0);
}

TEST(RepoRowWidget, CommitComposerWritesTheDraftAndKeepsTheCursor)
{
    Dashboard d([](const QString &, int) { return QtFuture::makeReadyFuture(QList<CommitInfo>{}); });
    GitFixture::Repos fx(d.home.home() + "/src");
    const QString repoA = fx.clone("a");
    const QString repoB = fx.clone("b");
    GitFixture::write(repoA + "/new.txt", "n\n");
    d.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(d.rescan());
    RepoRowView *rowA = d.view->rowForPath(repoA);
    RepoRowView *rowB = d.view->rowForPath(repoB);
    QTest::mouseClick(rowA->header(), Qt::LeftButton);
    QLineEdit *field = rowA->details()->messageField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Mensaje (Ctrl+↩ para commit en \"main\")"));
    // The commit button is enabled with only an untracked file and an empty draft.
    EXPECT_TRUE(rowA->details()->commitButton()->isEnabled()); // untracked only, empty draft

    QTest::keyClicks(field, QStringLiteral("fix bug"));
    EXPECT_EQ(d.app.commitDraft(repoA), QStringLiteral("fix bug"));
    // The cursor sits after "fix " (position 4); typing "the " gives "fix the bug" and leaves the
    // cursor at 4 + 4 = 8.
    field->setCursorPosition(4);
    QTest::keyClicks(field, QStringLiteral("the "));
    EXPECT_EQ(d.app.commitDraft(repoA), QStringLiteral("fix the bug"));
    EXPECT_EQ(field->cursorPosition(), 8);

    // Another row has its own draft; coming back shows the first one again.
    QTest::mouseClick(rowB->header(), Qt::LeftButton);
    // Row b has nothing to commit, so its button stays disabled even after a message is typed.
    EXPECT_FALSE(rowB->details()->commitButton()->isEnabled()); // nothing to commit
    EXPECT_TRUE(rowB->details()->messageField()->text().isEmpty());
    QTest::keyClicks(rowB->details()->messageField(), QStringLiteral("other"));
    EXPECT_FALSE(rowB->details()->commitButton()->isEnabled());
    QTest::mouseClick(rowA->header(), Qt::LeftButton);
    // The details are made anew on opening, so the field is fetched again.
    field = rowA->details()->messageField(); // the details are made anew on opening
    EXPECT_EQ(field->text(), QStringLiteral("fix the bug"));
    EXPECT_EQ(d.app.commitDraft(repoB), QStringLiteral("other"));

    // Return commits; the draft empties and the field follows.
    QTest::keyClick(field, Qt::Key_Return);
    // The commit runs later; the field empties once the draft is cleared.
    ASSERT_TRUE(waitUntil([&] { return field->text().isEmpty(); }, 30000));
    EXPECT_TRUE(d.app.commitDraft(repoA).isEmpty());
    EXPECT_EQ(GitFixture::git(repoA, {"log", "-1", "--format=%s"}).trimmed(), QStringLiteral("fix the bug"));
    // After the rescan the row is one ahead and nothing is left to commit, so the button turns
    // disabled.
    ASSERT_TRUE(waitUntil([&] { return rowA->repo().ahead == 1 && !d.app.loading(); }, 30000));
    EXPECT_FALSE(rowA->details()->commitButton()->isEnabled());
}

TEST(RepoRowWidget, APastedMessageOfAnyLengthIsCommittedWhole)
{
    Dashboard d([](const QString &, int) { return QtFuture::makeReadyFuture(QList<CommitInfo>{}); });
    GitFixture::Repos fx(d.home.home() + "/src");
    const QString repo = fx.clone("a");
    GitFixture::write(repo + "/new.txt", "n\n");
    d.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(d.rescan());
    RepoRowView *row = d.view->rowForPath(repo);
    QTest::mouseClick(row->header(), Qt::LeftButton);
    QLineEdit *field = row->details()->messageField();

    QString message;
    // Builds at least 40000 characters, then cuts to 39997 and appends "END", exactly 40000, so a
    // lost tail would show at its end.
    for (int i = 0; message.size() < 40000; ++i)
        message += QStringLiteral("part %1 of a long message; ").arg(i);
    message.truncate(39997);
    message += QStringLiteral("END");
    QApplication::clipboard()->setText(message);
    field->setFocus();
    field->paste();
    EXPECT_EQ(d.app.commitDraft(repo).size(), 40000);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return field->text().isEmpty(); }, 30000));
    // %B prints the whole message, not only the subject line; trimming drops git's trailing
    // newline.
    EXPECT_EQ(GitFixture::git(repo, {"log", "-1", "--format=%B"}).trimmed(), message);
}

TEST(RepoListWidget, BulkBlockShowsProgressAndFailures)
{
    Dashboard d;
    GitFixture::Repos fx(d.home.home() + "/src");
    fx.clone("good");
    const QString broken = fx.clone("broken");
    // Pointing origin at a missing path makes this repository's fetch fail while "good" succeeds.
    GitFixture::git(broken, {"remote", "set-url", "origin", d.home.home() + "/missing.git"});
    d.store->addWatchedFolder(fx.work);
    ASSERT_TRUE(d.rescan());
    ASSERT_EQ(d.view->rows().size(), 2);
    EXPECT_FALSE(d.view->bulkBlockShown());

    // What the block shows at each step: title, counts, bar and whether the counts are red.
    const auto *counts = d.view->findChild<QLabel *>(QStringLiteral("bulkCounts"));
    const auto *bar = d.view->findChild<QProgressBar *>(QStringLiteral("bulkBar"));
    ASSERT_TRUE(counts && bar);
    QStringList seen;
    QStringList looks;
    // Records title with counts, bar value over maximum and whether the counts are drawn red, only
    // while the block is shown.
    QObject::connect(&d.app, &AppState::bulkProgressChanged, d.view.get(), [&] {
        if (!d.view->bulkBlockShown())
            return;
        seen << d.view->bulkTitle() + QLatin1Char(' ') + d.view->bulkCounts();
        const bool red = counts->palette().color(QPalette::WindowText) == Palette::red();
        looks << QStringLiteral("%1/%2 %3").arg(bar->value()).arg(bar->maximum()).arg(red ? "red" : "plain");
    });
    QTest::mouseClick(d.view->fetchAllButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d.app.lastBulkResult().has_value(); }, 30000));
    EXPECT_FALSE(d.view->bulkBlockShown());
    // Three updates: start at 0/2, then one per finished repository; the last reports the failure
    // in red.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], QStringLiteral("Fetch All 0/2"));
    EXPECT_EQ(seen.last(), QStringLiteral("Fetch All 2/2 · 1 failed"));
    EXPECT_EQ(looks.first(), QStringLiteral("0/2 plain"));
    EXPECT_EQ(looks.last(), QStringLiteral("2/2 red"));

    seen.clear();
    QTest::mouseClick(d.view->pullAllButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d.app.lastBulkResult()->label == QStringLiteral("Pull"); }, 30000));
    EXPECT_EQ(seen.value(0), QStringLiteral("Pull All 0/2"));

    // Nothing is ahead: push starts no run at all.
    seen.clear();
    // Nothing is ahead, so no run starts: no progress update arrives and the last result is still
    // the pull's.
    QTest::mouseClick(d.view->pushAllButton(), Qt::LeftButton);
    ASSERT_TRUE(finishPendingWork());
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(d.app.lastBulkResult()->label, QStringLiteral("Pull"));

    // The reload button rescans.
    ASSERT_TRUE(waitUntil([&] { return !d.app.loading(); }, 30000));
    QSignalSpy loading(&d.app, &AppState::loadingChanged);
    QTest::mouseClick(d.view->reloadButton(), Qt::LeftButton);
    // Two loadingChanged emissions are the rescan starting and ending.
    EXPECT_TRUE(waitUntil([&] { return loading.count() == 2; }, 30000));
    EXPECT_EQ(d.view->reloadButton()->toolTip(), QStringLiteral("Recargar lista (re-escanea como al cambiar de station)"));
}
