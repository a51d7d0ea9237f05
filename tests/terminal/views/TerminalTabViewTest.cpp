/*
 * Widget tests for the terminal tab. A TerminalSession owns one CustomTerminalView and its shell
 * process, and a TerminalTabView hosts that view under a toolbar with a folder button, a button
 * that types the first command and a command menu. The folder button opens a FolderPickerPopover
 * of home plus the workspace folders. The tests run real processes, either /bin/sh or a script
 * from fakeShell that reports its arguments, and poll the screen text with waitUntil to see their
 * effect. The fixture gives each test its own temporary home, work folder and settings file, so a
 * stored folder never carries over. Focus and accessibility tests show the window and wait for it
 * to become active before sending keys.
 */
#include "terminal/views/CustomTerminalView.h"
#include "terminal/views/FolderPickerPopover.h"
#include "terminal/views/PTYTerminalHost.h"
#include "terminal/views/TerminalRegistration.h"
#include "terminal/views/TerminalSession.h"
#include "terminal/views/TerminalTabView.h"
#include "terminal/TerminalFolders.h"

#include "ui/Accessibility.h"
#include "ui/TabContent.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "platform/UserDefaults.h"

#include "FileDialogCompletion.h"
#include "Processes.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QCompleter>
#include <QCoreApplication>
#include <QToolButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString screenText(const TerminalView &view)
{
    const TerminalScreen &screen = view.screen();
    return screen.text(0, 0, screen.totalLines() - 1, screen.columns());
}

bool shows(const TerminalView &view, const QString &text)
{
    // Newlines are removed so text that wraps across rows still matches, and so consecutive output
    // lines can be matched as one string, such as "<git status><claude>".
    return screenText(view).remove(QLatin1Char('\n')).contains(text);
}

// The folders of the rows a user can see, which must be the ones the list holds.
QStringList visibleRows(const FolderPickerPopover &picker)
{
    QCoreApplication::processEvents(); // a row added to a shown list appears on the next turn
    QStringList paths;
    // Only buttons carrying a folderPath property count as rows. isVisibleTo is measured against
    // the picker, so rows hidden by a search are left out even when the picker is not on screen.
    for (const QAbstractButton *row : picker.findChildren<QAbstractButton *>()) {
        if (row->property("folderPath").isValid() && row->isVisibleTo(&picker))
            paths << row->property("folderPath").toString();
    }
    return paths;
}

TerminalLaunch::ShellSources shellAt(const QString &path)
{
    // Only the environment's shell is set. Since that source comes first in the fallback order,
    // the given path is the shell that starts.
    TerminalLaunch::ShellSources sources;
    sources.environmentShell = [path] { return path; };
    return sources;
}

// A terminal tab in a window of its own, shown and asked to be the active one.
struct ShownTab {
    // The window is declared before tab, so it exists when the tab is created with it as parent,
    // and the window then deletes the tab as its child.
    QWidget window;
    TerminalTabView *tab;

    ShownTab(AppState *app, UserDefaults &defaults, TerminalSession &session)
        : tab(new TerminalTabView(app, defaults, session, &window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(tab);
        window.resize(700, 600);
        window.show();
        window.activateWindow();
    }
};

class TerminalTabTest : public ::testing::Test {
protected:
    // The home must be declared before defaults, because the settings file path is computed from
    // home.configHome() when defaults is built.
    TempHome home;
    // This temporary folder holds the test folders and the fake shell script, apart from the
    // temporary home.
    QTemporaryDir work;
    UserDefaults defaults{home.configHome() + QStringLiteral("/Corvenmoor/Corvenmoor.conf")};

