/*
 * Tests that repository rows, their change lists and station tabs keep their widgets, text and
 * positions across resizes, collapses, rescans and new stations. The row tests check how the name
 * and branch give way at narrow widths, that details are built only while a row is open, and that
 * a rescan merges into the change model without a reset, so persistent indexes and the column's
 * scroll position hold. The station tests check the width submenu's check mark and that adding a
 * station keeps the earlier tabs. A seeded random test compares ChangeListModel with
 * RepoRowModel::changeListEntries under QAbstractItemModelTester. Each test opens a TempHome
 * first, and settle() runs before geometry or deletion is checked.
 */
#include "TempHome.h"

#include "git/AppState.h"
#include "git/StationStore.h"
#include "ui/ElidedLabel.h"
#include "git/views/ChangeListModel.h"
#include "git/views/ChangeListView.h"
#include "git/views/RepoDetailsView.h"
#include "git/views/RepoListView.h"
#include "git/views/RepoRowModel.h"
#include "git/views/RepoRowView.h"
#include "git/views/StationTab.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A history reader that ignores both arguments and resolves at once to an empty commit list, so a
// row can be built without waiting on history.
RepoRowView::HistoryReader noHistory()
{
    return [](const QString &, int) { return QtFuture::makeReadyFuture(QList<CommitInfo>{}); };
}

// The name is 116 characters (18 + 90 + 8), far wider than a 720 px row, and it ends in "gateway"
// so a middle cut can be told apart from a cut at the end.
RepoInfo aheadAndBehind()
{
    RepoInfo repo;
    repo.path = QStringLiteral("/src/platform");
    repo.name = QStringLiteral("platform-services-") + QString(90, QLatin1Char('n')) + QStringLiteral("-gateway");
    repo.branch = QStringLiteral("release/2024-q3");
    repo.ahead = 2;
    repo.behind = 3;
    repo.untracked = {QStringLiteral("notes.txt")};
    return repo;
}

// Deferred deletes go first so widgets dropped with deleteLater are really gone, then three
// event-loop passes let layout and resize events posted by one pass be handled by the next.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The branch label is given priority over the name: the name shrinks first, and the branch is cut
// only once the name has nothing more to give.
TEST(RepoRowRetention, AtANarrowWidthTheNameGivesWayAndTheBranchStaysWhole)
{
    TempHome home;
    AppState app(new StationStore());
    RepoRowView row(&app, aheadAndBehind(), false, noHistory());
    row.resize(720, 40);
    row.show();
    settle();
    auto *name = row.findChild<ElidedLabel *>(QStringLiteral("repoName"));
    auto *branch = row.findChild<ElidedLabel *>(QStringLiteral("branch"));
    ASSERT_TRUE(name && branch);
    // The label adds a prefix and a trailing star to the branch name, and here it must show in
    // full.
    EXPECT_EQ(branch->shownText(), QStringLiteral("Rama: release/2024-q3*"));
    EXPECT_TRUE(name->shownText().contains(QStringLiteral("…")));
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("gateway"))); // cut in the middle
    EXPECT_EQ(row.pillTexts().size(), 3);

    // Wider, both are whole again.
    row.resize(3000, 40);
    settle();
    EXPECT_EQ(name->shownText(), name->text());
    EXPECT_EQ(branch->shownText(), branch->text());

    // In a list narrower than the name at its smallest beside the whole branch, the row still
    // takes the list's width (the branch it was given before is no floor), the branch is cut
    // too, and the name has given all it can.
    QWidget list;
    // Zero margins let the row take exactly the list's fixed 360 px, which the width check below
    // compares against.
    auto *column = new QVBoxLayout(&list);
    column->setContentsMargins(0, 0, 0, 0);
    row.setParent(&list);
    column->addWidget(&row);
    list.setFixedWidth(360);
    list.show();
    settle();
    EXPECT_EQ(row.width(), 360);
    EXPECT_TRUE(branch->shownText().startsWith(QStringLiteral("Rama:")));
    EXPECT_TRUE(branch->shownText().endsWith(QStringLiteral("…"))) << branch->shownText().toStdString();
    // The name is no wider than its own minimum hint, so it has shrunk to its floor before the
    // branch was cut.
    EXPECT_LE(name->width(), name->minimumSizeHint().width());
    EXPECT_LE(branch->geometry().right(), row.header()->width());
    // The list is declared after the row, so it is destroyed first and would delete its child; the
    // row is on the stack and would then be destroyed a second time.
    row.setParent(nullptr);
}

