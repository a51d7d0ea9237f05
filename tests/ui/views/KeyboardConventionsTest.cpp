#include "ui/Accessibility.h"

#include "AccessibleEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include <gtest/gtest.h>

namespace {

// A row that acts on Return and on its context menu, as list rows and tab items do.
class ActingRow : public QWidget {
public:
    using QWidget::QWidget;
    int returns = 0;
    int menuKeys = 0;
    QList<int> keys;
    QList<QContextMenuEvent::Reason> menus;
    bool answersContextMenu = true;
    QPointer<QMenu> shown;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keys << event->key();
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

// Return presses a focused button as Space does, in a window and in a dialog whose buttons are
// not its default (a dialog's settings, a tool button); a held key presses once.
TEST_F(KeyboardConventions, ReturnPressesAFocusedButton)
{
    QWidget window;
    QDialog dialog;
    for (QWidget *w : {&window, static_cast<QWidget *>(&dialog)}) {
        auto *layout = new QVBoxLayout(w);
        auto *push = new QPushButton(QStringLiteral("Agregar"), w);
        push->setAutoDefault(false);
        auto *tool = new QToolButton(w);
        tool->setText(QStringLiteral("+"));
        layout->addWidget(push);
        layout->addWidget(tool);
        int pushes = 0;
        int tools = 0;
        QObject::connect(push, &QPushButton::clicked, [&pushes] { ++pushes; });
        QObject::connect(tool, &QToolButton::clicked, [&tools] { ++tools; });
        show(*w);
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
        EXPECT_EQ(pushes, 4) << w->metaObject()->className();
        EXPECT_EQ(tools, 4) << w->metaObject()->className();
        EXPECT_TRUE(w->isVisible()) << "Return on a button is not the dialog's answer";
    }
}

// An open form is a boundary for keys: Return and Space on any of its controls (choices, check
// boxes, buttons, fields) never reach the row around it, which would act on its current item.
TEST_F(KeyboardConventions, AnOpenFormStopsTheKeysItsControlsDoNotUse)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *row = new ActingRow(&window);
    layout->addWidget(row);
    auto *form = new QWidget(row);
    auto *formLayout = new QVBoxLayout(form);
    auto *radio = new QRadioButton(QStringLiteral("PostgreSQL"), form);
    auto *other = new QRadioButton(QStringLiteral("SQL Server"), form);
    auto *check = new QCheckBox(QStringLiteral("SSL"), form);
    auto *field = new QLineEdit(form);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), form);
    for (QWidget *w : std::initializer_list<QWidget *>{radio, other, check, field, cancel})
        formLayout->addWidget(w);
    show(window);
    Accessibility::openForm(form, radio, nullptr);
    for (QWidget *control : std::initializer_list<QWidget *>{radio, other, check, field, cancel}) {
        control->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Down, Qt::Key_Menu}) {
            row->keys.clear();
            QTest::keyClick(control, key);
            EXPECT_TRUE(row->keys.isEmpty()) << control->metaObject()->className() << " key " << key;
        }
    }
    // The same controls outside a form pass what they do not use on, as Qt's widgets do.
    form->setProperty("corvenmoorForm", false);
    radio->setFocus();
    row->keys.clear();
    QTest::keyClick(radio, Qt::Key_Return);
    EXPECT_EQ(row->keys, QList<int>{Qt::Key_Return});
}