    QString folder(const QString &name)
    {
        // mkpath creates any intermediate folders, such as those in "deep/er/project", and
        // succeeds when the folder already exists.
        const QString path = work.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // A stand-in login shell: reports its arguments, then runs `body` (a POSIX sh script).
    QString fakeShell(const QString &body)
    {
        // Every call writes the same path, so a later call replaces the earlier script. The
        // "args:" line lets a test check how the shell was launched.
        return writeShellScript(work.path() + QStringLiteral("/fake-shell"), "echo \"args:$*\"\n" + body.toUtf8());
    }
};

TEST_F(TerminalTabTest, SessionRestartsTheShellOnlyForAnotherFolder)
{
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    // Constructing a session starts no shell; start() does.
    EXPECT_FALSE(session.started());
    const QString a = folder(QStringLiteral("a")), b = folder(QStringLiteral("b"));

    session.start(a);
    const pid_t first = session.view()->processId();
    ASSERT_GT(first, 0);
    EXPECT_EQ(session.lastCwd(), a);
    session.start(a); // already there: the same shell goes on
    EXPECT_EQ(session.view()->processId(), first);
    EXPECT_TRUE(session.view()->isProcessRunning());

    session.start(b);
    const pid_t second = session.view()->processId();
    EXPECT_NE(second, first);
    // The first shell must be gone before the new one is checked, so one session never holds two
    // shells.
    EXPECT_TRUE(processGone(first)); // an interactive sh ignores SIGTERM: killed and reaped all the same
    session.view()->send("pwd\n");
    // pwd's output is compared with b's canonical path, which resolves any symbolic links in the
    // temporary location.
    const QString canonicalB = QDir(b).canonicalPath();
    ASSERT_TRUE(waitUntil([&] { return shows(*session.view(), canonicalB); })) << screenText(*session.view()).toStdString();

    // A shell that has ended is replaced, also in the same folder.
    session.view()->send("exit\n");
    // The exit must have happened before start() runs again, since the point is that a dead shell
    // is replaced even in the same folder.
    ASSERT_TRUE(waitUntil([&] { return !session.view()->isProcessRunning(); }));
    session.start(b);
    EXPECT_NE(session.view()->processId(), second);
    EXPECT_TRUE(session.view()->isProcessRunning());
}

TEST_F(TerminalTabTest, LoginShellGetsTheTerminalsVariablesOverTheInheritedOnes)
{
    auto env = std::make_unique<ScopedEnv>();
    // TERM and COLORTERM are set to values the terminal must override, and the third variable must
    // pass through unchanged. They are set before start() so the shell inherits them.
    env->set("TERM", "dumb").set("COLORTERM", "no").set("CORVENMOOR_INHERITED", "kept as is");
    TerminalSession session(shellAt(fakeShell(QStringLiteral("echo \"env:$TERM|$COLORTERM|$CORVENMOOR_INHERITED|\"; "
                                                             "case \"$LANG\" in *.UTF-8) echo utf8-lang;; esac; "
                                                             "exec sleep 100"))));
    session.start(folder(QStringLiteral("env")));
    env.reset(); // the shell has its environment; the test's own is restored
    // The UTF-8 line is printed last, so once it shows, the earlier lines are already on screen.
    ASSERT_TRUE(waitUntil([&] { return shows(*session.view(), QStringLiteral("utf8-lang")); }))
        << screenText(*session.view()).toStdString();
    // "-l" is the argument the script reports for a login shell.
    EXPECT_TRUE(shows(*session.view(), QStringLiteral("args:-l")));
    EXPECT_TRUE(shows(*session.view(), QStringLiteral("env:xterm-256color|truecolor|kept as is|")));
}

TEST_F(TerminalTabTest, ClearFromTheContextMenuItsKeysAndTheCommandMenuTypeOneFormFeedEach)
{
    // The shell prints every byte it receives as hex, so anything beyond one 0x0C would show.
    TerminalSession session(shellAt(fakeShell(QStringLiteral(
        "stty raw -echo; echo ready; head -c 4 | od -An -tx1 | tr -s ' \\n' '  '; echo; echo done; sleep 100"))));
    TerminalTabView tab(nullptr, defaults, session);
    session.start(folder(QStringLiteral("clear")));
    CustomTerminalView *view = session.view();
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("ready")); }));

    // The menu is opened by a context menu event at (5,5) in the view and is looked up as a child
    // of the view.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(view, &event);
    QMenu *menu = view->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Clear"), QStringLiteral("-"), QStringLiteral("Copy"),
                                   QStringLiteral("Paste"), QStringLiteral("-"), QStringLiteral("Select All")}));
    // The first action is "Clear"; triggering it should send one form feed.
    menu->actions().at(0)->trigger();
    menu->close();

    QAction *clear = nullptr;
    for (QAction *action : tab.commandMenu()->actions()) {
        if (action->text() == u"clear")
            clear = action;
    }
    ASSERT_NE(clear, nullptr);
    clear->trigger();
    // The event's text is a different control byte than 0x0C, so the hex output shows whether the
    // view forwarded that text or sent a form feed for the shortcut.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x0b"));
    QCoreApplication::sendEvent(view, &key); // the menu item's own keys
    // The fourth byte completes head's read, so the script can print its result and "done".
    view->send("x");
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("done")); })) << screenText(*view).toStdString();
    EXPECT_TRUE(shows(*view, QStringLiteral(" 0c 0c 0c 78 "))) << screenText(*view).toStdString();
}

