#include "app/WindowTracker.h"
#include "app/views/MainContainer.h"
#include "app/views/MainWindow.h"
#include "app/views/MenuBarRoot.h"
#include "app/views/PoweredOffPlaceholder.h"
#include "app/views/ShellServices.h"
#include "app/views/TabStrip.h"
#include "app/views/TabStripItems.h"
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
#include "statuspages/views/AddStatusPagePopover.h"
#include "terminal/views/TerminalRegistration.h"
#include "ui/PillButton.h"
#include "ui/TabContent.h"

#include "GitRepo.h"
#include "ScopedEnv.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Match = std::function<bool(QWidget *)>;

QWidget *focused()
{
    return QApplication::focusWidget();
}

QString describe(QWidget *w)
{
    if (!w)
        return QStringLiteral("(nothing)");
    return QStringLiteral("%1 \"%2\" \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->accessibleName());
}

// A key as the user types it: to whatever has the focus, through the window's shortcuts.
void key(QWidget *window, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = focused() ? focused() : window;
    QTest::keyClick(target, Qt::Key(k), modifiers);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Presses Tab until the focus is on what `match` accepts; false when the chain never gets there.
bool tabTo(QWidget *window, const Match &match, int most = 120)
{
    for (int i = 0; i < most; ++i) {
        if (focused() && match(focused()))
            return true;
        key(window, Qt::Key_Tab);
    }
    return focused() && match(focused());
}

Match named(const QString &name)
{
    return [name](QWidget *w) { return w->accessibleName() == name; };
}

Match objectNamed(const QString &name)
{
    return [name](QWidget *w) { return w->objectName() == name; };
}

// The main window's content as the program builds it, with a repository one commit behind its
// remote, a folder for the explorer and a status page that is switched off.
class KeyboardWalkTest : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv identity;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    StatusPagesStore pages;
    NotesStore notes;
    DBStore db;
    AppState *app = nullptr;
    std::unique_ptr<AppState> appOwner;
    TabContent::Registry tabs;
    QString clone;
    QString browsed;

    void SetUp() override
    {
        GitRepo::setIdentity(identity);
        const QString root = home.home() + QStringLiteral("/git");
        const GitRepo::Upstream upstream = GitRepo::makeUpstream(root, QStringLiteral("readme.txt"));
        QDir().mkpath(root + QStringLiteral("/work"));
        GitRepo::git(root + QStringLiteral("/work"), {"clone", "-q", upstream.remote, "app"});
        clone = root + QStringLiteral("/work/app");
        GitRepo::commitFile(upstream.seed, QStringLiteral("more.txt"), "more", QStringLiteral("more"));
        GitRepo::git(upstream.seed, {"push", "-q", "origin", "main"});
        GitRepo::git(clone, {"fetch", "-q"});

        browsed = home.home() + QStringLiteral("/browse");
        QDir().mkpath(browsed + QStringLiteral("/inner"));
        UserDefaults::shared().setValue(ExplorerState::currentPathKey, browsed);

        pages.add(QStringLiteral("Estado"), QStringLiteral("estado.example"), false);
        pages.setEnabled(pages.pages().first().id, false);

        auto *stations = new StationStore();
        stations->addWatchedFolder(root + QStringLiteral("/work"));
        appOwner = std::make_unique<AppState>(stations);
        app = appOwner.get();
        registerDashboardViews(tabs);
        registerNotesViews(tabs, &notes);
        registerTerminalViews(tabs);
        registerDatabaseViews(tabs, &db);
        registerExplorerViews(tabs);
        app->refresh();
        ASSERT_TRUE(waitUntil([&] { return app->repos().size() == 1 && !app->loading(); }, 30000));
        ASSERT_EQ(app->repos().first().behind, 1);
    }

    MainContainer::Options options() const
    {
        MainContainer::Options o;
        o.tabs = &tabs;
        return o;
    }

    // The container in a window of its own that has the focus, the focus on the active tab.
    MainContainer *show(QWidget &window)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *container = new MainContainer(app, pages, defaults, options());
        layout->addWidget(container);
        window.resize(1100, 760);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        container->strip()->item(container->tabState().activeTabRaw())->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        return container;
    }
};

