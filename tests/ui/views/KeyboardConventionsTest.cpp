#include "ui/Accessibility.h"

#include "AccessibleEvents.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A row that acts on Return and on its context menu, as list rows and tab items do.
class ActingRow : public QWidget {
public:
    using QWidget::QWidget;
    int returns = 0;
    int menuKeys = 0;
    QList<QContextMenuEvent::Reason> menus;
    bool answersContextMenu = true;
    QPointer<QMenu> shown;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return) {
            ++returns;
            return;
        }
        if (event->key() == Qt::Key_Menu) {
            ++menuKeys;
            popup();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!answersContextMenu) {
            event->ignore();
            return;
        }
        menus << event->reason();
        popup();
    }

private:
    void popup()
    {
        shown = new QMenu(this);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->addSection(QStringLiteral("sección"));
        QAction *off = shown->addAction(QStringLiteral("Apagado"));
        off->setEnabled(false);
        shown->addAction(QStringLiteral("Renombrar"));
        shown->addAction(QStringLiteral("Eliminar"));
        shown->popup(mapToGlobal(QPoint(0, height())));
    }
};

class KeyboardConventions : public ::testing::Test {
protected:
    void SetUp() override { Accessibility::installKeyboardConventions(); }

    void show(QWidget &window)
    {
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

// Return in a field ends its edit there: the row around it does not act, but a dialog around it
// still gets its default button's key.
TEST_F(KeyboardConventions, ReturnInAFieldGoesNoFurtherThanItsWindow)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *row = new ActingRow(&window);
    layout->addWidget(row);
    auto *field = new QLineEdit(row);
    int finished = 0;
    QObject::connect(field, &QLineEdit::returnPressed, [&finished] { ++finished; });
    show(window);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(row->returns, 0);
    // Keys that are not a plain Return still reach the row.
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(row->returns, 1);

    QDialog dialog;
    auto *dialogLayout = new QVBoxLayout(&dialog);
    auto *dialogField = new QLineEdit(&dialog);
    dialogLayout->addWidget(dialogField);
    auto *ok = new QPushButton(QStringLiteral("Aceptar"), &dialog);
    ok->setDefault(true);
    dialogLayout->addWidget(ok);
    int accepted = 0;
    QObject::connect(ok, &QPushButton::clicked, [&accepted] { ++accepted; });
    show(dialog);
    dialogField->setFocus();
    QTest::keyClick(dialogField, Qt::Key_Return);
    EXPECT_EQ(accepted, 1);
}

// Return presses a focused button as Space does, outside dialogs; a held key presses once.
TEST_F(KeyboardConventions, ReturnPressesAFocusedButton)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *push = new QPushButton(QStringLiteral("Agregar"), &window);
    auto *tool = new QToolButton(&window);
    tool->setText(QStringLiteral("+"));
    layout->addWidget(push);
    layout->addWidget(tool);
    int pushes = 0;
    int tools = 0;
    QObject::connect(push, &QPushButton::clicked, [&pushes] { ++pushes; });
    QObject::connect(tool, &QToolButton::clicked, [&tools] { ++tools; });
    show(window);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(push), static_cast<QAbstractButton *>(tool)}) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyPress(button, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(button, &held);
        QTest::keyRelease(button, Qt::Key_Return, Qt::NoModifier);
        QTest::keyClick(button, Qt::Key_Space);
    }
    EXPECT_EQ(pushes, 4);
    EXPECT_EQ(tools, 4);
}

