#include "database/DBStore.h"
#include "database/views/DBResultPane.h"
#include "database/views/DBView.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/InlineInstanceForm.h"
#include "database/views/ResultGridView.h"
#include "database/views/SQLEditor.h"

#include "PgTestServer.h"
#include "SidebarClicks.h"
#include "TempHome.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QWidget *focused()
{
    return QApplication::focusWidget();
}

// Presses a key where the keyboard is and lets the view answer.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = focused() ? focused() : QApplication::activeWindow();
    ASSERT_TRUE(target);
    QTest::keyClick(target, key, modifiers);
    settle();
}

void typeText(const QString &text)
{
    ASSERT_TRUE(focused());
    QTest::keyClicks(focused(), text);
    settle();
}

// Whether the widget is wholly inside the list's visible part.
bool shownInList(DBView &view, QWidget *w)
{
    QWidget *viewport = view.sidebarList()->viewport();
    return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
}

const DBSidebarRow *currentRow(DBView &view)
{
    return view.sidebarList()->rowAt(view.sidebarList()->currentIndex().row());
}

// A profile of a server nobody connects to, named after its id in capitals.
DBInstance profile(const char *id)
{
    DBInstance p;
    p.id = QString::fromLatin1(id);
    p.name = p.id.toUpper();
    p.host = QStringLiteral("db.local");
    p.username = QStringLiteral("me");
    return p;
}

} // namespace