TEST_F(TerminalTabTest, PreparedCommandsAreTypedWithALineFeed)
{
    const QStringList expected{QStringLiteral("claude"),
                               QStringLiteral("claude --dangerously-skip-permissions --effort medium"),
                               QStringLiteral("claude -c --effort medium"), QStringLiteral("claude -r --effort medium"),
                               QStringLiteral("-"), QStringLiteral("git status"), QStringLiteral("clear")};
    // Each line the shell reads comes back between markers; the button types the first command.
    TerminalSession session(shellAt(fakeShell(
        QStringLiteral("stty -echo; echo ready; while IFS= read -r line; do echo \"<$line>\"; done; sleep 100"))));
    TerminalTabView tab(nullptr, defaults, session);
    session.start(folder(QStringLiteral("commands")));
    ASSERT_TRUE(waitUntil([&] { return shows(*session.view(), QStringLiteral("ready")); }));

    QStringList titles;
    for (QAction *action : tab.commandMenu()->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // Every command except "clear" is triggered in menu order. "clear" would send a form feed
        // rather than a line the loop could echo.
        if (!action->isSeparator() && action->text() != u"clear")
            action->trigger();
    }
    EXPECT_EQ(titles, expected);
    // The button types the first command, so its line arrives after "git status", the last one
    // triggered from the menu.
    tab.claudeButton()->click();
    EXPECT_EQ(tab.claudeButton()->toolTip(), QStringLiteral("Ejecuta `claude` en el directorio actual"));
    // The accessible description is the tooltip without the backticks, so a screen reader does not
    // read the marks aloud.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab.claudeButton())->text(QAccessible::Description),
              QStringLiteral("Ejecuta claude en el directorio actual")); // no marks read aloud
    // The wait is for the final pair of lines; the full sequence is checked afterwards.
    ASSERT_TRUE(waitUntil([&] { return shows(*session.view(), QStringLiteral("<git status><claude>")); }))
        << screenText(*session.view()).toStdString();
    const QString text = screenText(*session.view()).remove(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("<claude><claude --dangerously-skip-permissions --effort medium>"
                                             "<claude -c --effort medium><claude -r --effort medium><git status>")))
        << text.toStdString();
}

TEST_F(TerminalTabTest, AppearanceRestoresTheStoredFolderOrFallsBackToHome)
{
    const QString existing = folder(QStringLiteral("deep/er/project"));
    const QString file = work.path() + QStringLiteral("/a-file");
    writeFileBytes(file, "x");
    struct Case {
        QString stored;
        QString expected;
    };
    const QList<Case> cases{
        {QString(), home.home()},
        {existing, existing},
        {work.path() + QStringLiteral("/gone"), home.home()},
        {file, file}, // anything that exists is taken; the shell says what it makes of a file
    };
    for (const Case &c : cases) {
        TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
        // An empty stored value stands for a missing key, not an empty string.
        if (c.stored.isEmpty())
            defaults.remove(TerminalTabView::cwdKey);
        else
            defaults.setValue(TerminalTabView::cwdKey, c.stored);
        TerminalTabView tab(nullptr, defaults, session);
        // Showing the tab resolves the folder and starts the shell there, which lastCwd reflects.
        tab.show();
        EXPECT_EQ(tab.workingDir(), c.expected);
        EXPECT_EQ(session.lastCwd(), c.expected);
        EXPECT_EQ(tab.folderButton()->toolTip(), c.expected);
        // A fallback to home is not written back: after the "gone" case the key still holds the
        // stored missing path.
        EXPECT_EQ(defaults.stringValue(TerminalTabView::cwdKey), c.stored); // a fallback is not stored
    }
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    defaults.setValue(TerminalTabView::cwdKey, existing);
    TerminalTabView tab(nullptr, defaults, session);
    tab.show();
    // The button's text is the shortened path: "…/er/project" keeps the last two pieces of the
    // folder.
    EXPECT_EQ(tab.folderButtonText(), QStringLiteral("…/er/project"));
}

TEST_F(TerminalTabTest, PickerOffersHomeAndTheWorkspaceFoldersAndSelectingOneMovesTheShell)
{
    auto *store = new StationStore;
    const QString upper = folder(QStringLiteral("Upper")), lower = folder(QStringLiteral("lower"));
    store->addWatchedFolder(lower);
    store->addWatchedFolder(upper);
    AppState app(store);
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    TerminalTabView tab(&app, defaults, session);
    tab.show();
    // This is the shell started in home when the tab was shown.
    const pid_t homeShell = session.view()->processId();

    tab.folderButton()->click();
    ASSERT_TRUE(tab.showingFolderPicker());
    FolderPickerPopover *picker = tab.folderPicker();
    // Home comes first, then the candidates in code-point order, so "Upper" precedes "lower"
    // because both share the work prefix.
    EXPECT_EQ(picker->listedPaths(), (QStringList{home.home(), upper, lower}));
    EXPECT_FALSE(picker->showsNoMatches());

    // "~" matches home only through its home form, so no workspace folder is listed.
    picker->searchField()->setText(QStringLiteral("~"));
    EXPECT_EQ(picker->listedPaths(), QStringList{home.home()});
    EXPECT_EQ(visibleRows(*picker), QStringList{home.home()});
    picker->searchField()->setText(QStringLiteral("no such folder"));
    EXPECT_TRUE(picker->listedPaths().isEmpty());
    EXPECT_TRUE(visibleRows(*picker).isEmpty());
    // With every row hidden, the picker shows its no-matches state.
    EXPECT_TRUE(picker->showsNoMatches());
    // Upper case matches because the search is lowercased.
    picker->searchField()->setText(QStringLiteral("LOWER"));
    ASSERT_EQ(picker->listedPaths(), QStringList{lower});
    EXPECT_EQ(visibleRows(*picker), QStringList{lower});

    QAbstractButton *row = nullptr;
    for (QAbstractButton *button : picker->findChildren<QAbstractButton *>()) {
        if (button->property("folderPath").toString() == lower)
            row = button;
    }
    ASSERT_NE(row, nullptr);
    // Choosing a row closes the picker, stores the folder and restarts the shell there, so the
    // home shell ends.
    row->click();
    EXPECT_FALSE(tab.showingFolderPicker());
    EXPECT_EQ(tab.workingDir(), lower);
    EXPECT_EQ(defaults.stringValue(TerminalTabView::cwdKey), lower);
    EXPECT_EQ(session.lastCwd(), lower);
    EXPECT_TRUE(processGone(homeShell));

    // Choosing the folder the shell is in records it again and changes nothing else.
    const pid_t lowerShell = session.view()->processId();
    // The key is removed first so the check below shows that choosing the same folder writes it
    // again, while the running shell is kept.
    defaults.remove(TerminalTabView::cwdKey);
    tab.selectTerminalFolder(lower);
    EXPECT_EQ(defaults.stringValue(TerminalTabView::cwdKey), lower);
    EXPECT_EQ(session.view()->processId(), lowerShell);

    // The search is empty again when the picker reopens.
    tab.folderButton()->click();
    ASSERT_TRUE(tab.showingFolderPicker());
    // The search from before is cleared on reopening, so all three rows are back.
    EXPECT_TRUE(tab.folderPicker()->searchField()->text().isEmpty());
    EXPECT_EQ(tab.folderPicker()->listedPaths().size(), 3);
}

