#include "database/DBQueryError.h"
#include "database/DBStore.h"
#include "database/views/DBEditorPane.h"
#include "database/views/DBView.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/InlineInstanceForm.h"
#include "database/views/CompletionPopup.h"
#include "database/views/SQLEditor.h"

#include "AccessibleEvents.h"
#include "QtAccessibleEvents.h"
#include "SidebarClicks.h"
#include "TempHome.h"

#include <QAccessible>
#include <QListWidget>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

DBInstance profile(const QString &id, const QString &database = QString())
{
    DBInstance p;
    p.id = id;
    p.name = id.toUpper();
    p.host = QStringLiteral("127.0.0.1");
    p.port = 1;
    p.database = database;
    p.username = QStringLiteral("postgres");
    return p;
}

struct Node {
    QAccessibleInterface *iface;
    QString path; // names from the root, for messages
};

// Every node under `root`, depth first. Checks on the way what assistive technology relies
// on to move around: each child knows its parent and its place among its siblings.
QList<Node> walk(QAccessibleInterface *root)
{
    QList<Node> nodes;
    std::function<void(QAccessibleInterface *, const QString &)> visit = [&](QAccessibleInterface *node,
                                                                            const QString &path) {
        nodes << Node{node, path};
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *child = node->child(i);
            EXPECT_TRUE(child) << path.toStdString() << " child " << i;
            if (!child)
                continue;
            const QString childPath = path + u'/' + child->text(QAccessible::Name);
            EXPECT_EQ(child->parent(), node) << childPath.toStdString();
            EXPECT_EQ(node->indexOfChild(child), i) << childPath.toStdString();
            visit(child, childPath);
        }
    };
    visit(root, root->text(QAccessible::Name));
    return nodes;
}

QAccessibleInterface *nodeOf(const QList<Node> &nodes, QObject *object)
{
    for (const Node &n : nodes) {
        if (n.iface->object() == object)
            return n.iface;
    }
    return nullptr;
}

QAccessibleInterface *itemNamed(const QList<Node> &nodes, const QString &name)
{
    for (const Node &n : nodes) {
        if (n.iface->role() == QAccessible::ListItem && n.iface->text(QAccessible::Name) == name)
            return n.iface;
    }
    return nullptr;
}

// Controls shown at once never share a name: a screen reader's list of them would offer two
// alike, and only one does what the user meant.
void expectNoSharedNames(const QList<Node> &nodes)
{
    QHash<QString, QString> seen; // name -> path
    for (const Node &n : nodes) {
        const QAccessible::State s = n.iface->state();
        const QAccessibleActionInterface *actions = n.iface->actionInterface();
        const bool control = s.focusable || (actions && !actions->actionNames().isEmpty());
        // Rows and texts are read in their place, not offered as controls.
        const QAccessible::Role role = n.iface->role();
        if (!control || s.invisible || role == QAccessible::ListItem || role == QAccessible::StaticText)
            continue;
        const QString name = n.iface->text(QAccessible::Name);
        EXPECT_FALSE(seen.contains(name)) << n.path.toStdString() << " and " << seen.value(name).toStdString();
        seen.insert(name, n.path);
    }
}

// A control the user can reach or act on, shown now, must say what it is.
void expectEveryControlNamed(const QList<Node> &nodes)
{
    for (const Node &n : nodes) {
        const QAccessible::State s = n.iface->state();
        const QAccessibleActionInterface *actions = n.iface->actionInterface();
        const bool actionable = s.focusable || (actions && !actions->actionNames().isEmpty());
        if (!actionable || s.invisible)
            continue;
        EXPECT_FALSE(n.iface->text(QAccessible::Name).trimmed().isEmpty())
            << n.path.toStdString() << " (role " << n.iface->role() << ")";
    }
}

class DBAccessibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.addInstance(profile(QStringLiteral("a")));
        store.addInstance(profile(QStringLiteral("b"), QStringLiteral("shop")));
        store.addInstance(profile(QStringLiteral("c")));
        store.setSelectedInstanceId(QStringLiteral("b"));
        store.setExpanded(QStringLiteral("a"), true);
        store.setExpanded(QStringLiteral("b"), true);
        // A listing failed for lack of the SQL Server tool: the block has both buttons.
        store.setDbListError(QStringLiteral("a"),
                             DBQueryError::toolNotInstalled(QStringLiteral("sqlcmd"), QStringLiteral("hint")).description());
        store.setDatabases(QStringLiteral("b"), {QStringLiteral("shop"), QStringLiteral("stock")});
        view = std::make_unique<DBView>(&store);
        view->resize(1000, 900);
        view->show();
        settle();
    }

    QList<Node> tree() const { return walk(QAccessible::queryAccessibleInterface(view.get())); }

    TempHome home;
    DBStore store;
    std::unique_ptr<DBView> view;
};

} // namespace

