#include "database/DBStore.h"
#include "database/views/DBEditorPane.h"
#include "database/views/DBResultPane.h"
#include "database/views/DBView.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/InlineInstanceForm.h"
#include "ui/Accessibility.h"

#include "AccessibleEvents.h"
#include "PgTestServer.h"
#include "SidebarClicks.h"
#include "TempHome.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QWidget *focused()
{
    return QApplication::focusWidget();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(focused() ? focused() : QApplication::activeWindow(), key, modifiers);
    settle();
}

DBInstance profile(const char *id, const char *database = "")
{
    DBInstance p;
    p.id = QString::fromLatin1(id);
    p.name = p.id.toUpper();
    p.host = QStringLiteral("db.local");
    p.username = QStringLiteral("me");
    p.database = QString::fromLatin1(database);
    return p;
}

class DBFormKeys : public ::testing::Test {
protected:
    TempHome home;
    DBStore store;
    std::unique_ptr<DBView> view;

    void SetUp() override
    {
        Accessibility::installKeyboardConventions();
        store.addInstance(profile("a"));
        store.addInstance(profile("b", "shopdb"));
        view = std::make_unique<DBView>(&store);
        view->resize(900, 700);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }
    QByteArray document() const { return readFileBytes(home.dataFolder() + QStringLiteral("/db-instances.json")); }
};

} // namespace

// The "+" opens the new-profile form with Space or Return; the form takes the focus, and gives it
// back to the "+" when "Cancelar" (pressed with Return) closes it.
TEST_F(DBFormKeys, TheNewProfileFormTakesTheFocusAndGivesItBack)
{
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        view->addButton()->setFocus(Qt::TabFocusReason);
        press(key);
        InlineInstanceForm *form = view->openForm();
        ASSERT_TRUE(form) << key;
        ASSERT_TRUE(focused() && form->isAncestorOf(focused())) << key;
        form->cancelButton()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        EXPECT_FALSE(view->openForm()) << key;
        EXPECT_EQ(focused(), view->addButton()) << key;
        EXPECT_EQ(view->addButton()->accessibleName(), QStringLiteral("Nueva instancia"));
    }
}

// Right on a collapsed profile expands it, and a screen reader is told the row's expanded
// state changed; Left collapses it again.
TEST_F(DBFormKeys, ExpandingAProfileWithTheArrowsSendsTheExpandedChange)
{
    store.setDatabases(QStringLiteral("a"), {QStringLiteral("uno")}); // listed already: no server asked
    DBSidebarList *list = view->sidebarList();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentKey(QStringLiteral("instance:a"));
    QAccessibleInterface *listNode = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(listNode);
    QAccessibleInterface *row = listNode->child(list->currentIndex().row());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->state().expandable);
    EXPECT_FALSE(row->state().expanded);
    AccessibleEvents events;
    for (const bool expanded : {true, false}) {
        events.clear();
        press(expanded ? Qt::Key_Right : Qt::Key_Left);
        ASSERT_EQ(store.expandedInstances().contains(QStringLiteral("a")), expanded);
        int sent = 0;
        for (const auto &e : events.of(QAccessible::StateChanged)) {
            if (e.changed.expanded && e.name == row->text(QAccessible::Name)) {
                ++sent;
                EXPECT_EQ(e.state.expanded, expanded);
            }
        }
        EXPECT_EQ(sent, 1) << (expanded ? "expanded" : "collapsed");
    }
}

// Return in a field of a profile form ends that field's edit and nothing more: the form sits in
// the sidebar list, whose current row Return would otherwise press; nothing is saved.
TEST_F(DBFormKeys, ReturnInAFormFieldActsOnNothingAroundIt)
{
    store.setSelectedInstanceId(QStringLiteral("b"));
    settle();
    const QByteArray before = document();
    ASSERT_FALSE(before.isEmpty());

    const auto fields = [](InlineInstanceForm *form) {
        return QList<QLineEdit *>{form->nameField(),     form->hostField(),     form->portField(),
                                  form->databaseField(), form->usernameField(), form->passwordField()};
    };
    // The new-profile form, and the edit form of the selected profile that has a database.
    view->addButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(view->openForm());
    for (QLineEdit *field : fields(view->openForm())) {
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, QStringLiteral("x"));
        press(Qt::Key_Return);
        EXPECT_EQ(store.selectedInstanceId(), std::optional<QString>(QStringLiteral("b"))) << field->objectName().toStdString();
        ASSERT_TRUE(view->openForm()) << field->objectName().toStdString();
        EXPECT_EQ(focused(), field);
    }
    EXPECT_EQ(store.instances().size(), 2);

    view->beginEditingInstance(store.instances().at(1));
    settle();
    ASSERT_TRUE(view->openForm());
    for (QLineEdit *field : fields(view->openForm())) {
        field->setFocus(Qt::TabFocusReason);
        press(Qt::Key_End);
        press(Qt::Key_Return);
        EXPECT_EQ(store.selectedInstanceId(), std::optional<QString>(QStringLiteral("b"))) << field->objectName().toStdString();
        EXPECT_EQ(store.instances().at(1).database, QStringLiteral("shopdb")) << field->objectName().toStdString();
        ASSERT_TRUE(view->openForm()) << field->objectName().toStdString();
    }
    EXPECT_EQ(document(), before) << "the profiles document was not rewritten";
}

// Shift+F10 opens the current profile's menu as the Menu key does, its first item current.
TEST_F(DBFormKeys, ShiftF10OpensTheProfileMenu)
{
    DBSidebarList *list = view->sidebarList();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentKey(QStringLiteral("instance:a"));
    QStringList seen;
    QString current;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            seen << a->text();
        current = menu->activeAction() ? menu->activeAction()->text() : QString();
        menu->close();
    });
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Listar bases"), QStringLiteral("Editar"), QStringLiteral("Eliminar")}));
    EXPECT_EQ(current, QStringLiteral("Listar bases"));
}

// F6 goes round the sidebar, the editor and the result pane (when it holds something to stop at);
// Shift+F6 goes back, each time to where the keyboard was in that pane.
TEST_F(DBFormKeys, F6MovesBetweenThePanes)
{
    view->sidebarList()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_F6);
    EXPECT_TRUE(view->editorPane()->isAncestorOf(focused()));
    QWidget *inEditor = focused();
    QTest::keyClick(focused(), Qt::Key_F6);
    EXPECT_EQ(focused(), view->sidebarList()) << "the result pane shows only its placeholder";
    QTest::keyClick(focused(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(focused(), inEditor);
}