// Every main tab and a page tab, chosen with the keys alone: arrows along the strip, Return on a
// tab; Ctrl+PageDown / Ctrl+PageUp and Ctrl+Tab round the strip from wherever the focus is; the
// add-page button opens its form, which is filled and sent, or left with Escape.
TEST_F(KeyboardWalkTest, EveryTabIsChosenAndAPageAddedWithTheKeysAlone)
{
    QWidget window;
    MainContainer *container = show(window);
    MainTabState &state = container->tabState();
    TabStrip *strip = container->strip();
    const QString page = MainTabs::pagePrefix + pages.pages().first().id;

    // Tab goes along the strip as it reads, a page's power control after its tab.
    const QList<QWidget *> reading{strip->item("notas"), strip->item("terminal"), strip->item("database"),
                                   strip->item("explorer"), strip->item(page),
                                   static_cast<PageTabItem *>(strip->item(page))->powerButton(),
                                   strip->item(MainTabs::addButtonID)};
    for (QWidget *next : reading) {
        key(&window, Qt::Key_Tab);
        EXPECT_EQ(focused(), next) << describe(focused()).toStdString() << " instead of " << describe(next).toStdString();
    }
    strip->item(QStringLiteral("mirrowDale"))->setFocus(Qt::TabFocusReason);
    // And a screen reader lists them in that order too.
    QStringList listed;
    QAccessibleInterface *stripNode = QAccessible::queryAccessibleInterface(strip);
    for (int i = 0; i < stripNode->childCount(); ++i) {
        QAccessibleInterface *child = stripNode->child(i);
        if (!child->state().invisible && !child->text(QAccessible::Name).isEmpty())
            listed << child->text(QAccessible::Name);
    }
    EXPECT_EQ(listed, (QStringList{"Mirrow Dale", "Notas", "Terminal", "DB", "Explorador", "Estado", "Agregar página web"}));

    // Along the strip with the arrows; Return chooses the focused tab.
    QStringList chosen;
    for (const QString &id : MainTabs::tabIDs(state.orderedMainTabs(), {pages.pages().first().id})) {
        if (id == MainTabs::addButtonID)
            break;
        ASSERT_EQ(focused(), strip->item(id)) << describe(focused()).toStdString();
        key(&window, Qt::Key_Return);
        chosen << state.activeTabRaw();
        // The terminal takes the focus when it comes on screen (typing goes to the shell).
        // Ctrl+Tab stays with the shell there; Ctrl+PageDown / Ctrl+PageUp leave it for the
        // neighbouring tabs, and coming back gives the terminal the focus again.
        if (id == QLatin1String("terminal")) {
            ASSERT_TRUE(focused() && focused()->inherits("TerminalView")) << describe(focused()).toStdString();
            key(&window, Qt::Key_Tab, Qt::ControlModifier);
            EXPECT_EQ(state.activeTabRaw(), QStringLiteral("terminal"));
            key(&window, Qt::Key_PageDown, Qt::ControlModifier);
            EXPECT_EQ(state.activeTabRaw(), QStringLiteral("database"));
            key(&window, Qt::Key_PageUp, Qt::ControlModifier);
            EXPECT_EQ(state.activeTabRaw(), QStringLiteral("terminal"));
            ASSERT_TRUE(focused() && focused()->inherits("TerminalView")) << describe(focused()).toStdString();
            key(&window, Qt::Key_PageUp, Qt::ControlModifier);
            EXPECT_EQ(state.activeTabRaw(), QStringLiteral("notas"));
            state.setActiveTabRaw(QStringLiteral("terminal"));
            QCoreApplication::processEvents();
        }
        // The walk goes on along the strip.
        if (!strip->isAncestorOf(focused()))
            strip->item(id)->setFocus(Qt::TabFocusReason);
        key(&window, Qt::Key_Right);
    }
    EXPECT_EQ(chosen, (QStringList{"mirrowDale", "notas", "terminal", "database", "explorer", page}));
    EXPECT_TRUE(qobject_cast<PoweredOffPlaceholder *>(container->contentWidget()));
    // The arrows went past the page's power control to the add button.
    EXPECT_EQ(focused(), strip->item(MainTabs::addButtonID));

    // Round the strip with the window's keys, the focus inside the content.
    state.setActiveTabRaw(QStringLiteral("explorer"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(tabTo(&window, [&](QWidget *w) { return container->contentWidget()->isAncestorOf(w); }));
    key(&window, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(state.activeTabRaw(), page);
    // The focus follows into the content shown (the placeholder's "Encender").
    EXPECT_TRUE(focused() && container->contentWidget()->isAncestorOf(focused())) << describe(focused()).toStdString();
    key(&window, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("mirrowDale"));
    key(&window, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(state.activeTabRaw(), page);
    strip->item(page)->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("mirrowDale"));
    key(&window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state.activeTabRaw(), page);

    // The add button opens the form, with Return as the tabs beside it (and Space, below), the
    // focus in its name field; Return sends it.
    strip->item(MainTabs::addButtonID)->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_Return);
    ASSERT_TRUE(strip->addingPage());
    AddStatusPagePopover *form = strip->popover();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    ASSERT_EQ(focused(), form->nameField());
    QTest::keyClicks(focused(), QStringLiteral("Panel"));
    key(form, Qt::Key_Tab);
    ASSERT_EQ(focused(), form->urlField());
    QTest::keyClicks(focused(), QStringLiteral("panel.example"));
    key(form, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !strip->addingPage(); }));
    ASSERT_EQ(pages.pages().size(), 2);
    EXPECT_EQ(pages.pages().last().name, QStringLiteral("Panel"));

    // Escape leaves the form without adding anything.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    strip->item(MainTabs::addButtonID)->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_Space);
    ASSERT_TRUE(strip->addingPage());
    ASSERT_TRUE(QTest::qWaitForWindowActive(strip->popover()));
    key(strip->popover(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !strip->addingPage(); }));
    EXPECT_EQ(pages.pages().size(), 2);
    // The focus is back on the button that opened the form.
    EXPECT_TRUE(waitUntil([&] { return focused() == strip->item(MainTabs::addButtonID); })) << describe(focused()).toStdString();

    // In reorder mode "Listo" stands after the main tabs; Space on it leaves the mode.
    state.toggleReorderMode();
    QCoreApplication::processEvents();
    strip->item(QStringLiteral("explorer"))->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_Tab);
    ASSERT_TRUE(focused() && focused()->objectName() == QLatin1String("doneButton")) << describe(focused()).toStdString();
    key(&window, Qt::Key_Space);
    EXPECT_FALSE(state.isReorderMode());

    // Assistive technology presses a tab through its action, as Return does.
    QAccessibleActionInterface *notesTab = QAccessible::queryAccessibleInterface(strip->item("notas"))->actionInterface();
    ASSERT_TRUE(notesTab);
    ASSERT_TRUE(notesTab->actionNames().contains(QAccessibleActionInterface::pressAction()));
    notesTab->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("notas"));
}

