// How the retained views cost on the main thread, each figure printed beside its goal:
//   notes    a folder of 2,000 notes: one debounced save from the editor, one note selection
//            (main-thread CPU time; the store's own write of notes.json shown apart)
//   tabs     1,000 main-tab switches in a container and 600 taps in reorder mode: RssAnon growth,
//            and the heap in use with and without what Qt's pixmap cache holds
//   sidebar  the database sidebar with 500 profiles: one selection (main-thread CPU time)
//   changes  a repository with 50,000 changed files in the dashboard: opening and closing its
//            row (main-thread CPU time), RssAnon before opening and after closing, and a
//            rescan that finds one more file, with the row open and closed
//
//   bench_views [notes|tabs|tabs-bare|sidebar|changes|all = all]   (tabs-bare: the tabs show empty widgets)
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a temporary home.

#include "app/views/MainContainer.h"
#include "ui/TabContent.h"
#include "database/views/DatabaseRegistration.h"
#include "explorer/views/ExplorerRegistration.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/RepoListView.h"
#include "notes/NotesStore.h"
#include "notes/views/NoteEditor.h"
#include "notes/views/NotesRegistration.h"
#include "notes/views/NotesView.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"
#include "ViewBenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QPixmapCache>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <malloc.h>
#include <cstdio>
#include <vector>

using bench::cpuOf;
using bench::median;
using bench::settle;

namespace {

// RssAnon of this process, in MB.
double rssAnonMB()
{
    return double(bench::rssAnonKiB()) / 1024.0;
}

// Bytes the allocator has handed out and not had back, in MB.
double heapInUseMB()
{
    return double(mallinfo2().uordblks) / 1048576.0;
}

void report(const char *what, double value, const char *unit, const char *goal)
{
    std::printf("%-58s %10.2f %-3s goal: %s\n", what, value, unit, goal);
}

void benchNotes(const QString &home)
{
    QString notes;
    for (int i = 0; i < 2000; ++i) {
        notes += QStringLiteral(R"(%1{"id": "n%2", "title": "Nota %2", "content": "%3",
          "created": "2024-01-01T00:00:00Z", "modified": "2024-01-01T00:00:00Z"})")
                     .arg(i ? QStringLiteral(",") : QString())
                     .arg(i)
                     .arg(QString(200, QLatin1Char('x')));
    }
    const QString doc = QStringLiteral(R"({"version": 1, "selectedFolderId": "uno", "selectedNoteId": "n0",
      "folders": [{"id": "g", "name": "Globales", "order": 0, "isGlobal": true, "notes": []},
                  {"id": "uno", "name": "Uno", "order": 1, "isGlobal": false, "notes": [%1]}]})")
                            .arg(notes);
    const QString folder = home + QStringLiteral("/.local/share/MirrowdaleNative"); // the program's data folder
    QDir().mkpath(folder);
    for (const char *name : {"notes.json", "notes-alone.json"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(doc.toUtf8()) < 0)
            std::printf("notes: could not write %s under %s\n", name, qPrintable(folder));
    }

    NotesStore store;
    NotesStore alone(QStringLiteral("notes-alone.json")); // the same notebook with no view listening
    NotesView view(&store, ResizableSplit::Axis::horizontal);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();

    if (!view.editor()) {
        std::printf("notes: the notebook was not read from %s\n", qPrintable(folder));
        return;
    }
    std::vector<double> saves, storeOnly, viewOnly, selections;
    for (int round = 0; round < 15; ++round) {
        NoteEditor *editor = view.editor();
        editor->titleField()->setText(QStringLiteral("Nota editada %1").arg(round));
        saves.push_back(cpuOf([&] { editor->flushPendingSave(); }));
        storeOnly.push_back(cpuOf([&] {
            alone.updateNote(QStringLiteral("n0"), QStringLiteral("uno"), QStringLiteral("Nota editada %1").arg(round),
                             std::nullopt);
        }));
        // The view's answer to an announcement alone, with nothing written.
        viewOnly.push_back(cpuOf([&] { Q_EMIT store.dataChanged(); }));
        selections.push_back(cpuOf([&] { view.tapNote(QStringLiteral("n%1").arg(round * 97 % 2000)); }));
    }
    report("notes: one debounced save, 2,000 notes (median of 15)", median(saves), "ms", "under 16 ms");
    report("notes:   of which the store's write of notes.json", median(storeOnly), "ms", "(store, not the view)");
    report("notes:   the view's update for one announcement", median(viewOnly), "ms", "(view)");
    report("notes: one note selection, 2,000 notes (median of 15)", median(selections), "ms", "under 16 ms");
}