TEST_F(TerminalTabTest, OtherFolderComesFromTheDialogAndACancelChangesNothing)
{
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    TerminalTabView tab(nullptr, defaults, session);
    tab.show();
    std::optional<QString> answer;
    QString openedAt;
    // The injected dialog records where it opened and returns the prepared answer, where an empty
    // optional means the dialog was cancelled.
    tab.setFolderDialog([&](QWidget *, const QString &start) {
        openedAt = start;
        return answer;
    });

    // The dialog opens at the shell process's working directory, so the test waits until that is
    // known to be home.
    ASSERT_TRUE(waitUntil([&] { return session.view()->processWorkingDirectory() == home.home(); }));
    tab.folderButton()->click();
    // The picker opened by the click is closed by choosing another folder. A cancelled dialog
    // changes nothing, and no folder gets stored.
    tab.pickOtherTerminalFolder();
    EXPECT_FALSE(tab.showingFolderPicker());
    EXPECT_EQ(tab.workingDir(), home.home());
    EXPECT_FALSE(defaults.contains(TerminalTabView::cwdKey));
    EXPECT_EQ(session.lastCwd(), home.home());

    EXPECT_EQ(openedAt, home.home());

    answer = folder(QStringLiteral("chosen"));
    tab.pickOtherTerminalFolder();
    EXPECT_EQ(tab.workingDir(), *answer);
    EXPECT_EQ(defaults.stringValue(TerminalTabView::cwdKey), *answer);
    EXPECT_EQ(session.lastCwd(), *answer);

    // The dialog opens where the shell is now, also after a cd of the user's own.
    const QString elsewhere = folder(QStringLiteral("elsewhere"));
    answer.reset();
    // A cd typed by the user changes the shell's working directory without going through the tab.
    session.view()->send(("cd '" + elsewhere + "'\n").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return session.view()->processWorkingDirectory() == elsewhere; }));
    tab.pickOtherTerminalFolder();
    EXPECT_EQ(openedAt, elsewhere);
    // The cancel leaves the tab at the last folder it started the shell in, not at the folder the
    // shell moved to by itself.
    EXPECT_EQ(tab.workingDir(), *session.lastCwd()); // cancelled: nothing changed
}

TEST_F(TerminalTabTest, ShowingTheTabGivesTheTerminalTheKeyboard)
{
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(700, 500);
    window.show();
    window.activateWindow();
    // Focus only takes effect in an active window, so the checks wait for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    // A tab switch makes the tab's view anew and shows it; switching back shows it again.
    auto *tab = new TerminalTabView(nullptr, defaults, session, &window);
    layout->addWidget(tab);
    tab->show();
    // Showing the tab moves the keyboard away from the field and to the terminal view.
    EXPECT_TRUE(session.view()->hasFocus());
    tab->hide();
    field->setFocus();
    tab->show();
    EXPECT_TRUE(session.view()->hasFocus());

    // What is typed right away reaches the shell.
    const QString file = work.path() + QStringLiteral("/typed");
    // Keys go to whatever widget really has focus. The file appearing proves that the shell
    // received and ran the line.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo typed > '%1'").arg(file));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(file); }));
}