// A whole session without the mouse: a new profile with SSL "require" is filled in and saved,
// then chosen with a database from the list and queried on the real server.
TEST(DBKeyboard, CreateSelectChooseADatabaseAndRunWithKeysAlone)
{
    REQUIRE_PG();
    TempHome home;
    const PgTestServer &pg = PgTestServer::instance();
    const QString db = pg.createDatabase();
    DBStore store;
    DBView view(&store);
    view.resize(900, 560); // a short sidebar: the form is taller than the list
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    settle();

    // Tab from the start of the window reaches the add button.
    for (int i = 0; i < 10 && focused() != view.addButton(); ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focused(), view.addButton());
    EXPECT_EQ(view.addButton()->accessibleName(), QStringLiteral("Nueva instancia"));
    press(Qt::Key_Space);
    InlineInstanceForm *form = view.openForm();
    ASSERT_TRUE(form);

    // The form takes the keyboard at its first control; forward Tab walks it in reading order,
    // each field in view when it takes the keyboard; a group of choices is one stop, at its
    // chosen member, and the arrows choose.
    EXPECT_EQ(focused(), form->engineButton(0));
    auto radio = [&](int i) { return form->sslRow(i)->findChild<QRadioButton *>(); };
    const std::vector<std::pair<QWidget *, std::function<void()>>> steps{
        {form->nameField(), [] { typeText(QStringLiteral("Por teclado")); }},
        {form->hostField(), [] { typeText(QStringLiteral("127.0.0.1")); }},
        {form->portField(),
         [&] {
             press(Qt::Key_A, Qt::ControlModifier);
             typeText(QString::number(pg.port()));
         }},
        {form->databaseField(), [] {}},
        {form->usernameField(), [] { typeText(QStringLiteral("tlsonly")); }}, // lets in TLS only
        {form->passwordField(), [] {}},
        {radio(0), [] { press(Qt::Key_Down); }},
        {form->cancelButton(), [] {}},
        {form->saveButton(), [] {}},
    };
    for (const auto &[widget, act] : steps) {
        press(Qt::Key_Tab);
        ASSERT_EQ(focused(), widget) << "expected " << widget->objectName().toStdString() << ", at "
                                     << (focused() ? focused()->objectName().toStdString() : "nothing");
        EXPECT_TRUE(shownInList(view, widget)) << widget->objectName().toStdString();
        act();
    }
    EXPECT_GT(view.sidebarList()->verticalScrollBar()->value(), 0) << "the list scrolled down to the buttons";
    EXPECT_EQ(form->sslMode(), QStringLiteral("require"));
    EXPECT_TRUE(radio(1)->isChecked());
    press(Qt::Key_Space);
    ASSERT_FALSE(view.openForm());

    // Saved, with its SSL mode, in the profiles document.
    ASSERT_EQ(store.instances().size(), 1);
    const DBInstance created = store.instances().first();
    const QJsonArray saved =
        QJsonDocument::fromJson(readFileBytes(home.dataFolder() + QStringLiteral("/db-instances.json"))).array();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).toObject().value(QStringLiteral("sslMode")).toString(), QStringLiteral("require"));
    EXPECT_EQ(saved.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Por teclado"));
    EXPECT_EQ(saved.at(0).toObject().value(QStringLiteral("port")).toInt(), pg.port());

    // The keyboard is back in the list, on the new (selected) profile.
    ASSERT_EQ(focused(), view.sidebarList());
    ASSERT_TRUE(currentRow(view));
    EXPECT_EQ(currentRow(view)->instance.id, created.id);
    EXPECT_EQ(store.selectedInstanceId(), created.id);

    // Space deselects and selects again; Right lists the databases, Down walks to one, Space chooses it.
    press(Qt::Key_Space);
    EXPECT_FALSE(store.selectedInstanceId());
    press(Qt::Key_Space);
    EXPECT_EQ(store.selectedInstanceId(), created.id);
    press(Qt::Key_Right);
    EXPECT_TRUE(store.expandedInstances().contains(created.id));
    ASSERT_TRUE(waitUntil([&] { return store.databasesByInstance().value(created.id).contains(db); }, 20000))
        << store.dbListErrorByInstance().value(created.id).toStdString();
    settle();
    for (int i = 0; i < 200 && currentRow(view)->text != db; ++i)
        press(Qt::Key_Down);
    ASSERT_EQ(currentRow(view)->kind, DBSidebarRow::Kind::Database);
    ASSERT_EQ(currentRow(view)->text, db);
    press(Qt::Key_Space);
    EXPECT_EQ(store.selectedInstance()->database, db);
    press(Qt::Key_Left);
    EXPECT_EQ(currentRow(view)->kind, DBSidebarRow::Kind::Instance) << "Left goes back to the profile";
    press(Qt::Key_Left);
    EXPECT_FALSE(store.expandedInstances().contains(created.id));

    // Tab leaves the list for the run button and the editor; in the editor Tab is text and
    // Ctrl+Tab moves on.
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), view.runButton());
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), view.editor());
    typeText(QStringLiteral("select 1 as one, "));
    press(Qt::Key_Tab);
    typeText(QStringLiteral("ssl from pg_stat_ssl where pid = pg_backend_pid()"));
    EXPECT_TRUE(view.sql().contains(u'\t'));
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !view.service().running() && view.service().lastResult(); }, 20000))
        << view.service().lastError().value_or(QString()).toStdString();
    settle();
    ASSERT_TRUE(qobject_cast<ResultGridView *>(view.resultBody()));
    EXPECT_EQ(view.service().lastResult()->rows, (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("true")}}));
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(view.resultPane()->isAncestorOf(focused())) << "on to the result";
    for (int i = 0; i < 3 && focused() != view.editor(); ++i)
        press(Qt::Key_Backtab);
    ASSERT_EQ(focused(), view.editor());
    press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(focused(), view.runButton());
}