TEST(RepoRowRetention, DetailsExistOnlyWhileTheRowIsOpen)
{
    TempHome home;
    AppState app(new StationStore());
    RepoInfo repo = aheadAndBehind();
    // The row is built with its third argument true, and its details exist right after show.
    RepoRowView row(&app, repo, true, noHistory());
    row.show();
    ASSERT_TRUE(row.details());
    // A draft typed here has to survive the details widget being destroyed and built again.
    QTest::keyClicks(row.details()->messageField(), QStringLiteral("wip"));
    // A QPointer turns null when its object is deleted, which is how the test tells destruction
    // apart from hiding.
    QPointer<RepoDetailsView> first = row.details();

    row.setExpanded(false);
    EXPECT_EQ(row.details(), nullptr);
    settle();
    EXPECT_TRUE(first.isNull()); // destroyed, not hidden

    repo.untracked << QStringLiteral("more.txt"); // a rescan while closed builds nothing
    row.setRepo(repo);
    EXPECT_EQ(row.details(), nullptr);

    row.setExpanded(true);
    ASSERT_TRUE(row.details());
    EXPECT_EQ(row.details()->messageField()->text(), QStringLiteral("wip")); // the draft lives in AppState
    // The reopened details reflect the rescan done while closed: both untracked files, each marked
    // "U", in scan order.
    EXPECT_EQ(row.details()->changeTexts(), (QStringList{"U notes.txt", "U more.txt"}));
}

TEST(RepoRowRetention, ChangedFilesFollowRescansInPlaceAndLeaveTheWheelToTheList)
{
    TempHome home;
    AppState app(new StationStore());
    RepoInfo repo;
    repo.path = QStringLiteral("/src/big");
    repo.name = QStringLiteral("big");
    repo.branch = QStringLiteral("main");
    repo.staged = {{QStringLiteral("both.c"), QStringLiteral("A")}};
    repo.modified = {{QStringLiteral("both.c"), QStringLiteral("M")}};
    // Three thousand untracked files plus one file that is both staged and modified make 3002
    // rows.
    for (int i = 0; i < 3000; ++i)
        repo.untracked << QStringLiteral("gen/part%1.txt").arg(i);

    // Inside a scrolling column, as the dashboard holds it.
    QScrollArea column;
    // A resizable widget is laid out at its full height inside the area, so scrolling belongs to
    // the area and not to the row.
    column.setWidgetResizable(true);
    auto *row = new RepoRowView(&app, repo, true, noHistory());
    column.setWidget(row);
    column.resize(500, 400);
    column.show();
    settle();
    ChangeListView *list = row->details()->changeList();
    ChangeListModel *model = list->changeModel();
    ASSERT_EQ(model->rowCount(), 3002); // a file both staged and modified keeps both rows
    EXPECT_EQ(row->details()->changeTexts().mid(0, 3), (QStringList{"A both.c", "M both.c", "U gen/part0.txt"}));

    // A wheel turn over the rows is left to the column (Qt hands an ignored turn to the
    // parent): the list has no scrolling of its own.
    const QPoint over = list->viewport()->mapFrom(&column, QPoint(200, 300));
    // The point is taken in the column's coordinates and mapped into the list's viewport; it must
    // land inside it or the wheel event would not be over the rows.
    ASSERT_TRUE(list->viewport()->rect().contains(over));
    // A delta of minus 120 is one standard wheel step downward.
    QWheelEvent wheel(over, list->viewport()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    QScrollBar *bar = column.verticalScrollBar();
    // Moving the bar to the middle gives a position that a reset or relayout during the rescan
    // would visibly change.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();

    // A rescan that drops one file, adds another and changes a staged letter.
    QPersistentModelIndex kept = model->index(2000);
    // The two rows for both.c come first, so row 2000 holds untracked file 1998 (2000 − 2).
    ASSERT_EQ(kept.data(ChangeListModel::FileRole).toString(), QStringLiteral("gen/part1998.txt"));
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    // Dropping part5, which sits above part1998, should move the kept index up one row to 1999,
    // and appending "gen/" keeps the total at 3002.
    repo.untracked.removeAt(5);
    repo.untracked << QStringLiteral("gen/");
    repo.staged[0].status = QStringLiteral("D");
    row->setRepo(repo);
    settle();
    // A reset would invalidate every persistent index and lose the row the test holds, so the
    // rescan must be applied without one.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(bar->value(), place);
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.row(), 1999);
    EXPECT_EQ(kept.data(ChangeListModel::FileRole).toString(), QStringLiteral("gen/part1998.txt"));
    EXPECT_EQ(row->details()->changeTexts().first(), QStringLiteral("D both.c"));
    EXPECT_EQ(model->rowCount(), 3002);
    // The badge counts every change row, including both rows for the same file.
    EXPECT_EQ(row->details()->findChild<QLabel *>(QStringLiteral("changesBadge"))->text(), QStringLiteral("3002"));

    // Each row reads as its letter, name and folder; an untracked folder by its own name.
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(rows && rows->tableInterface());
    QAccessibleInterface *first = rows->tableInterface()->cellAt(0, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("D both.c"));
    QAccessibleInterface *last = rows->tableInterface()->cellAt(3001, 0);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(QAccessible::Name), QStringLiteral("U gen"));
    // Row 2 is the first untracked file, since the two both.c rows take rows 0 and 1.
    EXPECT_EQ(model->index(2).data().toString(), QStringLiteral("U part0.txt, gen"));
}