TEST_F(DBAccessibility, FormsAndTheListErrorAreInTheTreeWithEveryControlNamed)
{
    view->toggleCreatingInstance();
    settle();
    InlineInstanceForm *form = view->openForm();
    ASSERT_TRUE(form);
    QList<Node> nodes = tree();
    QAccessibleInterface *list = nodeOf(nodes, view->sidebarList());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);

    // Each control of the form and of the error block is in the tree, below the list.
    const QList<std::pair<QWidget *, QString>> named{
        {form->engineButton(0), QStringLiteral("PostgreSQL")},
        {form->engineButton(1), QStringLiteral("SQL Server")},
        {form->nameField(), QStringLiteral("Nombre")},
        {form->hostField(), QStringLiteral("Host")},
        {form->portField(), QStringLiteral("Puerto")},
        {form->databaseField(), QStringLiteral("Database")},
        {form->usernameField(), QStringLiteral("Usuario")},
        {form->passwordField(), QStringLiteral("Contraseña")},
        {form->sslRow(1)->findChild<QRadioButton *>(), QStringLiteral("require")},
        {form->cancelButton(), QStringLiteral("Cancelar")},
        {form->saveButton(), QStringLiteral("Crear")},
        {view->sidebarContent()->findChild<QPushButton *>(QStringLiteral("retry")), QStringLiteral("Reintentar")},
        {view->sidebarContent()->findChild<QPushButton *>(QStringLiteral("copyInstallCommand")),
         QStringLiteral("Copiar https://aka.ms/go-sqlcmd")},
        {view->addButton(), QStringLiteral("Cancelar nueva instancia")},
        {view->editor(), QStringLiteral("Editor SQL")},
    };
    for (const auto &[widget, name] : named) {
        ASSERT_TRUE(widget) << name.toStdString();
        QAccessibleInterface *node = nodeOf(nodes, widget);
        ASSERT_TRUE(node) << name.toStdString() << " is not in the tree";
        EXPECT_EQ(node->text(QAccessible::Name), name);
        if (view->sidebarContent()->isAncestorOf(widget)) {
            QAccessibleInterface *up = node;
            while (up && up != list)
                up = up->parent();
            EXPECT_EQ(up, list) << name.toStdString() << " is not below the list";
        }
    }
    EXPECT_EQ(nodeOf(nodes, form->sslRow(1)->findChild<QRadioButton *>())->role(), QAccessible::RadioButton);
    EXPECT_TRUE(nodeOf(nodes, form->sslRow(0)->findChild<QRadioButton *>())->state().checked);
    expectEveryControlNamed(nodes);
    // The header's button and the form's both cancel, and so does the run button while a query runs.
    view->editorPane()->setRunning(true);
    nodes = tree();
    expectNoSharedNames(nodes);
    view->editorPane()->setRunning(false);

    // The edit form takes the creation form's place, with its own title.
    view->beginEditingInstance(store.instances().at(2));
    settle();
    ASSERT_TRUE(view->openForm());
    nodes = tree();
    QAccessibleInterface *save = nodeOf(nodes, view->openForm()->saveButton());
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(QAccessible::Name), QStringLiteral("Guardar"));
    QAccessibleInterface *box = save->parent();
    while (box && box->role() != QAccessible::Form)
        box = box->parent();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Editar instancia"));
    EXPECT_EQ(box->parent(), nodeOf(nodes, view->sidebarList()));
    expectEveryControlNamed(nodes);
}

TEST_F(DBAccessibility, RowsExposeSelectionExpansionAndActions)
{
    const QList<Node> nodes = tree();
    QAccessibleInterface *a = itemNamed(nodes, QStringLiteral("A"));
    QAccessibleInterface *b = itemNamed(nodes, QStringLiteral("B"));
    QAccessibleInterface *c = itemNamed(nodes, QStringLiteral("C"));
    QAccessibleInterface *shop = itemNamed(nodes, QStringLiteral("shop"));
    QAccessibleInterface *stock = itemNamed(nodes, QStringLiteral("stock"));
    ASSERT_TRUE(a && b && c && shop && stock);
    EXPECT_EQ(b->text(QAccessible::Description), QStringLiteral("postgresql · 127.0.0.1/shop"));

    struct Expect {
        QAccessibleInterface *item;
        bool selected, expandable, expanded;
    };
    for (const Expect &e : {Expect{a, false, true, true}, Expect{b, true, true, true}, Expect{c, false, true, false},
                            Expect{shop, true, false, false}, Expect{stock, false, false, false}}) {
        const QAccessible::State s = e.item->state();
        const std::string name = e.item->text(QAccessible::Name).toStdString();
        EXPECT_TRUE(s.selectable) << name;
        EXPECT_EQ(bool(s.selected), e.selected) << name;
        EXPECT_EQ(bool(s.expandable), e.expandable) << name;
        EXPECT_EQ(bool(s.expanded), e.expanded) << name;
    }

    // The focused row follows the keyboard's cursor.
    view->sidebarList()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(b->state().focused);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->sidebarList())->focusChild(), b);

    // Actions do what a press does: expand, select, choose a database.
    c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_TRUE(store.expandedInstances().contains(QStringLiteral("c")));
    stock->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(store.selectedInstance()->database, QStringLiteral("stock"));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(store.selectedInstanceId(), QStringLiteral("a"));
    EXPECT_TRUE(a->state().selected);
    EXPECT_FALSE(b->state().selected);
}

