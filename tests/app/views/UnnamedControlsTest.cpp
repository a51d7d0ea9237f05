/*
 * Walks the accessibility tree of each main view, the add-page form, the settings sheet and the
 * tray panel, and fails on any visible node a screen reader could act on that has no name.
 * actionable decides what counts, unnamed recurses from a window's interface collecting offenders
 * with their path, and unnamedIn wraps that for one window. The fixture first fills every view
 * with content: a cloned repository with a commit and an untracked file, a folder to browse, a
 * disabled status page and a notes folder.
 */
#include "app/PerformanceMonitor.h"
#include "app/WindowTracker.h"
#include "app/views/AppDelegate.h"
#include "app/views/MainContainer.h"
#include "app/views/MenuBarRoot.h"
#include "app/views/ServerSettingsView.h"
#include "app/views/ShellServices.h"
#include "app/views/TabStrip.h"
#include "statuspages/views/AddStatusPagePopover.h"
#include "database/DBStore.h"
#include "database/views/DatabaseRegistration.h"
#include "explorer/ExplorerState.h"
#include "explorer/views/ExplorerRegistration.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/DashboardRegistration.h"
#include "git/views/RepoRowView.h"
#include "notes/NotesStore.h"
#include "notes/views/NotesRegistration.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/TrayPanelWindow.h"
#include "statuspages/StatusPagesStore.h"
#include "terminal/views/TerminalRegistration.h"
#include "ui/Accessibility.h"

#include "GitRepo.h"
#include "LocalProfile.h"
#include "ScopedEnv.h"
#include "TempHome.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// What a screen reader offers to act on: a control by its role, anything that takes the focus,
// anything with an action beyond taking the focus.
bool actionable(QAccessibleInterface *iface)
{
    // Roles in this list count as actionable whatever their state.
    switch (iface->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::ScrollBar: // moved by assistive technology too
        return true;
    default:
        break;
    }
    if (iface->state().focusable)
        return true;
    // A node whose only action is taking the focus does not count; any other action name makes it
    // actionable.
    if (QAccessibleActionInterface *actions = iface->actionInterface()) {
        for (const QString &name : actions->actionNames()) {
            if (name != QAccessibleActionInterface::setFocusAction())
                return true;
        }
    }
    return false;
}