// `bare`: every tab shows an empty widget, which leaves only the shell's own share.
void benchTabs(bool bare)
{
    UserDefaults defaults(QDir::homePath() + QStringLiteral("/.config/bench-tabs.conf"));
    StatusPagesStore pages;
    for (int i = 0; i < 3; ++i)
        pages.add(QStringLiteral("Pagina %1").arg(i), QStringLiteral("p%1.example").arg(i), false);
    NotesStore notes;
    DBStore db;
    AppState app(new StationStore());
    TabContent::Registry tabs;
    if (bare) {
        for (MainTab tab : MainTabs::allCases())
            tabs.setMain(tab, [](const TabContent::Context &) { return new QWidget; });
    } else {
        tabs.setMain(MainTab::mirrowDale, [&app](const TabContent::Context &) { return new RepoListView(&app); });
        registerNotesViews(tabs, &notes);
        registerDatabaseViews(tabs, &db);
        registerExplorerViews(tabs);
    }
    MainContainer::Options options;
    options.tabs = &tabs;
    const char *label = bare ? "tabs (empty contents)" : "tabs";

    MainContainer container(&app, pages, defaults, options);
    container.resize(1000, 700);
    container.show();
    const QStringList cycle = {QStringLiteral("mirrowDale"), QStringLiteral("notas"), QStringLiteral("database"),
                               QStringLiteral("explorer"), MainTabs::pagePrefix + pages.pages().first().id};
    auto switchTo = [&](int i) {
        container.tabState().setActiveTabRaw(cycle.at(i % cycle.size()));
        settle();
    };
    for (int i = 0; i < 200; ++i) // warm-up: caches, fonts, the allocator's arenas
        switchTo(i);
    const double before = rssAnonMB();
    const double heapBefore = heapInUseMB();
    for (int i = 0; i < 1000; ++i)
        switchTo(i);
    const double after = rssAnonMB();
    const double heapAfter = heapInUseMB();
    // Each content view made anew paints icons made anew, whose pixmaps Qt keeps in its pixmap
    // cache (bounded, 10 MB by default) under new keys: growth that clearing the cache gives back.
    QPixmapCache::clear();
    const double heapCleared = heapInUseMB();
    report(qPrintable(QStringLiteral("%1: RssAnon growth over 1,000 main-tab switches").arg(QLatin1String(label))),
           after - before, "MB", "flat within 1 MB");
    report(qPrintable(QStringLiteral("%1:   heap in use, growth").arg(QLatin1String(label))), heapAfter - heapBefore, "MB",
           "(with Qt's pixmap cache)");
    report(qPrintable(QStringLiteral("%1:   heap in use, growth without Qt's pixmap cache").arg(QLatin1String(label))),
           heapCleared - heapBefore, "MB", "flat within 1 MB");

    container.tabState().setActiveTabRaw(QStringLiteral("explorer"));
    container.tabState().toggleReorderMode();
    const QList<MainTab> all = MainTabs::allCases();
    for (int i = 0; i < 100; ++i) {
        container.tabState().mainTabTapped(all.at(i % all.size()));
        QCoreApplication::processEvents();
    }
    const double reorderBefore = rssAnonMB();
    for (int i = 0; i < 600; ++i) {
        container.tabState().mainTabTapped(all.at(i % all.size()));
        settle();
    }
    report(qPrintable(QStringLiteral("%1: RssAnon growth over 600 taps in reorder mode").arg(QLatin1String(label))),
           rssAnonMB() - reorderBefore, "MB", "flat within 1 MB");
    container.tabState().toggleReorderMode();
}