TEST_F(TerminalTabTest, ToolbarControlsGiveTheKeyboardBackToTheTerminal)
{
    // Each line the shell reads comes back between markers.
    TerminalSession session(shellAt(fakeShell(
        QStringLiteral("stty -echo; echo ready; while IFS= read -r line; do echo \"<$line>\"; done; sleep 100"))));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *tab = new TerminalTabView(nullptr, defaults, session, &window);
    layout->addWidget(tab);
    // The dialog always cancels, so calling pickOtherTerminalFolder below only tests where the
    // focus lands.
    tab->setFolderDialog([](QWidget *, const QString &) { return std::optional<QString>(); });
    window.resize(700, 500);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CustomTerminalView *view = session.view();
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("ready")); }));

    // "Iniciar Claude" pressed from the keyboard: what is typed next, spaces too, goes to the shell.
    tab->claudeButton()->setFocus();
    // Space presses the focused button. If focus stayed on the button, the spaces typed next would
    // press it again instead of reaching the shell.
    QTest::keyClick(tab->claudeButton(), Qt::Key_Space);
    EXPECT_TRUE(view->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo typed"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("<claude><echo typed>")); }))
        << screenText(*view).toStdString();

    auto *menuButton = tab->findChild<QToolButton *>(QStringLiteral("terminalCommandMenu"));
    ASSERT_NE(menuButton, nullptr);
    menuButton->setFocus();
    // Triggering the menu's first command while the menu button has focus must also return the
    // keyboard to the view.
    tab->commandMenu()->actions().constFirst()->trigger();
    EXPECT_TRUE(view->hasFocus());

    // The folder picker, closed by a choice or dismissed, and the dialog for another folder.
    const auto viaPicker = [&](const std::function<void(FolderPickerPopover *)> &use) {
        // Each run starts from the folder button, expects the search field to take focus in the
        // open picker, and after `use` expects the picker closed and the view focused.
        tab->folderButton()->setFocus();
        tab->folderButton()->click();
        ASSERT_TRUE(tab->showingFolderPicker());
        EXPECT_TRUE(tab->folderPicker()->searchField()->hasFocus());
        use(tab->folderPicker());
        EXPECT_FALSE(tab->showingFolderPicker());
        EXPECT_TRUE(view->hasFocus());
    };
    viaPicker([&](FolderPickerPopover *picker) { picker->rowFor(picker->homePath())->click(); });
    viaPicker([&](FolderPickerPopover *picker) { QTest::keyClick(picker->searchField(), Qt::Key_Escape); });
    tab->folderButton()->setFocus();
    tab->pickOtherTerminalFolder();
    EXPECT_TRUE(view->hasFocus());
}

// Every accessible object under `root`, depth first, as "role:name" for the ones with a name or
// a role that acts.
void collectTree(QAccessibleInterface *root, QList<QAccessibleInterface *> &out)
{
    // Every non-null descendant is collected, each before its own children, without any filtering.
    // A null child is skipped along with the subtree beneath it.
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child)
            continue;
        out << child;
        collectTree(child, out);
    }
}

TEST_F(TerminalTabTest, ThePickerIsInTheWindowsTreeWithEveryControlNamedAndTheListOneStopOfTab)
{
    auto *store = new StationStore;
    // This folder sits under the temporary home, so its row is named in home form.
    const QString inHome = home.home() + QStringLiteral("/src/app");
    QDir().mkpath(inHome);
    const QString elsewhere = folder(QStringLiteral("elsewhere"));
    store->addWatchedFolder(inHome);
    store->addWatchedFolder(elsewhere);
    AppState app(store);
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    ShownTab shown(&app, defaults, session);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    QWidget &window = shown.window;
    TerminalTabView *tab = shown.tab;
    tab->folderButton()->setFocus();
    // Space on the focused folder button opens the picker as a keyboard user would.
    QTest::keyClick(tab->folderButton(), Qt::Key_Space);
    ASSERT_TRUE(tab->showingFolderPicker());
    FolderPickerPopover *picker = tab->folderPicker();

    // The picker is part of the window's tree; each control in it has its name.
    QList<QAccessibleInterface *> tree;
    // The picker is looked for in the window's accessibility tree, so it must not stand apart as a
    // separate top-level window.
    collectTree(QAccessible::queryAccessibleInterface(&window), tree);
    QAccessibleInterface *pickerNode = QAccessible::queryAccessibleInterface(picker);
    ASSERT_TRUE(tree.contains(pickerNode));
    EXPECT_EQ(pickerNode->role(), QAccessible::Dialog);
    EXPECT_FALSE(pickerNode->text(QAccessible::Name).isEmpty());
    QStringList controls;
    QList<QAccessibleInterface *> inPicker;
    collectTree(pickerNode, inPicker);
    // Focusable nodes are gathered in tree order: the search field, the home row, the other rows
    // and the button for another folder.
    for (QAccessibleInterface *node : inPicker) {
        if (node->state().focusable)
            controls << node->text(QAccessible::Name);
    }
    // Rows are named by the folder as shown: "~/src/app" for a folder in the home folder.
    const QStringList listed = picker->listedPaths();
    ASSERT_EQ(listed.size(), 3);
    QStringList expected{QStringLiteral("Buscar carpeta..."), QStringLiteral("Home (~)")};
    // The first listed path is home, whose row carries its own label, so only the other rows are
    // named by their home form.
    for (const QString &path : listed.mid(1))
        expected << TerminalFolders::homeForm(path, home.home());
    expected << QStringLiteral("Elegir otra carpeta...");
    EXPECT_EQ(controls, expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("~/src/app")));

    // Tab: the search field, the list's row, "Elegir otra carpeta..."; the arrows move in the list.
    auto focused = [] { return QApplication::focusWidget(); };
    ASSERT_EQ(focused(), picker->searchField());
    // Tab goes from the search field into the list at the home row, and Down moves within the
    // list.
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), picker->rowFor(home.home()));
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), picker->rowFor(listed.at(1)));
    // The whole list is one Tab stop, so Tab from a row leaves for the other-folder button, and
    // the next Tab wraps to the search field.
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), QStringLiteral("pickOtherFolder"));
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), picker->searchField());
    // Two Backtabs go through the other-folder button back into the list, which returns to the row
    // that was current.
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), picker->rowFor(listed.at(1))); // the list keeps its current row
    QTest::keyClick(focused(), Qt::Key_End);
    EXPECT_EQ(focused(), picker->rowFor(listed.at(2)));
    // Up from the first row goes to the search field, Down from it enters the list at the top.
    QTest::keyClick(focused(), Qt::Key_Home);
    EXPECT_EQ(focused(), picker->rowFor(home.home()));
    QTest::keyClick(focused(), Qt::Key_Up);
    EXPECT_EQ(focused(), picker->searchField());
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), picker->rowFor(home.home()));

    // Escape from a row closes the picker; the keyboard goes to the terminal, which is shown.
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_FALSE(tab->showingFolderPicker());
    EXPECT_EQ(focused(), session.view());
    EXPECT_TRUE(session.view()->isVisible());
}