QString path(QAccessibleInterface *iface)
{
    QStringList parts;
    // Climbs from the node through its parents, putting in front each class name and, if set, its
    // object name after a #. It stops once a window is reached; nodes with no object show as "?".
    for (QAccessibleInterface *i = iface; i; i = i->parent()) {
        QObject *o = i->object();
        parts.prepend(o ? QString::fromLatin1(o->metaObject()->className())
                              + (o->objectName().isEmpty() ? QString() : QLatin1Char('#') + o->objectName())
                        : QStringLiteral("?"));
        if (o && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
            break;
    }
    return parts.join(QStringLiteral(" > "));
}

// Every visible node below `iface` that can be acted on but has no name; `controls` counts
// the nodes that can be acted on.
void unnamed(QAccessibleInterface *iface, QStringList &found, int &controls, int depth = 0)
{
    // Invalid or invisible nodes are skipped with their whole subtree, and the recursion stops
    // past depth 60.
    if (!iface || !iface->isValid() || depth > 60 || iface->state().invisible)
        return;
    // A table's cells and rows are read by their text.
    const QAccessible::Role role = iface->role();
    // Every actionable node is counted, including cells and rows that are exempt from needing a
    // name.
    controls += actionable(iface) ? 1 : 0;
    if (actionable(iface) && iface->text(QAccessible::Name).trimmed().isEmpty() && role != QAccessible::Cell
        && role != QAccessible::Row)
        found << QStringLiteral("%1 (role 0x%2)").arg(path(iface)).arg(int(role), 0, 16);
    for (int i = 0; i < iface->childCount(); ++i)
        unnamed(iface->child(i), found, controls, depth + 1);
}

QStringList unnamedIn(QWidget *window, int *controls = nullptr)
{
    QStringList found;
    int count = 0;
    unnamed(QAccessible::queryAccessibleInterface(window), found, count);
    // The count is optional; callers that only want the list pass nothing.
    if (controls)
        *controls = count;
    return found;
}

// Every view of the program on screen in turn, with content in it: a repository row open, a note
// in a folder, a folder in the explorer, a page switched off.
class UnnamedControlsTest : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv identity;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    StatusPagesStore pages;
    NotesStore notes;
    DBStore db;
    Updater updater;
    // Left empty until SetUp, which has to set up the watched folder before the state is made.
    std::unique_ptr<AppState> app;
    ShellServices services;

    void SetUp() override
    {
        // The clone and commits below run with the identity set into this environment.
        GitRepo::setIdentity(identity);
        const QString root = home.home() + QStringLiteral("/git");
        const GitRepo::Upstream upstream = GitRepo::makeUpstream(root, QStringLiteral("readme.txt"));
        QDir().mkpath(root + QStringLiteral("/work"));
        // Clones the upstream into work/app; the local commit and the untracked new.txt that
        // follow give the row changes to show.
        GitRepo::git(root + QStringLiteral("/work"), {"clone", "-q", upstream.remote, "app"});
        GitRepo::commitFile(root + QStringLiteral("/work/app"), QStringLiteral("mine.txt"), "mine", QStringLiteral("mine"));
        ASSERT_TRUE(writeFileBytes(root + QStringLiteral("/work/app/new.txt"), "new"));

        QDir().mkpath(home.home() + QStringLiteral("/browse/inner"));
        ASSERT_TRUE(writeFileBytes(home.home() + QStringLiteral("/browse/file.txt"), "x"));
        // The explorer opens at browse, which holds a file and a subfolder.
        UserDefaults::shared().setValue(ExplorerState::currentPathKey, home.home() + QStringLiteral("/browse"));

        pages.add(QStringLiteral("Estado"), QStringLiteral("estado.example"), false);
        // The first page is switched off, so the page view is checked in that state.
        pages.setEnabled(pages.pages().first().id, false);
        notes.createFolder(QStringLiteral("Ideas"));

        auto *stations = new StationStore();
        stations->addWatchedFolder(root + QStringLiteral("/work"));
        app = std::make_unique<AppState>(stations);
        // Services are rebuilt here because they need the app state just made.
        services = ShellServices(app.get(), &pages, &defaults, &updater);
        AppDelegate::registerStatusBar(services);
        registerDashboardViews(services.tabs);
        registerNotesViews(services.tabs, &notes);
        registerTerminalViews(services.tabs);
        registerDatabaseViews(services.tabs, &db);
        registerExplorerViews(services.tabs);
        app->refresh();
        // Waits up to 30000 ms for the single repository to be found and loading to end, so the
        // dashboard has a row to open.
        ASSERT_TRUE(waitUntil([&] { return app->repos().size() == 1 && !app->loading(); }, 30000));
        // As the program does at start.
        Accessibility::nameScrollBars();
        // The offscreen platform has no bridge of its own: the walk plays the screen reader.
        QAccessible::setActive(true);
    }
    void TearDown() override { QAccessible::setActive(false); }

    static void settle()
    {
        // Deferred deletes are flushed first, so widgets left over from the previous view are gone
        // before the walk.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

TEST_F(UnnamedControlsTest, NoVisibleControlOfAnyViewIsLeftWithoutAName)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *container = new MainContainer(app.get(), pages, defaults, services.containerOptions());
    layout->addWidget(container);
    window.resize(1100, 760);
    window.show();
    settle();

    const QString page = MainTabs::pagePrefix + pages.pages().first().id;
    const struct {
        QString tab;
        std::function<void()> prepare;
    } views[] = {
        {QStringLiteral("mirrowDale"),
         [&] {
             auto *row = container->contentWidget()->findChild<RepoRowView *>();
             ASSERT_TRUE(row);
             Q_EMIT row->toggleRequested(); // open, with its changes, commit field and pills
             ASSERT_TRUE(waitUntil([&] { return row->isExpanded(); }));
         }},
        {QStringLiteral("notas"),
         [&] {
             notes.selectFolder(notes.data().folders.last().id);
             notes.createNote(notes.data().folders.last().id);
         }},
        {QStringLiteral("terminal"), {}},
        {QStringLiteral("database"),
         [&] {
             // A profile in the list, with its database choice; the server is not there.
             db.addInstance(localProfile());
         }},
        {QStringLiteral("explorer"), {}},
        {page, {}},
    };
    for (const auto &view : views) {
        // Switches tabs directly, then settles both before and after prepare so the view and its
        // content are laid out before the walk.
        container->tabState().setActiveTabRaw(view.tab);
        settle();
        if (view.prepare)
            view.prepare();
        settle();
        int controls = 0;
        const QStringList found = unnamedIn(&window, &controls);
        // The strip alone has eight; each view adds its own.
        EXPECT_GT(controls, 10) << view.tab.toStdString();
        EXPECT_TRUE(found.isEmpty()) << view.tab.toStdString() << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
    }

    // The add-page form, a window of its own that the application's tree holds.
    static_cast<QAbstractButton *>(container->strip()->item(MainTabs::addButtonID))->click();
    ASSERT_TRUE(container->strip()->addingPage());
    settle();
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    bool listed = false;
    // The popover is a separate top-level, so it must be among the application's own accessible
    // children to be reachable at all.
    for (int i = 0; i < application->childCount(); ++i)
        listed = listed || application->child(i)->object() == container->strip()->popover();
    EXPECT_TRUE(listed) << "the add-page form is missing from the application's tree";
    const QStringList inForm = unnamedIn(container->strip()->popover());
    EXPECT_TRUE(inForm.isEmpty()) << inForm.join(QStringLiteral("\n  ")).toStdString();
    // The URL field in particular must carry the name URL.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(container->strip()->popover()->urlField())->text(QAccessible::Name),
              QStringLiteral("URL"));
}

TEST_F(UnnamedControlsTest, TheSettingsSheetAndTheTrayPanelNameEveryControl)
{
    QTemporaryDir dir;
    // The monitor is fed a fixed sample so the sheet has figures to show.
    PerformanceMonitor monitor([] { return PerformanceMonitor::Sample{quint64(1) << 20, 1}; }, 60000);
    HTTPServer server;
    ServerSettingsView sheet(app.get(), server, nullptr, &defaults, &monitor, [] { return QStringList{"10.0.0.1"}; });
    sheet.show();
    settle();
    QStringList found = unnamedIn(&sheet);
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n  ")).toStdString();
    sheet.hide();

    QObject mainHandle;
    // A fake platform listing one main window; its other two callbacks do nothing.
    WindowTracker tracker{WindowTracker::Platform{
        [&] { return QList<WindowTracker::Window>{{&mainHandle, "Corvenmoor", "main", true, false, false, false}}; },
        [](QObject *) {},
        [](QObject *) {},
    }};
    TrayPanelWindow panel;
    // The panel shows the tray's menu content, built from the same services and the fake tracker.
    panel.setContent(new MenuBarRoot(services, tracker, {}));
    panel.show();
    settle();
    found = unnamedIn(&panel);
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n  ")).toStdString();
}

} // namespace
