/*
 * Drives the whole database view through its sidebar, editor, run button and result area against a
 * DBStore under a temporary home. Helper functions press sidebar rows at set offsets: near the
 * right edge to select a profile or database, or on the chevron to expand it, scrolling the row
 * into view first. Most tests use profiles pointing at port 1 of the local host, so connections
 * fail quickly without a server; one test needs a real PostgreSQL server and is skipped through
 * REQUIRE_PG when none is available. The store is checked after each step for the selection, the
 * active database, the remembered editor text per profile and what is written back to disk.
 */
#include "ui/TabContent.h"
#include "database/DBStore.h"
#include "database/views/DBView.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/DatabaseRegistration.h"
#include "database/views/InlineInstanceForm.h"
#include "database/views/ResultGridView.h"
#include "database/views/SQLEditor.h"

#include "PgTestServer.h"
#include "SidebarClicks.h"
#include "TempHome.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The name is appended to a fresh makeInstanceId(), so two profiles built in one test never share
// an id even when made in the same instant.
DBInstance profile(const QString &name, const QString &database = QString())
{
    DBInstance p;
    p.id = makeInstanceId() + name;
    p.name = name;
    p.host = QStringLiteral("127.0.0.1");
    // A refused connection fails at once, which lets the listing-failure test reach its error
    // without long timeouts.
    p.port = 1; // nothing listens there
    p.database = database;
    p.username = QStringLiteral("postgres");
    p.sslMode = QStringLiteral("disable");
    return p;
}

// Whether the profile has its own row in the sidebar (an open edit form takes its place).
bool instanceRow(DBView &view, const QString &id)
{
    return view.sidebarIndex(id).isValid();
}

// Presses a sidebar row at `x` from its left edge (negative: from its right edge).
void pressRow(DBView &view, const QModelIndex &index, int x)
{
    // Unlike the position test's helper, this one scrolls the row into view first, because these
    // tests care about the result of the press, not about the scroll position.
    view.sidebarList()->scrollTo(index);
    clickListRow(view.sidebarList(), index, x);
}

void tapRow(DBView &view, const QString &id)
{
    const QModelIndex index = view.sidebarIndex(id);
    ASSERT_TRUE(index.isValid());
    // -4 lands 4 px inside the right edge, clear of the chevron, so the press selects the profile.
    pressRow(view, index, -4);
}

void tapChevron(DBView &view, const QString &id)
{
    const QModelIndex index = view.sidebarIndex(id);
    ASSERT_TRUE(index.isValid());
    // 19 px from the left edge reaches the chevron, so this press expands or collapses the row
    // instead of selecting it.
    pressRow(view, index, 19); // the middle of the chevron's square
}

void tapDatabase(DBView &view, const QString &id, const QString &name)
{
    const QModelIndex index = view.sidebarIndex(id, name);
    ASSERT_TRUE(index.isValid()) << name.toStdString();
    // Database rows are pressed at the same right-edge offset as profile rows.
    pressRow(view, index, -4);
}

void type(DBView &view, const QString &text)
{
    // Focus goes to the editor first so the key clicks reach it; settle lets the text reach the
    // store before the test reads it back.
    view.editor()->setFocus();
    QTest::keyClicks(view.editor(), text);
    settle();
}

} // namespace