TEST_F(DBAccessibility, RowItemsFollowTheirRowsAndGoAwayWithThem)
{
    QList<Node> nodes = tree();
    QAccessibleInterface *list = nodeOf(nodes, view->sidebarList());
    QAccessibleInterface *c = itemNamed(nodes, QStringLiteral("C"));
    QAccessibleInterface *stock = itemNamed(nodes, QStringLiteral("stock"));
    QWidget *errorBlock = view->sidebarContent()->findChild<QWidget *>(QStringLiteral("databaseListErrorBlock"));
    ASSERT_TRUE(list && c && stock && errorBlock);
    QAccessibleInterface *errorNode = nodeOf(nodes, errorBlock);
    ASSERT_TRUE(errorNode);
    const QAccessible::Id cId = QAccessible::uniqueId(c);
    const QAccessible::Id stockId = QAccessible::uniqueId(stock);
    const QAccessible::Id errorId = QAccessible::uniqueId(errorNode);
    const auto placeOfC = [&] { return view->sidebarList()->rowOfKey(QStringLiteral("instance:c")); };

    // Rows above go away: the item that stays answers for its row at its new place; the items
    // of the rows that went are no longer handed out, whoever still holds their id.
    store.setExpanded(QStringLiteral("b"), false);
    settle();
    EXPECT_EQ(QAccessible::accessibleInterface(stockId), nullptr);
    ASSERT_EQ(QAccessible::accessibleInterface(cId), c);
    EXPECT_EQ(list->indexOfChild(c), placeOfC());
    EXPECT_EQ(list->child(placeOfC()), c);
    store.removeInstance(QStringLiteral("a"));
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QAccessible::accessibleInterface(errorId), nullptr);
    ASSERT_EQ(QAccessible::accessibleInterface(cId), c);
    EXPECT_EQ(list->indexOfChild(c), placeOfC());
    EXPECT_EQ(c->text(QAccessible::Name), QStringLiteral("C"));
    nodes = tree(); // every child knows its parent and its place

    // A row that becomes a form: its item goes, the form stands in its place.
    view->beginEditingInstance(store.instances().last());
    settle();
    EXPECT_EQ(QAccessible::accessibleInterface(cId), nullptr);
    nodes = tree();
    QAccessibleInterface *form = list->child(view->sidebarList()->rowOfKey(QStringLiteral("edit:c")));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->role(), QAccessible::Form);
    EXPECT_EQ(form->parent(), list);
}

TEST_F(DBAccessibility, TheOpenFindBarNamesEveryControlItShows)
{
    // With text in the field, its clear button shows as well.
    view->editor()->setFocus();
    settle();
    QTest::keyClick(view->editor(), Qt::Key_F, Qt::ControlModifier);
    settle();
    auto *field = view->findChild<QLineEdit *>(QStringLiteral("findField"));
    ASSERT_TRUE(field && field->isVisible());
    QTest::keyClicks(field, "sel");
    settle();
    expectEveryControlNamed(tree());
}