TEST_F(TerminalTabTest, ThePickerLeftByTheKeyboardLeavesTheFocusWhereItWent)
{
    // F6 takes the keyboard to the window's next pane while the picker is open: the picker
    // closes and the keyboard stays in that pane.
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    ShownTab shown(nullptr, defaults, session);
    auto *pane = new QLineEdit(&shown.window);
    shown.window.layout()->addWidget(pane);
    // The F6 action is a window-level shortcut that moves focus to the pane, standing for moving
    // between panes.
    auto *nextPane = new QAction(&shown.window);
    nextPane->setShortcut(QKeySequence(Qt::Key_F6));
    QObject::connect(nextPane, &QAction::triggered, pane, [pane] { pane->setFocus(Qt::ShortcutFocusReason); });
    shown.window.addAction(nextPane);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    TerminalTabView *tab = shown.tab;
    tab->folderButton()->setFocus();
    QTest::keyClick(tab->folderButton(), Qt::Key_Space);
    ASSERT_TRUE(tab->showingFolderPicker());
    ASSERT_EQ(QApplication::focusWidget(), tab->folderPicker()->searchField());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    // Events are processed so the picker closes in reaction to the focus leaving it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab->showingFolderPicker());
    // Focus leaving the picker by the user's choice is not pulled back to the terminal, unlike
    // when the picker is closed by a choice or by Escape.
    EXPECT_EQ(QApplication::focusWidget(), pane);
}

TEST_F(TerminalTabTest, AClickThatClosesThePickerIsNoClickForTheProgram)
{
    // A program in the terminal asked for clicks (vim with the mouse on): the click that only
    // closes the picker reaches it neither pressed nor released; the next one does.
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    ShownTab shown(nullptr, defaults, session);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    TerminalTabView *tab = shown.tab;
    CustomTerminalView *view = session.view();
    QByteArray reported;
    // onOutput collects the bytes the screen would send to the program running in the terminal.
    view->screen().onOutput = [&](const QByteArray &bytes) { reported += bytes; };
    // These sequences are written to the screen as if a program printed them, switching click
    // reporting on.
    view->screen().write("\x1b[?1000h\x1b[?1006h");
    tab->folderButton()->setFocus();
    QTest::keyClick(tab->folderButton(), Qt::Key_Space);
    ASSERT_TRUE(tab->showingFolderPicker());

    const QPoint inView = view->rect().center();
    // The first click only closes the picker, so nothing may be reported for either its press or
    // its release.
    QTest::mouseClick(view, Qt::LeftButton, {}, inView);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab->showingFolderPicker());
    EXPECT_EQ(reported, QByteArray());
    // The second click reaches the view and is reported; the checks pin the start of the report
    // and its final byte.
    QTest::mouseClick(view, Qt::LeftButton, {}, inView);
    EXPECT_TRUE(reported.startsWith("\x1b[<0;")) << reported.toStdString();
    EXPECT_TRUE(reported.endsWith("m")) << reported.toStdString();
}

TEST_F(TerminalTabTest, TheCommandMenuOpensWithItsFirstCommandCurrent)
{
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    ShownTab shown(nullptr, defaults, session);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    TerminalTabView *tab = shown.tab;
    auto *menuButton = tab->findChild<QToolButton *>(QStringLiteral("terminalCommandMenu"));
    ASSERT_NE(menuButton, nullptr);
    menuButton->setFocus();
    QTest::keyClick(menuButton, Qt::Key_Space);
    // When opened from the keyboard, the menu is the active popup, and its current action must be
    // the first command so that Return runs it.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("claude"));
    menu->close();
}