// Shift+F10 is the Menu key: a context menu of the keyboard, or the Menu key itself for a control
// that answers only that; either way the menu comes up with its first item current.
TEST_F(KeyboardConventions, ShiftF10OpensTheContextMenuWithItsFirstItemCurrent)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *row = new ActingRow(&window);
    row->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(row);
    show(window);
    row->setFocus();

    QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(row->menus, QList<QContextMenuEvent::Reason>{QContextMenuEvent::Keyboard});
    ASSERT_TRUE(row->shown);
    ASSERT_TRUE(row->shown->activeAction());
    EXPECT_EQ(row->shown->activeAction()->text(), QStringLiteral("Renombrar"));
    row->shown->close();

    row->answersContextMenu = false;
    QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(row->menuKeys, 1);
    ASSERT_TRUE(row->shown);
    ASSERT_TRUE(row->shown->activeAction());
    EXPECT_EQ(row->shown->activeAction()->text(), QStringLiteral("Renombrar"));
    row->shown->close();

    // A menu opened with the pointer has no item current.
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(1, 1), row->mapToGlobal(QPoint(1, 1)));
    row->answersContextMenu = true;
    QApplication::sendEvent(row, &mouse);
    QCoreApplication::processEvents();
    ASSERT_TRUE(row->shown);
    EXPECT_EQ(row->shown->activeAction(), nullptr);
    row->shown->close();
}

// A form takes the focus and gives it back to its opener when it closes, hidden or deleted.
TEST_F(KeyboardConventions, AFormGivesTheFocusBackToItsOpener)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *opener = new QPushButton(QStringLiteral("Nueva"), &window);
    auto *other = new QPushButton(QStringLiteral("Otra"), &window);
    layout->addWidget(opener);
    layout->addWidget(other);
    show(window);
    for (bool deleted : {false, true}) {
        opener->setFocus();
        auto *form = new QWidget(&window);
        auto *formLayout = new QVBoxLayout(form);
        auto *field = new QLineEdit(form);
        formLayout->addWidget(field);
        layout->insertWidget(1, form);
        form->show();
        Accessibility::openForm(form, field, opener);
        EXPECT_EQ(QApplication::focusWidget(), field);
        if (deleted)
            delete form;
        else
            form->hide();
        EXPECT_EQ(QApplication::focusWidget(), opener) << (deleted ? "deleted" : "hidden");
        if (!deleted)
            delete form;
    }
    // A form the user has left keeps its hands off the focus.
    auto *form = new QWidget(&window);
    auto *field = new QLineEdit(form);
    layout->insertWidget(1, form);
    form->show();
    Accessibility::openForm(form, field, opener);
    other->setFocus();
    form->hide();
    EXPECT_EQ(QApplication::focusWidget(), other);
}

// Announcements, and state changes in the form the AT-SPI bridge forwards.
TEST_F(KeyboardConventions, AnnouncementsAndStateChangesAreSent)
{
    AccessibleEvents events;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *tab = new QWidget(&window);
    layout->addWidget(tab);
    Accessibility::setRole(tab, QAccessible::PageTab);
    Accessibility::setSelected(tab, false);
    Accessibility::setExpanded(tab, false);
    show(window);
    events.clear();

    Accessibility::announce(tab, QStringLiteral("· 3ms · 2 filas"));
    Accessibility::announce(tab, QStringLiteral("· 3ms · 2 filas"));
    const QList<AccessibleEvents::Event> shown = events.of(QAccessible::ObjectShow);
    ASSERT_EQ(shown.size(), 2);
    for (const auto &e : shown) {
        EXPECT_EQ(e.role, QAccessible::Notification);
        EXPECT_EQ(e.name, QStringLiteral("· 3ms · 2 filas"));
    }
    EXPECT_EQ(Accessibility::announcer(tab)->focusPolicy(), Qt::NoFocus);

    events.clear();
    Accessibility::setSelected(tab, true);
    Accessibility::setExpanded(tab, true);
    Accessibility::setExpanded(tab, true); // no change, no event
    ASSERT_EQ(events.of(QAccessible::SelectionAdd).size(), 1);
    EXPECT_TRUE(events.of(QAccessible::SelectionAdd).first().state.selected);
    int expanded = 0;
    for (const auto &e : events.of(QAccessible::StateChanged)) {
        if (e.changed.expanded) {
            ++expanded;
            EXPECT_TRUE(e.state.expanded);
        }
    }
    EXPECT_EQ(expanded, 1);
}