// A listing that fails says its error once; Down from the profile reaches the error, which is
// read by its text, and Return there lists again, whose failure is said again.
TEST_F(DBAccessibility, AListingErrorIsAnnouncedAndReachedFromItsProfile)
{
    AccessibleEvents events;
    DBSidebarList *list = view->sidebarList();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentKey(QStringLiteral("instance:c"));
    QTest::keyClick(list, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return store.dbListErrorByInstance().contains(QStringLiteral("c")); }, 20000));
    settle();
    const QString error = store.dbListErrorByInstance().value(QStringLiteral("c"));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Error de conexión: "))) << error.toStdString();
    EXPECT_EQ(events.announcements(), QStringList{error});

    QTest::keyClick(list, Qt::Key_Down);
    settle();
    ASSERT_EQ(list->currentIndex().row(), list->rowOfKey(QStringLiteral("error:c")));
    QAccessibleInterface *focus = QAccessible::queryAccessibleInterface(list)->focusChild();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->text(QAccessible::Name), error);
    EXPECT_TRUE(focus->state().focused);
    EXPECT_EQ(focus->parent(), QAccessible::queryAccessibleInterface(list));

    events.clear();
    int loadingChanges = 0;
    QObject::connect(&view->service(), &DBService::loadingDatabasesForChanged, [&] { ++loadingChanges; });
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return loadingChanges == 2; }, 20000)) << "Return on the error lists again";
    settle();
    EXPECT_EQ(events.announcements(), QStringList{error});
    // The keyboard stays with the profile: on it, or on its error again when that came back at once.
    EXPECT_TRUE(list->hasFocus());
    ASSERT_TRUE(list->rowAt(list->currentIndex().row()));
    EXPECT_EQ(list->rowAt(list->currentIndex().row())->instance.id, QStringLiteral("c"));
}

// The completion list opens only under the keyboard: text that changes while the keyboard is
// in the sidebar (a database chosen there) opens nothing and sends nothing as the focus.
TEST_F(DBAccessibility, TheCompletionListOpensOnlyWhileTheEditorHasTheKeyboard)
{
    DBInstance b = store.instances().at(1);
    b.database = QStringLiteral("stock");
    store.setSchema(DBStore::connectionKey(b), DBSchema{{{QStringLiteral("orders"), {QStringLiteral("id")}}}});
    settle();
    QWidget *popup = view->editor()->completionPopup();

    DBSidebarList *list = view->sidebarList();
    list->setFocus(Qt::TabFocusReason);
    settle();
    {
        QtAccessibleEvents qtEvents;
        ASSERT_TRUE(QtAccessibleEvents::active());
        view->editor()->setPlainText(QStringLiteral("sel"));
        view->editor()->moveCursor(QTextCursor::End);
        list->setCurrentKey(QStringLiteral("db:b\nstock"));
        QTest::keyClick(list, Qt::Key_Return);
        settle();
        ASSERT_EQ(store.selectedInstance()->database, QStringLiteral("stock"));
        EXPECT_TRUE(list->hasFocus());
        EXPECT_FALSE(popup->isVisible());
        for (const auto &e : qtEvents.of(QAccessible::Focus)) {
            EXPECT_FALSE(e.object && popup->isAncestorOf(qobject_cast<QWidget *>(e.object.data())))
                << "the completion list's row was sent as the focus";
        }
    }

    // In the editor it opens as before, and says what it is.
    view->editor()->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(view->editor(), Qt::Key_Escape);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(popup)->text(QAccessible::Name), QStringLiteral("Sugerencias"));
    auto *completions = view->editor()->completionPopup()->list();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(completions)->text(QAccessible::Name), QStringLiteral("Sugerencias"));
}

// While the editor has the keyboard, a screen reader's focus stays on it: the completion list's
// rows never take the focus as they change under the typing, the suggestion that Return would
// take is announced once each time it changes, and closing the list sends nothing.
TEST_F(DBAccessibility, TheCompletionListLeavesTheScreenReaderInTheEditor)
{
    SQLEditor *editor = view->editor();
    QWidget *popup = editor->completionPopup();
    editor->setFocus(Qt::TabFocusReason);
    settle();
    QtAccessibleEvents qtEvents;
    ASSERT_TRUE(QtAccessibleEvents::active());
    AccessibleEvents ours;

    QTest::keyClicks(editor, QStringLiteral("select"));
    settle();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("select"));
    // "se" offers SET first, then only SELECT is left.
    EXPECT_EQ(ours.announcements(), (QStringList{QStringLiteral("SET"), QStringLiteral("SELECT")}));
    ASSERT_TRUE(std::any_of(qtEvents.all().cbegin(), qtEvents.all().cend(), [&](const auto &e) { return e.object == editor; }))
        << "Qt's own events are recorded";

    QTest::keyClick(editor, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(editor->hasFocus());

    // Moving through the suggestions says each one, once.
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("se"));
    settle();
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(editor, key);
        settle();
    }
    EXPECT_EQ(ours.announcements(), (QStringList{QStringLiteral("SET"), QStringLiteral("SELECT"), QStringLiteral("SET"),
                                                 QStringLiteral("SELECT"), QStringLiteral("SET")}));
    QTest::keyClick(editor, Qt::Key_Escape);
    settle();

    for (const auto &e : qtEvents.of(QAccessible::Focus))
        ADD_FAILURE() << "the focus was sent to " << (e.object ? e.object->metaObject()->className() : "a removed object")
                      << " \"" << e.name.toStdString() << '"';
    EXPECT_TRUE(editor->hasFocus());
}