TEST_F(TerminalTabTest, TheFolderDialogClosedFromItsCompletionListGivesTheTerminalTheFocus)
{
    // One folder matches the completion prefix "proj", so accepting from the list picks it.
    folder(QStringLiteral("projects"));
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    ShownTab shown(nullptr, defaults, session);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    QWidget &window = shown.window;
    TerminalTabView *tab = shown.tab;
    // The shell must report a working directory before the cd, and the cd must be visible before
    // the dialog opens, because the dialog starts there.
    ASSERT_TRUE(waitUntil([&] { return !session.view()->processWorkingDirectory().isEmpty(); }));
    session.view()->send(("cd '" + work.path() + "'\n").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return session.view()->processWorkingDirectory() == work.path(); }));

    // The completion list is filled from a folder read in the background: one that ends as the
    // dialog closes completes again (as the read's arrival does), and must bring nothing up.
    bool listCameUp = false;
    // The zero timer fires inside the dialog's own event loop, in which pickOtherTerminalFolder is
    // blocked, so the dialog is the active modal widget by then.
    QTimer::singleShot(0, [&listCameUp] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog on screen";
            return;
        }
        QCompleter *completer = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->completer();
        // When the dialog finishes, completion is run again as a late folder read would do, and
        // the test records whether the list came up.
        QObject::connect(dialog, &QDialog::finished, completer, [completer, &listCameUp] {
            // complete() is called only while the completer still has a widget attached.
            if (completer->widget())
                completer->complete();
            listCameUp = completer->popup()->isVisible();
        });
        acceptFromTheCompletionList(dialog, QStringLiteral("proj"));
    });
    tab->folderButton()->setFocus();
    tab->pickOtherTerminalFolder();
    QTest::qWait(50); // the dialog's last events
    // The folder chosen from the completion list is applied, no popup stays open, the window is
    // active again and the terminal has the keyboard.
    EXPECT_EQ(tab->workingDir(), work.path() + QStringLiteral("/projects"));
    EXPECT_FALSE(listCameUp);
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), session.view());
}

TEST(CustomTerminalViewTest, AFindWithoutAMatchIsAnnouncedInTheWindow)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new CustomTerminalView(&window);
    layout->addWidget(view);
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    // The text is written straight to the screen, so no shell is needed.
    view->screen().write("some output");
    // Ctrl+Shift+F opens the find field, which takes focus, so the typed word is searched for.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("absent"));
    // The window's announcer carries the no-match message as its accessible name.
    QWidget *announcer = Accessibility::announcer(&window);
    ASSERT_NE(announcer, nullptr);
    EXPECT_EQ(announcer->accessibleName(), QStringLiteral("Sin coincidencias"));
}

TEST_F(TerminalTabTest, F6MovesBetweenTheTerminalAndItsToolbarWhileTabStaysTheShells)
{
    TerminalSession session(shellAt(fakeShell(
        QStringLiteral("stty -echo raw; echo ready; head -c 3 | od -An -c | tr -s ' ' ' '; echo end; sleep 100"))));
    ShownTab shown(nullptr, defaults, session);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    TerminalTabView *tab = shown.tab;
    CustomTerminalView *view = session.view();
    ASSERT_TRUE(view->hasFocus());
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("ready")); }));
    auto *menuButton = tab->findChild<QToolButton *>(QStringLiteral("terminalCommandMenu"));
    auto key = [](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(code), modifiers);
    };

    // Tab is the shell's; F6 reaches the toolbar, whose controls Tab then goes through.
    key(Qt::Key_Tab);
    EXPECT_TRUE(view->hasFocus());
    key(Qt::Key_F6);
    EXPECT_TRUE(tab->folderButton()->hasFocus());
    key(Qt::Key_Tab);
    EXPECT_TRUE(tab->claudeButton()->hasFocus());
    key(Qt::Key_Tab);
    EXPECT_TRUE(menuButton->hasFocus());
    // F6 and Shift+F6 go back to the terminal from any of them, and Shift+F6 from the terminal
    // to the toolbar.
    key(Qt::Key_F6);
    EXPECT_TRUE(view->hasFocus());
    // Shift+F6 from the terminal goes to the toolbar's folder button.
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(tab->folderButton()->hasFocus());
    key(Qt::Key_Tab);
    // Shift+F6 from a toolbar control other than the first still returns to the terminal.
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(view->hasFocus());

    // Used from the keyboard alone: "Iniciar Claude" types into the shell and gives it the keys back.
    key(Qt::Key_F6);
    key(Qt::Key_Tab);
    ASSERT_TRUE(tab->claudeButton()->hasFocus());
    // Pressing the button types the first command and returns focus to the view.
    key(Qt::Key_Space);
    EXPECT_TRUE(view->hasFocus());
    // The shell got only the Tab typed above and the command: never an F6.
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("end")); })) << screenText(*view).toStdString();
    // The three bytes are the Tab typed earlier and the command's first two letters, so no F6
    // reached the shell.
    EXPECT_TRUE(shows(*view, QStringLiteral("\\t c l"))) << screenText(*view).toStdString();
}