void benchSidebar()
{
    DBStore store(QStringLiteral("bench-profiles.json"));
    for (int i = 0; i < 500; ++i) {
        DBInstance p;
        p.id = QStringLiteral("bench-%1").arg(i);
        p.name = QStringLiteral("Profile %1").arg(i);
        p.host = QStringLiteral("db%1.internal").arg(i);
        p.database = i % 3 ? QString() : QStringLiteral("shop");
        p.username = QStringLiteral("postgres");
        store.addInstance(p);
    }
    for (int i = 0; i < 500; i += 7) // some profiles open with their databases listed
        store.setDatabases(QStringLiteral("bench-%1").arg(i), {QStringLiteral("shop"), QStringLiteral("stock")});
    for (int i = 0; i < 500; i += 7)
        store.setExpanded(QStringLiteral("bench-%1").arg(i), true);
    // Schemas cached, so a selection measures the view and not a connection attempt.
    for (int i = 0; i < 500; ++i)
        store.setSchema(QStringLiteral("bench-%1:shop").arg(i), DBSchema{});
    const auto view = bench::shownDBView(&store);

    std::vector<double> selections;
    for (int round = 0; round < 21; ++round) {
        const DBInstance p = store.instances().at((round * 53) % 500);
        selections.push_back(cpuOf([&] { view->toggleInstanceSelection(false, p); }));
    }
    report("sidebar: one selection, 500 profiles (median of 21)", median(selections), "ms", "under 16 ms");
}