TEST(DBView, CreationFormOpensClosesAndAddsASelectedProfile)
{
    TempHome home;
    DBStore store;
    DBView view(&store);
    view.resize(1000, 700);
    view.show();
    settle();
    // With an empty store the sidebar shows only its empty-list hint.
    EXPECT_TRUE(view.sidebarTexts().contains(QStringLiteral("No hay instancias. Tocá + para agregar la primera.")));
    EXPECT_EQ(view.addButton()->toolTip(), QStringLiteral("Nueva instancia"));

    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(view.openForm());
    EXPECT_EQ(view.addButton()->toolTip(), QStringLiteral("Cancelar"));
    // While the form is open, the add button turns into a cancel button, changing both its tooltip
    // and its symbol.
    EXPECT_EQ(view.addButton()->property("symbol").toString(), QStringLiteral("xmark.circle"));
    EXPECT_FALSE(view.sidebarTexts().contains(QStringLiteral("No hay instancias. Tocá + para agregar la primera.")));
    view.openForm()->hostField()->setText(QStringLiteral("h"));
    // The host field holds text, yet a second click on the button still discards the form without
    // adding a profile.
    QTest::mouseClick(view.addButton(), Qt::LeftButton); // closes without saving
    settle();
    EXPECT_FALSE(view.openForm());
    EXPECT_TRUE(store.instances().isEmpty());

    // Text typed with no profile selected must not become the new profile's remembered query, as
    // the sql() check after saving shows.
    type(view, QStringLiteral("kept"));
    view.toggleCreatingInstance();
    settle();
    view.openForm()->hostField()->setText(QStringLiteral("db.local"));
    view.openForm()->usernameField()->setText(QStringLiteral("me"));
    // After a save the new profile becomes the selected one and the form closes.
    QTest::mouseClick(view.openForm()->saveButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(store.instances().size(), 1);
    EXPECT_EQ(store.selectedInstanceId(), store.instances()[0].id);
    EXPECT_FALSE(view.openForm());
    EXPECT_EQ(view.sql(), QString()) << "a new profile has no remembered text";
    ASSERT_TRUE(instanceRow(view, store.instances()[0].id));
    EXPECT_TRUE(view.sidebarTexts().contains(QStringLiteral("postgresql · db.local")));
    // The name was left blank, so the header shows the engine's default name and the sidebar
    // subtitle shows engine and host.
    EXPECT_EQ(view.instanceNameLabel()->text(), QStringLiteral("PostgreSQL instance"));
}

TEST(DBView, EditorTextIsRememberedPerSelectedProfile)
{
    TempHome home;
    DBStore store;
    const DBInstance a = profile("A"), b = profile("B"), c = profile("C");
    store.addInstance(c);
    store.addInstance(b);
    // The profile added last is the one selected, so a starts selected and its saved query fills
    // the editor when the view appears.
    store.addInstance(a); // selected
    store.setLastQuery(a.id, QStringLiteral("select 'a'"));
    DBView view(&store);
    view.resize(1000, 700);
    view.show();
    settle();
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("select 'a'")) << "restored on appearance";

    tapRow(view, b.id);
    EXPECT_EQ(store.selectedInstanceId(), b.id);
    EXPECT_EQ(view.sql(), QString());
    type(view, QStringLiteral("select b"));
    // Typing into the editor stores the text under the selected profile's id at once.
    EXPECT_EQ(store.lastQueryByInstance().value(b.id), QStringLiteral("select b"));

    tapRow(view, a.id);
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("select 'a'"));
    // A second tap on the selected row deselects it; the editor keeps its text but the run button
    // is disabled.
    tapRow(view, a.id); // a tap on the selected row clears the selection
    EXPECT_FALSE(store.selectedInstanceId());
    EXPECT_EQ(view.sql(), QStringLiteral("select 'a'"));
    EXPECT_FALSE(view.runButton()->isEnabled());
    type(view, QStringLiteral(" x"));
    // With nothing selected, typing changes the editor only; a's stored query stays as it was.
    EXPECT_EQ(store.lastQueryByInstance().value(a.id), QStringLiteral("select 'a'"));

    // Removing the selected profile selects the first remaining one and shows its text.
    tapRow(view, b.id);
    // c was added first, so after b is removed, c is the first remaining profile and becomes the
    // selection.
    view.deleteInstance(b);
    settle();
    EXPECT_EQ(store.selectedInstanceId(), c.id);
    EXPECT_EQ(view.sql(), QString());

    // Pressing run with only blanks does nothing; nor does a blank selection, which is never
    // replaced by the whole text.
    view.editor()->setPlainText(QStringLiteral("  \n\t "));
    QTest::mouseClick(view.runButton(), Qt::LeftButton);
    view.editor()->setPlainText(QStringLiteral("select 1"));
    // Neither a blank editor nor a blank argument to runQuery starts the service, and the blank
    // selection is not replaced by the whole "select 1".
    view.runQuery(QStringLiteral(" \n "));
    EXPECT_FALSE(view.service().running());
    EXPECT_FALSE(view.service().lastError());
}