TEST_F(TerminalTabTest, TheOneTerminalMovesBetweenTabsAndOutlivesThem)
{
    TerminalSession session(shellAt(QStringLiteral("/bin/sh")));
    auto first = std::make_unique<TerminalTabView>(nullptr, defaults, session);
    first->show();
    const pid_t shell = session.view()->processId();
    // The shell's arithmetic makes the check see the shell's output "kept-5", not the echoed
    // command text.
    session.view()->send("echo kept-$((2+3))\n");
    ASSERT_TRUE(waitUntil([&] { return shows(*session.view(), QStringLiteral("kept-5")); }));

    auto second = std::make_unique<TerminalTabView>(nullptr, defaults, session);
    second->show();
    // Showing a second tab moves the one view into it and out of the first.
    EXPECT_TRUE(second->isAncestorOf(session.view()));
    EXPECT_FALSE(first->isAncestorOf(session.view()));
    second.reset(); // the view is handed back, not deleted
    // QPointer turns null if the view was deleted, so the next assertion shows that it survived
    // the second tab.
    QPointer<CustomTerminalView> view = session.view();
    ASSERT_TRUE(view);
    // Hiding and showing the first tab takes the view back into it, still with the same running
    // shell and its screen content.
    first->hide();
    first->show();
    EXPECT_TRUE(first->isAncestorOf(view));
    EXPECT_EQ(view->processId(), shell);
    EXPECT_TRUE(view->isProcessRunning());
    EXPECT_TRUE(shows(*view, QStringLiteral("kept-5")));
}

TEST_F(TerminalTabTest, RegistrationGivesTheTerminalTabWithTheSharedView)
{
    ScopedEnv env;
    // The shared session's shell is taken from SHELL, so it starts /bin/sh.
    env.set("SHELL", "/bin/sh");
    // The shared settings point at the fixture's file for this test and are restored at the end.
    UserDefaults::resetSharedForTesting(defaults.filePath());
    TabContent::Registry tabs;
    registerTerminalViews(tabs);
    ASSERT_TRUE(tabs.hasMain(MainTab::terminal));
    // The content built for the terminal main tab must be a TerminalTabView holding the shared
    // session's view.
    std::unique_ptr<QWidget> content(tabs.makeMain(MainTab::terminal, TabContent::Context{}));
    auto *tab = qobject_cast<TerminalTabView *>(content.get());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->isAncestorOf(TerminalSession::shared().view()));
    EXPECT_TRUE(TerminalSession::shared().view()->property("corvenmoorShared").toBool());
    // The tab is destroyed before the shared settings are reset.
    content.reset();
    UserDefaults::resetSharedForTesting();
}

} // namespace

namespace {

TEST(FolderPickerRowsTest, RowsLiveAsLongAsTheirFolderAndTheListKeepsItsPlace)
{
    QStringList folders;
    // The names are zero-padded to three digits, from "/work/project-000" through
    // "/work/project-099".
    for (int i = 0; i < 100; ++i)
        folders << QStringLiteral("/work/project-%1").arg(i, 3, 10, QLatin1Char('0'));
    FolderPickerPopover picker(folders, nullptr, nullptr);
    picker.popUp(nullptr);
    QCoreApplication::processEvents();
    QAbstractButton *row = picker.rowFor(folders.at(50));
    ASSERT_NE(row, nullptr);
    QScrollBar *bar = picker.scrollArea()->verticalScrollBar();
    // A scroll range over 600 means that setting 600 is not clamped, so the preserved value can be
    // told apart.
    ASSERT_GT(bar->maximum(), 600);
    bar->setValue(600);

    // Offered again with one folder more and one less: only those two rows change.
    QStringList changed = folders;
    // Index 10, "project-010", is removed, and the new folder is inserted at index 60. After the
    // removal that index lies between project-060 and project-061, and the listed order follows
    // the given list exactly, not a sort.
    changed.removeAt(10);
    changed.insert(60, QStringLiteral("/work/project-059b"));
    picker.setCandidates(changed);
    QCoreApplication::processEvents();
    // A folder still offered keeps its very row object, and the removed folder has no row left.
    EXPECT_EQ(picker.rowFor(folders.at(50)), row);
    EXPECT_EQ(picker.rowFor(folders.at(10)), nullptr);
    EXPECT_EQ(bar->value(), 600);
    EXPECT_EQ(picker.listedPaths(), QStringList{picker.homePath()} + changed);

    // A search hides and shows the same rows.
    picker.searchField()->setText(QStringLiteral("project-05"));
    EXPECT_EQ(picker.listedPaths().size(), 11);
    picker.searchField()->clear();
    EXPECT_EQ(picker.rowFor(folders.at(50)), row);
    // With the search cleared, the 100 offered folders plus the home row, 101 in all, are visible
    // again.
    EXPECT_EQ(visibleRows(picker).size(), changed.size() + 1);
}

} // namespace