// A scan that finds one repository with 50,000 changed files (20,000 staged, 20,000 modified,
// 10,000 untracked, in folders of 100), shown by the dashboard at a desktop window's size.
void benchChanges()
{
    const QString repoPath = QStringLiteral("/bench/monorepo");
    AppState::Services services;
    services.scanRepos = [repoPath](const QString &, const QSet<QString> &) { return QStringList{repoPath}; };
    // Each scan finds one more untracked file than the one before.
    auto scans = std::make_shared<std::atomic<int>>(0);
    services.status = [scans](const QString &path, const QString &) {
        RepoInfo repo;
        for (int i = 0, n = (*scans)++; i < n; ++i)
            repo.untracked.append(QStringLiteral("scratch/new%1.txt").arg(i));
        repo.path = path;
        repo.name = QStringLiteral("monorepo");
        repo.branch = QStringLiteral("main");
        for (int i = 0; i < 50000; ++i) {
            const QString file = QStringLiteral("packages/module%1/src/file%2.ts").arg(i / 100).arg(i);
            if (i < 20000)
                repo.staged.append({file, QStringLiteral("A")});
            else if (i < 40000)
                repo.modified.append({file, QStringLiteral("M")});
            else
                repo.untracked.append(file);
        }
        return repo;
    };
    auto *store = new StationStore(QStringLiteral("bench-stations.json"));
    store->addWatchedFolder(QStringLiteral("/bench"));
    AppState app(services, store);
    RepoListView view(&app);
    view.resize(1000, 700);
    view.show();
    // Rescans and waits for the list; the main thread's CPU time for it, or -1.
    auto rescan = [&app] {
        const double start = bench::threadCpuMs();
        bool published = false;
        const auto c = QObject::connect(&app, &AppState::reposChanged, [&] { published = true; });
        app.refresh();
        const double deadline = bench::wallMs() + 60000;
        while (!published && bench::wallMs() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(c);
        settle();
        return published ? bench::threadCpuMs() - start : -1.0;
    };
    rescan();
    if (app.repos().isEmpty() || app.repos().first().changeCount() < 50000) {
        std::printf("changes: the repository was not listed\n");
        return;
    }
    const double first = rssAnonMB(); // before the row ever opened
    const double heapFirst = heapInUseMB();
    // Warm-up: fonts, styles, the allocator's arenas.
    cpuOf([&] { app.setSelectedRepoPath(repoPath); });
    cpuOf([&] { app.setSelectedRepoPath(std::nullopt); });
    const double warmed = rssAnonMB(); // after one opening: what the first one made for good
    const double heapWarmed = heapInUseMB();

    std::vector<double> opens, closes;
    double open = 0;
    for (int round = 0; round < 7; ++round) {
        opens.push_back(cpuOf([&] {
            app.setSelectedRepoPath(repoPath);
            view.repaint(); // the rows in sight, painted
        }));
        open = rssAnonMB();
        closes.push_back(cpuOf([&] {
            app.setSelectedRepoPath(std::nullopt);
            view.repaint();
        }));
    }
    const double after = rssAnonMB();
    const double heapAfter = heapInUseMB();

    // The anchor: the same 50,000 entries shown by a QListView over a QStringListModel in the
    // list's place, made and dropped as the row's details are.
    QStringList entries;
    {
        const RepoInfo &repo = app.repos().first();
        for (const FileChange &c : repo.staged)
            entries << c.status + QLatin1Char(' ') + c.file;
        for (const FileChange &c : repo.modified)
            entries << QStringLiteral("M ") + c.file;
        for (const QString &path : repo.untracked)
            entries << QStringLiteral("U ") + path;
    }
    QWidget *place = view.findChild<QWidget *>(QStringLiteral("repoList"))->parentWidget();
    std::vector<double> anchorOpens, anchorCloses;
    std::unique_ptr<QListView> anchor;
    std::unique_ptr<QStringListModel> anchorModel;
    auto anchorOpen = [&] {
        anchorModel = std::make_unique<QStringListModel>(entries);
        anchor = std::make_unique<QListView>(place);
        anchor->setUniformItemSizes(true);
        anchor->setModel(anchorModel.get());
        anchor->setGeometry(place->rect());
        anchor->show();
        place->repaint();
    };
    auto anchorClose = [&] {
        anchor.reset();
        anchorModel.reset();
        place->repaint();
    };
    cpuOf(anchorOpen); // warm-up
    cpuOf(anchorClose);
    const double anchorFirst = rssAnonMB();
    const double anchorHeapFirst = heapInUseMB();
    for (int round = 0; round < 7; ++round) {
        anchorOpens.push_back(cpuOf(anchorOpen));
        anchorCloses.push_back(cpuOf(anchorClose));
    }
    const double anchorAfter = rssAnonMB();
    const double anchorHeapAfter = heapInUseMB();

    app.setSelectedRepoPath(repoPath);
    settle();
    std::vector<double> rescans;
    for (int round = 0; round < 7; ++round)
        rescans.push_back(rescan());
    app.setSelectedRepoPath(std::nullopt);
    settle();
    std::vector<double> closedRescans;
    for (int round = 0; round < 7; ++round)
        closedRescans.push_back(rescan());
    report("changes: opening a row of 50,000 changes (median of 7)", median(opens), "ms", "under 100 ms");
    report("changes: closing it (median of 7)", median(closes), "ms", "under 100 ms");
    report("changes:   anchor: QListView over QStringListModel, opening", median(anchorOpens), "ms", "(figure)");
    report("changes:   anchor: closing", median(anchorCloses), "ms", "(figure)");
    const double both = median(opens) + median(closes);
    const double anchorBoth = median(anchorOpens) + median(anchorCloses);
    report("changes: open + close against the anchor's", anchorBoth > 0 ? both / anchorBoth : 0, "x", "1.2 at most");
    report("changes:   anchor: RssAnon after 8 openings and closings, growth", anchorAfter - anchorFirst, "MB",
           "(figure)");
    report("changes:   anchor: heap in use, growth", anchorHeapAfter - anchorHeapFirst, "MB", "(figure)");
    report("changes: RssAnon before the row first opened", first, "MB", "(figure)");
    report("changes: RssAnon while open", open, "MB", "(figure)");
    report("changes: RssAnon after 8 openings and closings, growth", after - first, "MB", "(from before the first)");
    report("changes:   heap in use, growth", heapAfter - heapFirst, "MB", "(what stays allocated)");
    report("changes: RssAnon growth over the 7 cycles after the first", after - warmed, "MB", "within 1 MB");
    report("changes:   heap in use, growth", heapAfter - heapWarmed, "MB", "(what stays allocated)");
    report("changes: a rescan with the row open, one file more (median of 7)", median(rescans), "ms",
           "(main thread, scan included)");
    report("changes: the same with the row closed (median of 7)", median(closedRescans), "ms",
           "(main thread, scan included)");
}

} // namespace

int main(int argc, char **argv)
{
    bench::Application application(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    if (which == QLatin1String("notes") || which == QLatin1String("all"))
        benchNotes(application.home());
    if (which == QLatin1String("tabs") || which == QLatin1String("all"))
        benchTabs(false);
    if (which == QLatin1String("tabs-bare") || which == QLatin1String("all"))
        benchTabs(true);
    if (which == QLatin1String("sidebar") || which == QLatin1String("all"))
        benchSidebar();
    if (which == QLatin1String("changes") || which == QLatin1String("all"))
        benchChanges();
    return 0;
}