TEST(DBView, AtMostOneFormIsOpen)
{
    TempHome home;
    DBStore store;
    const DBInstance a = profile("A"), b = profile("B");
    store.addInstance(a);
    store.addInstance(b);
    DBView view(&store);
    view.show();
    view.toggleCreatingInstance();
    settle();
    // Opening an edit form closes the creation form: only one form at a time.
    view.beginEditingInstance(a);
    settle();
    EXPECT_FALSE(view.creatingInstance());
    ASSERT_TRUE(view.openForm());
    EXPECT_EQ(view.openForm()->initial()->id, a.id);
    EXPECT_FALSE(instanceRow(view, a.id)) << "the form replaces the row";
    view.openForm()->nameField()->setText(QStringLiteral("unsaved"));
    // Switching the edit form to b drops a's unsaved rename; a's row returns and a keeps its
    // stored name "A".
    view.beginEditingInstance(b);
    settle();
    EXPECT_EQ(view.openForm()->initial()->id, b.id);
    EXPECT_TRUE(instanceRow(view, a.id));
    view.openForm()->nameField()->setText(QStringLiteral("B2"));
    view.openForm()->save();
    settle();
    EXPECT_FALSE(view.openForm());
    // instances() keeps insertion order, so index 0 is a and index 1 is b.
    EXPECT_EQ(store.instances()[0].name, QStringLiteral("A"));
    EXPECT_EQ(store.instances()[1].name, QStringLiteral("B2"));
    view.toggleCreatingInstance();
    settle();
    // Opening the creation form ends the editing of any profile.
    EXPECT_FALSE(view.editingInstanceId());
}

TEST(DBView, StatisticsText)
{
    QueryResult r;
    // 0.0123 s is shown as 12ms; 0.0004 s below shows as 0ms.
    r.elapsed = 0.0123;
    r.rowCount = 3;
    EXPECT_EQ(DBView::statisticsText(r), QStringLiteral("· 12ms · 3 filas"));
    r.rowCount = 1;
    r.elapsed = 0.0004;
    // A count of one still uses the plural word.
    EXPECT_EQ(DBView::statisticsText(r), QStringLiteral("· 0ms · 1 filas"));
    r.notice = QStringLiteral("2 filas afectadas");
    // When a notice is present, it replaces the row count in the text.
    EXPECT_EQ(DBView::statisticsText(r), QStringLiteral("· 0ms · 2 filas afectadas"));
}

TEST(DBView, ListingFailureShowsTheErrorAndRetries)
{
    TempHome home;
    DBStore store;
    const DBInstance a = profile("A");
    store.addInstance(a);
    store.setSelectedInstanceId(std::nullopt);
    DBView view(&store);
    view.show();
    settle();
    tapChevron(view, a.id);
    // The chevron expands the row and starts a listing without selecting the profile.
    EXPECT_FALSE(store.selectedInstanceId()) << "the chevron does not select";
    EXPECT_TRUE(store.expandedInstances().contains(a.id));
    // Up to 20 s is allowed for the refused connection to be reported as a listing error.
    ASSERT_TRUE(waitUntil([&] { return store.dbListErrorByInstance().contains(a.id); }, 20000));
    settle();
    EXPECT_TRUE(store.dbListErrorByInstance().value(a.id).startsWith(QStringLiteral("Error de conexión: ")));
    auto *retry = view.sidebarContent()->findChild<QPushButton *>(QStringLiteral("retry"));
    ASSERT_TRUE(retry);
    // A plain connection error offers a retry button only; the copy button belongs to a missing
    // tool.
    EXPECT_FALSE(view.sidebarContent()->findChild<QPushButton *>(QStringLiteral("copyInstallCommand")));
    // The refused connection fails at once, so count the listing's start and end instead of
    // catching the loading line.
    int loadingChanges = 0;
    QObject::connect(&view.service(), &DBService::loadingDatabasesForChanged, [&] { ++loadingChanges; });
    QTest::mouseClick(retry, Qt::LeftButton);
    // A successful retry fires the loading signal twice, once when the listing starts and once
    // when it ends, and leaves the error in place again.
    ASSERT_TRUE(waitUntil([&] { return loadingChanges == 2 && store.dbListErrorByInstance().contains(a.id); }, 20000));

    // A cached list, even an empty one, is shown without asking the server.
    tapChevron(view, a.id);
    store.setDatabases(a.id, {});
    store.setDbListError(a.id, std::nullopt);
    tapChevron(view, a.id);
    // Still 2: expanding over a cached list, even an empty one, started no new listing.
    EXPECT_EQ(loadingChanges, 2);
    EXPECT_TRUE(view.sidebarTexts().contains(QStringLiteral("Sin bases visibles")));

    // A missing sqlcmd offers to copy where the tool comes from.
    store.setDbListError(a.id, DBQueryError::toolNotInstalled(QStringLiteral("sqlcmd"), QStringLiteral("hint")).description());
    settle();
    auto *copy = view.sidebarContent()->findChild<QPushButton *>(QStringLiteral("copyInstallCommand"));
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://aka.ms/go-sqlcmd"));
}