// For each of three chosen widths, a fresh tab's context menu is built and its last submenu is
// checked entry by entry.
TEST(StationTabRetention, OnlyTheChosenWidthCarriesACheckMark)
{
    TempHome home;
    auto *store = new StationStore();
    AppState app(store);
    for (qint64 chosen : {2, 5, 10}) {
        Station station = store->activeStation();
        station.concurrency = chosen;
        StationTab tab(&app, station, true);
        std::unique_ptr<QMenu> menu(tab.createContextMenu(nullptr));
        QMenu *widths = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->menu())
                widths = action->menu();
        }
        ASSERT_TRUE(widths);
        ASSERT_EQ(widths->actions().size(), 3);
        for (QAction *item : widths->actions()) {
            // The trailing space matches a whole number, so a chosen 1 could not match an entry
            // that starts with 10.
            const bool isChosen = item->text().startsWith(QString::number(chosen) + QStringLiteral(" "));
            EXPECT_EQ(item->isCheckable(), isChosen) << item->text().toStdString();
            EXPECT_EQ(item->isChecked(), isChosen) << item->text().toStdString();
        }
    }
}

TEST(StationTabRetention, TabsStayPerStationAndANewStationIsBroughtIntoSight)
{
    TempHome home;
    auto *store = new StationStore();
    AppState app(store);
    // Twelve long names give a strip wider than the 640 px view, so the new tab can only be seen
    // if the strip scrolls to it.
    for (int i = 0; i < 12; ++i)
        store->createStation(QStringLiteral("Estación con nombre largo %1").arg(i));
    store->switchStation(store->sortedStations().first().id);
    RepoListView view(&app, nullptr, noHistory());
    view.resize(640, 500);
    view.show();
    settle();
    const QList<StationTab *> before = view.stationTabs();
    // Three parent steps from the add button reach the scroll area that holds the tabs; the cast
    // check below fails if that nesting changes.
    auto *strip = view.addStationButton()->parentWidget()->parentWidget()->parentWidget();
    auto *scroll = qobject_cast<QScrollArea *>(strip);
    ASSERT_TRUE(scroll);

    view.addStationButton()->click();
    // Clicking the button creates a station and makes it active, so the active station's id names
    // the new tab.
    const QString created = store->activeStation().id;
    StationTab *tab = nullptr;
    for (StationTab *t : view.stationTabs()) {
        if (t->station().id == created)
            tab = t;
    }
    ASSERT_TRUE(tab);
    // The condition holds once both edges of the new tab lie inside the viewport's width.
    ASSERT_TRUE(waitUntil([&] {
        const int left = tab->mapTo(scroll->viewport(), QPoint(0, 0)).x();
        return left >= 0 && left + tab->width() <= scroll->viewport()->width();
    }));
    // The earlier tabs are the same widgets, in the same order.
    EXPECT_EQ(view.stationTabs().mid(0, before.size()), before);
}

// Each of the 300 steps builds a repo from random subsets of the same files, so files leave, come
// back, change order and move between the staged, modified and untracked sections.
TEST(RepoRowRetention, ChangedFilesMergeEveryRescanAsQtsModelTesterExpects)
{
    // Rescans that drop, add, reorder and re-letter files, moving them between sections.
    ChangeListModel model;
    QStringList reports;
    // A message handler is a plain function pointer, so the lambda cannot capture anything and
    // reaches the report list through this static instead.
    static QStringList *sink = nullptr;
    sink = &reports;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context,
                                                                const QString &message) {
        // In Warning mode the tester reports problems as warnings in the "qt.modeltest" category,
        // and only those are collected.
        if (context.category && QByteArray(context.category) == "qt.modeltest")
            sink->append(message);
    });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // A fixed seed makes every run go through the same 300 steps.
    QRandomGenerator random(11);
    // The list holds folder entries ending in a slash, nested paths and a bare name, so every path
    // form gets merged.
    const QStringList files{"a.c", "src/b.c", "src/", "c.h", "d/e/f.txt", "g", "h/"};
    const auto someFiles = [&] {
        QStringList out;
        for (const QString &file : files) {
            // Each file is kept with a chance of one in three and put at a random place; with two
            // files already kept, it can go at position 0, 1 or 2.
            if (random.bounded(3) == 0)
                out.insert(int(random.bounded(int(out.size()) + 1)), file);
        }
        return out;
    };
    for (int step = 0; step < 300; ++step) {
        RepoInfo repo;
        repo.path = QStringLiteral("/src/r");
        for (const QString &file : someFiles())
            repo.staged.append({file, random.bounded(2) ? QStringLiteral("A") : QStringLiteral("R")});
        for (const QString &file : someFiles())
            repo.modified.append({file, QStringLiteral("M")});
        repo.untracked = someFiles();
        model.setRepo(repo);
        QStringList shown;
        for (const ChangeListModel::Row &row : model.rows())
            shown << row.status + u' ' + row.file;
        QStringList wanted;
        for (const RepoRowModel::ChangeEntry &entry : RepoRowModel::changeListEntries(repo))
            wanted << entry.status + u' ' + entry.file;
        // The model's rows must match the entries RepoRowModel builds, in the same order, after
        // each step.
        ASSERT_EQ(shown, wanted) << step;
        ASSERT_EQ(reports, QStringList()) << step;
    }
    qInstallMessageHandler(previous);
}