// The focused control disabled, hidden or removed: the focus goes to the nearest control that
// remains in its area (the next, else the one before, else the area itself), never round the
// window to a control of another area, never to a hidden one, and nowhere on the way.
TEST_F(KeyboardConventions, TheFocusStaysInItsAreaWhenTheFocusedControlGoes)
{
    enum class Loss { Disabled, Hidden, HiddenParent, Deleted, DeletedLater };
    const struct {
        Loss loss;
        int focused;  // which of the row's buttons has the focus (0..2)
        int expected; // the button that takes it, -1: the row itself
    } cases[] = {
        {Loss::Disabled, 1, 2},     {Loss::Disabled, 2, 1},     {Loss::Hidden, 1, 2},
        {Loss::Hidden, 2, 1},       {Loss::HiddenParent, 1, -1}, {Loss::Deleted, 0, 1},
        {Loss::Deleted, 2, 1},      {Loss::DeletedLater, 1, 2},
    };
    for (const auto &c : cases) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Below the area in the window's chain and first in it: where Qt's own chain would go.
        auto *gear = new QPushButton(QStringLiteral("Ajustes"), &window);
        layout->addWidget(gear);
        QWidget *area = Accessibility::focusArea(&window);
        layout->addWidget(area);
        auto *areaLayout = new QVBoxLayout(area);
        auto *row = new QWidget(area);
        row->setFocusPolicy(Qt::TabFocus);
        row->setAccessibleName(QStringLiteral("fila"));
        Accessibility::setFocusArea(row);
        areaLayout->addWidget(row);
        auto *rowLayout = new QHBoxLayout(row);
        auto *inner = new QWidget(row); // the buttons' own box, hidden whole in one case
        rowLayout->addWidget(inner);
        auto *innerLayout = new QHBoxLayout(inner);
        QList<QPushButton *> buttons;
        for (const char *name : {"Pull", "Push", "Commit"}) {
            buttons << new QPushButton(QString::fromLatin1(name), inner);
            innerLayout->addWidget(buttons.last());
        }
        auto *after = new QPushButton(QStringLiteral("Otra área"), &window);
        layout->addWidget(after);
        show(window);
        QPushButton *focused = buttons.at(c.focused);
        focused->setFocus(Qt::TabFocusReason);
        QWidget *expected = c.expected < 0 ? row : buttons.at(c.expected);
        QList<QWidget *> seen;
        const auto spy = QObject::connect(qApp, &QApplication::focusChanged, [&seen](QWidget *, QWidget *now) { seen << now; });
        switch (c.loss) {
        case Loss::Disabled:
            focused->setEnabled(false);
            break;
        case Loss::Hidden:
            focused->hide();
            break;
        case Loss::HiddenParent:
            inner->hide();
            break;
        case Loss::Deleted:
            delete focused;
            break;
        case Loss::DeletedLater:
            focused->deleteLater();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            break;
        }
        QObject::disconnect(spy);
        const QString label = QStringLiteral("case %1/%2").arg(int(c.loss)).arg(c.focused);
        EXPECT_EQ(QApplication::focusWidget(), expected) << label.toStdString();
        EXPECT_EQ(seen, QList<QWidget *>{expected}) << label.toStdString();
    }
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

namespace {
// A tab that opens its own menu from the keyboard with its first item current (both keys).
class MenuTab : public QWidget {
public:
    using QWidget::QWidget;
    QPointer<QMenu> shown;
    QList<QAction *> madeCurrent; // every time an item became the current one

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (Accessibility::opensContextMenu(event))
            popup();
        else
            QWidget::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *) override { popup(); }

private:
    void popup()
    {
        shown = new QMenu(this);
        shown->addAction(QStringLiteral("Renombrar"));
        shown->addAction(QStringLiteral("Eliminar"));
        QObject::connect(shown, &QMenu::hovered, shown, [this](QAction *a) { madeCurrent << a; });
        Accessibility::popupWithFirstItem(shown, mapToGlobal(QPoint(0, height())));
    }
};
} // namespace

// A control that puts its keyboard menu's first item current itself: the item becomes current
// once (each time is a focus event a screen reader speaks), by either key.
TEST_F(KeyboardConventions, AKeyboardMenuMakesItsFirstItemCurrentOnce)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *tab = new MenuTab(&window);
    tab->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(tab);
    show(window);
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
        SCOPED_TRACE(key);
        tab->setFocus();
        tab->madeCurrent.clear();
        QTest::keyClick(tab, key, modifiers);
        QCoreApplication::processEvents();
        ASSERT_TRUE(tab->shown);
        ASSERT_EQ(tab->madeCurrent.size(), 1);
        EXPECT_EQ(tab->madeCurrent.first()->text(), QStringLiteral("Renombrar"));
        EXPECT_EQ(tab->shown->activeAction(), tab->madeCurrent.first());
        tab->shown->close();
        QCoreApplication::processEvents();
    }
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