TEST(DBView, ListsDatabasesLoadsTheSchemaAndRunsAQueryIntoTheGrid)
{
    // Skips the test unless a PostgreSQL test server is available.
    REQUIRE_PG();
    TempHome home;
    const PgTestServer &pg = PgTestServer::instance();
    const QString db = pg.createDatabase();
    pg.psql(db, QStringLiteral("CREATE TABLE items (id int, label text, note text);"
                               "INSERT INTO items VALUES (1, 'uno', NULL), (2, '', 'x');"));
    DBStore store;
    // An empty database name means the profile is not bound to one until a database row is tapped.
    DBInstance p = pg.profile(QString());
    p.name = QStringLiteral("Local");
    store.addInstance(p);
    DBView view(&store);
    view.resize(1100, 720);
    view.show();
    settle();

    tapChevron(view, p.id);
    ASSERT_TRUE(waitUntil([&] { return store.databasesByInstance().value(p.id).contains(db); }, 20000));
    settle();
    // Tapping a database row sets it as the profile's database and loads its schema, which the
    // editor then offers as tables and columns.
    tapDatabase(view, p.id, db);
    EXPECT_EQ(store.selectedInstance()->database, db);
    ASSERT_TRUE(waitUntil([&] { return view.editor()->tables().contains(QStringLiteral("items")); }, 20000));
    EXPECT_TRUE(view.editor()->columns().contains(QStringLiteral("label")));

    type(view, QStringLiteral("select * from items order by id"));
    QTest::mouseClick(view.runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.service().lastResult().has_value() && !view.service().running(); }, 20000));
    settle();
    auto *grid = qobject_cast<ResultGridView *>(view.resultBody());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->rowCount(), 2);
    // The header check pins "label" at model column 2 of this grid.
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("label"));
    EXPECT_EQ(grid->model()->index(0, 2).data().toString(), QStringLiteral("uno"));
    // An empty string is drawn as a middle dot so it is not confused with an empty cell.
    EXPECT_EQ(grid->model()->index(1, 2).data().toString(), QStringLiteral("\u00B7"));
    EXPECT_TRUE(view.statisticsLabel()->text().endsWith(QStringLiteral(" · 2 filas")));
    ASSERT_TRUE(view.copyButton()->isVisible());
    QTest::mouseClick(view.copyButton(), Qt::LeftButton);
    // The copied text is tab-separated with a header line; NULL is written out, an empty string
    // stays empty, and no newline follows the last row.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("id\tlabel\tnote\n1\tuno\tNULL\n2\t\tx"));

    // While a query runs the button cancels it, and only the progress indicator shows.
    view.editor()->setPlainText(QStringLiteral("select pg_sleep(30)"));
    QTest::mouseClick(view.runButton(), Qt::LeftButton);
    ASSERT_TRUE(view.service().running());
    settle();
    EXPECT_EQ(view.runButton()->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(view.runButton()->property("symbol").toString(), QStringLiteral("stop.circle.fill"));
    EXPECT_TRUE(view.resultBody()->findChild<QWidget *>(QStringLiteral("queryProgress")));
    QTest::mouseClick(view.runButton(), Qt::LeftButton);
    // After cancelling, the service reports an error mentioning the cancellation and the button
    // goes back to running queries.
    ASSERT_TRUE(waitUntil([&] { return view.service().lastError().value_or(QString()).contains(QStringLiteral("cancel")); }, 20000));
    EXPECT_EQ(view.runButton()->text(), QStringLiteral("Ejecutar (Ctrl+↩)"));

    // A statement without columns shows its notice in place of a grid.
    view.runQuery(QStringLiteral("create table other (x int)"));
    ASSERT_TRUE(waitUntil([&] { return !view.service().running() && view.service().lastResult(); }, 20000));
    settle();
    auto *message = qobject_cast<QLabel *>(view.resultBody());
    ASSERT_TRUE(message);
    // A statement with no result columns shows its notice, or a fallback text when the server
    // gives none, and hides the copy button.
    EXPECT_EQ(message->text(), view.service().lastResult()->notice.value_or(QStringLiteral("Sin filas")));
    EXPECT_FALSE(view.copyButton()->isVisible());

    // A failing statement replaces the grid with the server's error text.
    view.runQuery(QStringLiteral("  select nope from items \n"));
    ASSERT_TRUE(waitUntil([&] { return view.service().lastError().has_value() && !view.service().running(); }, 20000));
    settle();
    auto *error = view.resultBody()->findChild<QLabel *>(QStringLiteral("queryErrorText"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().contains(QStringLiteral("nope")));
    // Statistics are hidden while an error is shown.
    EXPECT_FALSE(view.statisticsLabel()->isVisible());
}

TEST(DBView, RegistrationMakesTheDatabaseTabShowTheView)
{
    TempHome home;
    DBStore store;
    TabContent::Registry tabs;
    // Registration adds a factory for the database main tab that builds a DBView bound to the
    // given store.
    registerDatabaseViews(tabs, &store);
    ASSERT_TRUE(tabs.hasMain(MainTab::database));
    std::unique_ptr<QWidget> content(tabs.makeMain(MainTab::database, {}));
    auto *view = qobject_cast<DBView *>(content.get());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->store(), &store);
    auto *placeholder = view->findChild<QLabel *>(QStringLiteral("resultMessage"));
    ASSERT_TRUE(placeholder);
    // Before any query runs, the result area shows its placeholder message.
    EXPECT_EQ(placeholder->text(), QStringLiteral("Ejecutá una consulta para ver resultados aquí."));
}