// The main window reads from its top row down: the gear, then the tabs, then the tab's content,
// also with content and tabs made after the window (a tool opened, a page added).
TEST_F(KeyboardWalkTest, TheMainWindowsGearComesBeforeTheTabs)
{
    Updater updater;
    ShellServices services(app, &pages, &defaults, &updater);
    registerDashboardViews(services.tabs);
    registerNotesViews(services.tabs, &notes);
    MainWindow window(services, {});
    window.resize(1100, 760);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *container = window.findChild<MainContainer *>();
    auto *gear = window.findChild<QWidget *>(QStringLiteral("settingsGear"));
    ASSERT_TRUE(container && gear);
    container->tabState().setActiveTabRaw(QStringLiteral("notas"));
    pages.add(QStringLiteral("Panel"), QStringLiteral("panel.example"), false);
    QCoreApplication::processEvents();

    gear->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_Tab);
    EXPECT_EQ(focused(), container->strip()->item(QStringLiteral("mirrowDale"))) << describe(focused()).toStdString();
    key(&window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), gear) << describe(focused()).toStdString();

    // Once in the content, Tab goes on to the gear without coming back to the tabs.
    bool inContent = false;
    for (int i = 0; i < 120 && (i == 0 || focused() != gear); ++i) {
        key(&window, Qt::Key_Tab);
        ASSERT_TRUE(focused());
        if (container->contentWidget()->isAncestorOf(focused())) {
            inContent = true;
        } else if (container->strip()->isAncestorOf(focused())) {
            EXPECT_FALSE(inContent) << describe(focused()).toStdString() << " after the content";
        }
    }
    EXPECT_TRUE(inContent);
    EXPECT_EQ(focused(), gear);
}