namespace {

// Opens the current profile's menu with the menu key and picks `item` with the arrows and Return.
void pickFromMenu(DBView &view, const QString &item)
{
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            seen << a->text();
        // A menu opened with the keyboard starts on its first item.
        const int start = menu->activeAction() ? int(menu->actions().indexOf(menu->activeAction())) : -1;
        for (int i = start; i < seen.indexOf(item); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(view.sidebarList(), Qt::Key_Menu);
    settle();
    // The offscreen platform does not give the window back its activation when a popup closes,
    // as a window manager does.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Listar bases"), QStringLiteral("Editar"), QStringLiteral("Eliminar")}));
}

} // namespace

TEST(DBKeyboard, TheProfileMenuEditsAndRemovesFromTheKeyboard)
{
    TempHome home;
    DBStore store;
    const DBInstance a = profile("a");
    const DBInstance b = profile("b");
    store.addInstance(a);
    store.addInstance(b);
    DBView view(&store);
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.sidebarList()->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(currentRow(view)->instance.id, b.id) << "the cursor starts on the selected profile";
    press(Qt::Key_Up);
    ASSERT_EQ(currentRow(view)->instance.id, a.id);
    EXPECT_EQ(store.selectedInstanceId(), b.id) << "moving the cursor selects nothing";

    // "Editar" opens the form with the keyboard in it; "Cancelar" brings it back to the profile.
    pickFromMenu(view, QStringLiteral("Editar"));
    ASSERT_TRUE(view.openForm());
    EXPECT_EQ(view.openForm()->initial()->id, a.id);
    EXPECT_TRUE(view.openForm()->isAncestorOf(focused()));
    for (int i = 0; i < 12 && focused() != view.openForm()->cancelButton(); ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focused(), view.openForm()->cancelButton());
    press(Qt::Key_Space);
    EXPECT_FALSE(view.openForm());
    ASSERT_EQ(focused(), view.sidebarList());
    EXPECT_EQ(currentRow(view)->instance.id, a.id);

    pickFromMenu(view, QStringLiteral("Eliminar"));
    ASSERT_EQ(store.instances().size(), 1);
    EXPECT_EQ(store.instances().first().id, b.id);
    // The keyboard stays in the list, on the profile that took the removed one's place.
    EXPECT_EQ(focused(), view.sidebarList());
    ASSERT_TRUE(currentRow(view));
    EXPECT_EQ(currentRow(view)->instance.id, b.id);
}

TEST(DBKeyboard, RemovingAProfileLeavesTheCursorOnARowItCanStandOn)
{
    TempHome home;
    DBStore store;
    const DBInstance a = profile("a");
    const DBInstance b = profile("b");
    store.addInstance(a);
    store.addInstance(b);
    // Above the removed profile stands a listing error: the cursor stops there, the nearest row above.
    store.setExpanded(a.id, true);
    store.setDbListError(a.id, QStringLiteral("sin conexión"));
    DBView view(&store);
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.sidebarList()->setFocus(Qt::TabFocusReason);
    settle();
    press(Qt::Key_End);
    ASSERT_EQ(currentRow(view)->instance.id, b.id);
    ASSERT_EQ(view.sidebarList()->rowAt(1)->kind, DBSidebarRow::Kind::ListError);

    // As the menu's "Eliminar" does once the menu has given the keyboard back to the list.
    store.removeInstance(b.id);
    settle();
    EXPECT_EQ(focused(), view.sidebarList());
    ASSERT_TRUE(currentRow(view));
    EXPECT_EQ(currentRow(view)->kind, DBSidebarRow::Kind::ListError);
    EXPECT_EQ(currentRow(view)->instance.id, a.id);

    // The last one gone, the cursor stands on the line that says the list is empty.
    store.removeInstance(a.id);
    settle();
    EXPECT_EQ(focused(), view.sidebarList());
    ASSERT_TRUE(currentRow(view));
    EXPECT_EQ(currentRow(view)->kind, DBSidebarRow::Kind::Empty);
}

// A form opened from the list takes the keyboard in its first field, which is scrolled into
// sight: also where the list stood scrolled down past a creation form that the edit replaces.
TEST(DBKeyboard, AFormOpenedFromAScrolledListShowsTheFieldTheKeyboardIsIn)
{
    TempHome home;
    DBStore store;
    const DBInstance a = profile("a");
    store.addInstance(a);
    DBView view(&store);
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.addButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(view.creatingInstance());
    for (int i = 0; i < 20 && focused() != view.sidebarList(); ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focused(), view.sidebarList());
    ASSERT_GT(view.sidebarList()->verticalScrollBar()->value(), 0) << "the list is scrolled down to the profile";

    view.beginEditingInstance(a);
    settle();
    ASSERT_TRUE(view.openForm());
    EXPECT_EQ(view.openForm()->initial()->id, a.id);
    ASSERT_TRUE(view.openForm()->isAncestorOf(focused()));
    EXPECT_TRUE(shownInList(view, focused())) << "the field the keyboard is in is in sight";
}