TEST(DBView, CtrlReturnInTheFormSavesTheProfile)
{
    TempHome home;
    DBStore store;
    DBView view(&store);
    view.resize(1000, 700);
    view.show();
    // Keyboard shortcuts only fire in the active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.toggleCreatingInstance();
    settle();
    ASSERT_TRUE(view.openForm());
    view.openForm()->hostField()->setFocus();
    // With host and user still empty, save is disabled and Ctrl+Return saves nothing.
    QTest::keyClick(view.openForm()->hostField(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(store.instances().isEmpty());
    view.openForm()->hostField()->setText(QStringLiteral("db.local"));
    view.openForm()->usernameField()->setText(QStringLiteral("me"));
    QTest::keyClick(view.openForm()->hostField(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(store.instances().size(), 1);
}

TEST(DBView, DatabaseRowsSelectTheirProfileAndClearTheActiveDatabase)
{
    TempHome home;
    DBStore store;
    const DBInstance a = profile("A", QStringLiteral("shop")), b = profile("B");
    store.addInstance(b);
    // Added last, a is the selected profile; its bound database is "shop".
    store.addInstance(a); // selected
    store.setLastQuery(b.id, QStringLiteral("select 'b'"));
    store.setDatabases(a.id, {QStringLiteral("shop"), QStringLiteral("stock")});
    store.setDatabases(b.id, {QStringLiteral("crm")});
    // Both profiles start expanded with cached lists, so their database rows exist without any
    // listing.
    store.setExpanded(a.id, true);
    store.setExpanded(b.id, true);
    DBView view(&store);
    view.show();
    settle();
    type(view, QStringLiteral("select 'a'"));
    auto tapDatabaseOf = [&](const QString &name) {
        tapDatabase(view, name == QStringLiteral("crm") ? b.id : a.id, name);
    };
    auto savedDatabase = [&](const QString &id) {
        // A new DBStore rereads the profiles from the temporary home, showing what was persisted,
        // not what the live store holds in memory.
        DBStore reread;
        for (const DBInstance &p : reread.instances())
            if (p.id == id)
                return p.database;
        // The sentinel makes a missing profile distinguishable from one saved with an empty
        // database.
        return QStringLiteral("<missing>");
    };

    // Choosing another database of the same profile keeps the editor text, because the selected
    // profile did not change.
    tapDatabaseOf(QStringLiteral("stock")); // another database of the selected profile
    EXPECT_EQ(store.selectedInstance()->database, QStringLiteral("stock"));
    EXPECT_EQ(view.sql(), QStringLiteral("select 'a'")) << "the editor keeps its text";

    // Tapping the active database clears it but keeps the profile selected, and the cleared value
    // is written to disk.
    tapDatabaseOf(QStringLiteral("stock")); // the active one: cleared, still selected
    EXPECT_EQ(store.selectedInstanceId(), a.id);
    EXPECT_EQ(store.selectedInstance()->database, QString());
    EXPECT_EQ(savedDatabase(a.id), QString()) << "the profiles document is rewritten";

    // A database of another profile selects that profile, binds the database and loads that
    // profile's remembered query.
    tapDatabaseOf(QStringLiteral("crm")); // a database of an unselected profile
    EXPECT_EQ(store.selectedInstanceId(), b.id);
    EXPECT_EQ(store.selectedInstance()->database, QStringLiteral("crm"));
    EXPECT_EQ(savedDatabase(b.id), QStringLiteral("crm"));
    EXPECT_EQ(view.sql(), QStringLiteral("select 'b'")) << "the text remembered for that profile";
    EXPECT_EQ(view.instanceNameLabel()->text(), QStringLiteral("B"));
}