// The dashboard: Tab reaches the station tab and the repository row; Space opens the row, whose
// pull pill Tab then reaches and Space presses: the clone is no longer behind.
TEST_F(KeyboardWalkTest, ARepositoryRowOpensAndItsPullPillIsPressedWithKeys)
{
    QWidget window;
    show(window);

    ASSERT_TRUE(tabTo(&window, [](QWidget *w) { return w->inherits("StationTab"); })) << describe(focused()).toStdString();
    key(&window, Qt::Key_Return);
    ASSERT_TRUE(tabTo(&window, objectNamed(QStringLiteral("repoRowHeader")))) << describe(focused()).toStdString();
    auto *row = qobject_cast<RepoRowView *>(focused()->parentWidget());
    ASSERT_TRUE(row);
    QAccessibleInterface *header = QAccessible::queryAccessibleInterface(row->header());
    EXPECT_TRUE(header->state().expandable);
    EXPECT_FALSE(header->state().expanded);
    key(&window, Qt::Key_Space);
    ASSERT_TRUE(row->isExpanded());
    EXPECT_TRUE(header->state().expanded);
    // Tab reads the open row as it stands: its pills, then the commit field (made when the row
    // opens, the pills again on each update, yet they come right after the header).
    QStringList order;
    for (int i = 0; i < 3; ++i) {
        key(&window, Qt::Key_Tab);
        auto *button = qobject_cast<QAbstractButton *>(focused());
        order << (button ? button->text() : focused() ? focused()->accessibleName() : QString());
    }
    EXPECT_EQ(order, (QStringList{"↻ Fetch", "↓ Bajar (1)", "Mensaje del commit"}));
    row->header()->setFocus(Qt::TabFocusReason);

    const Match pull = [](QWidget *w) {
        auto *pill = qobject_cast<PillButton *>(w);
        return pill && pill->text().startsWith(QStringLiteral("↓ Bajar"));
    };
    ASSERT_TRUE(tabTo(&window, pull)) << describe(focused()).toStdString();
    // Read as a button with a press action.
    QAccessibleInterface *pill = QAccessible::queryAccessibleInterface(focused());
    EXPECT_EQ(pill->role(), QAccessible::Button);
    EXPECT_TRUE(pill->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    key(&window, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return !app->repos().isEmpty() && app->repos().first().behind == 0; }, 30000));

    // Return on the header closes the row again; the header's press action opens it.
    row->header()->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_Return);
    EXPECT_FALSE(row->isExpanded());
    header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(row->isExpanded());

    // A held Space closes it once, rather than closing and opening it with each repeat.
    for (bool repeated : {false, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeated);
        QApplication::sendEvent(row->header(), &press);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(row->isExpanded());
}

// Each tool's own controls, reached with Tab from its tab and operated with keys.
TEST_F(KeyboardWalkTest, EachToolsMainControlsAreReachedAndOperatedWithKeys)
{
    QWidget window;
    MainContainer *container = show(window);
    MainTabState &state = container->tabState();
    const auto openTab = [&](const char *raw) {
        QWidget *item = container->strip()->item(QString::fromLatin1(raw));
        item->setFocus(Qt::TabFocusReason);
        key(&window, Qt::Key_Return);
        ASSERT_EQ(state.activeTabRaw(), QString::fromLatin1(raw));
        // The walk starts at the tab, also where the content takes the focus (the terminal).
        item->setFocus(Qt::TabFocusReason);
    };

    // Notes: a new folder typed and confirmed, chosen in the list, and a note made in it.
    openTab("notas");
    ASSERT_TRUE(tabTo(&window, named(QStringLiteral("Nueva carpeta")))) << describe(focused()).toStdString();
    key(&window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QLineEdit *>(focused()); })) << describe(focused()).toStdString();
    QTest::keyClicks(focused(), QStringLiteral("Ideas"));
    key(&window, Qt::Key_Return);
    const auto folderNamed = [&](const QString &name) -> const NoteFolder * {
        for (const NoteFolder &f : notes.data().folders) {
            if (f.name == name)
                return &f;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return folderNamed(QStringLiteral("Ideas")) != nullptr; }));
    ASSERT_TRUE(tabTo(&window, [](QWidget *w) {
        return w->objectName() == QLatin1String("folderRow") && w->accessibleName() == QLatin1String("Ideas");
    })) << describe(focused()).toStdString();
    key(&window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        const auto selected = notes.selectedFolder();
        return selected && selected->name == QLatin1String("Ideas");
    }));
    ASSERT_TRUE(tabTo(&window, objectNamed(QStringLiteral("newNoteButton")))) << describe(focused()).toStdString();
    key(&window, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return folderNamed(QStringLiteral("Ideas"))->notes.size() == 1; }));
    // In the note's text, Ctrl+Tab is the editor's (Qt's way out of a text where Tab inserts);
    // Ctrl+PageDown / Ctrl+PageUp still switch tabs. The switch hides the focused text: the focus
    // goes to the new tab in the strip, named for a screen reader, or to the terminal, which
    // takes it as it comes on screen.
    QPlainTextEdit *text = nullptr;
    const auto noteText = [&] {
        text = nullptr;
        return waitUntil([&] { return (text = container->contentWidget()->findChild<QPlainTextEdit *>()) != nullptr; });
    };
    ASSERT_TRUE(noteText());
    text->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("notas"));
    text->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("mirrowDale"));
    // From the content the focus goes on into the content shown.
    EXPECT_TRUE(focused() && container->contentWidget()->isAncestorOf(focused())) << describe(focused()).toStdString();
    QWidget *dashboardTab = container->strip()->item(QStringLiteral("mirrowDale"));
    dashboardTab->setFocus(Qt::TabFocusReason);
    QAccessibleInterface *tabNode = QAccessible::queryAccessibleInterface(dashboardTab);
    ASSERT_TRUE(tabNode);
    EXPECT_TRUE(tabNode->state().focused);
    EXPECT_EQ(tabNode->text(QAccessible::Name), QStringLiteral("Mirrow Dale"));
    // From the strip the focus follows the tab shown.
    key(&window, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("notas"));
    EXPECT_EQ(focused(), container->strip()->item(QStringLiteral("notas"))) << describe(focused()).toStdString();
    ASSERT_TRUE(noteText());
    text->setFocus(Qt::TabFocusReason);
    key(&window, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(state.activeTabRaw(), QStringLiteral("terminal"));
    EXPECT_TRUE(focused() && focused()->inherits("TerminalView")) << describe(focused()).toStdString();

    // Terminal: its toolbar's controls, each named.
    openTab("terminal");
    for (const char *name : {"terminalFolderButton", "terminalClaudeButton", "terminalCommandMenu"}) {
        ASSERT_TRUE(tabTo(&window, objectNamed(QString::fromLatin1(name)))) << name << describe(focused()).toStdString();
        EXPECT_FALSE(focused()->accessibleName().isEmpty()) << name;
    }

    // Explorer: the list takes the focus, Down selects the folder in it, Return opens it and
    // "Subir un nivel" comes back.
    openTab("explorer");
    ASSERT_TRUE(tabTo(&window, [](QWidget *w) { return qobject_cast<QListView *>(w); })) << describe(focused()).toStdString();
    auto *list = qobject_cast<QListView *>(focused());
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 1; }));
    key(&window, Qt::Key_Down);
    key(&window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return UserDefaults::shared().value(ExplorerState::currentPathKey).toString().endsWith(QStringLiteral("/inner"));
    }));
    ASSERT_TRUE(tabTo(&window, named(QStringLiteral("Subir un nivel")))) << describe(focused()).toStdString();
    key(&window, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return UserDefaults::shared().value(ExplorerState::currentPathKey).toString() == browsed; }));

    // The switched-off page: its "Encender" is reached and pressed.
    openTab(qPrintable(MainTabs::pagePrefix + pages.pages().first().id));
    ASSERT_TRUE(tabTo(&window, [](QWidget *w) {
        auto *b = qobject_cast<QAbstractButton *>(w);
        return b && b->text().contains(QStringLiteral("Encender"));
    })) << describe(focused()).toStdString();
    key(&window, Qt::Key_Space);
    EXPECT_TRUE(pages.pages().first().enabled);
}

// The tray panel: Tab reaches its pin, gear and power buttons; Escape closes it.
TEST_F(KeyboardWalkTest, TheTrayPanelsButtonsAreReachedAndEscapeClosesIt)
{
    QObject mainHandle;
    WindowTracker tracker{WindowTracker::Platform{
        [&] { return QList<WindowTracker::Window>{{&mainHandle, "Corvenmoor", "main", true, false, false, false}}; },
        [](QObject *) {},
        [](QObject *) {},
    }};
    ShellServices services;
    services.app = app;
    services.pages = &pages;
    services.defaults = &defaults;
    services.tabs = tabs;
    TrayPanelWindow panel;
    QStringList calls;
    auto *root = new MenuBarRoot(services, tracker,
                                 MenuBarRoot::Actions{[&] { calls << "show"; }, [&] { calls << "dismiss"; },
                                                      [&] { calls << "quit"; }});
    panel.setContent(root);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ASSERT_TRUE(root->container());
    root->container()->strip()->item(QStringLiteral("mirrowDale"))->setFocus(Qt::TabFocusReason);

    for (QAbstractButton *button : {root->pinButton(), root->gearButton(), root->powerButton()}) {
        ASSERT_TRUE(tabTo(&panel, [button](QWidget *w) { return w == button; })) << describe(focused()).toStdString();
        EXPECT_FALSE(button->accessibleName().isEmpty());
    }
    key(&panel, Qt::Key_Space);
    EXPECT_EQ(calls, QStringList{"quit"});

    // Ctrl+PageDown switches the panel's tabs too.
    key(&panel, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(root->container()->tabState().activeTabRaw(), QStringLiteral("notas"));

    key(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
}

} // namespace
