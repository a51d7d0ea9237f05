#include "ui/Accessibility.h"

#include "ui/BaseStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

const char *const roleProperty = "corvenmoorAccessibleRole";
const char *const selectedProperty = "corvenmoorAccessibleSelected";
const char *const expandedProperty = "corvenmoorAccessibleExpanded";
const char *const editableProperty = "corvenmoorAccessibleEditable";
const char *const pressName = "corvenmoorAccessiblePress";

// Holds a widget's press action as its child, so it goes with the widget.
class PressHandler : public QObject {
public:
    PressHandler(std::function<void()> press, QObject *parent) : QObject(parent), m_press(std::move(press))
    {
        setObjectName(QString::fromLatin1(pressName));
    }
    void press() const
    {
        if (m_press)
            m_press();
    }

private:
    std::function<void()> m_press;
};

const PressHandler *pressHandler(const QObject *object)
{
    for (QObject *child : object->children()) {
        if (child->objectName() == QLatin1String(pressName))
            return static_cast<const PressHandler *>(child);
    }
    return nullptr;
}

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A property, not a call into the widget: a screen reader may ask while it is being destroyed.
        const QVariant selected = widget()->property(selectedProperty);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        if (widget()->property(editableProperty).toBool())
            s.editable = true;
        const QVariant expanded = widget()->property(expandedProperty);
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressHandler(widget()) && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction()) {
            if (const PressHandler *handler = pressHandler(widget()); handler && widget()->isEnabled())
                handler->press();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleAccessible(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

// Whether anyone takes accessibility events: a bridge with a client, or an observer.
Accessibility::EventObserver &observer()
{
    static Accessibility::EventObserver o;
    return o;
}

bool listening()
{
    return QAccessible::isActive() || observer();
}

void send(QAccessibleEvent *event)
{
    if (observer())
        observer()(event);
    QAccessible::updateAccessibility(event);
}

// Whether the state was set before and now differs: the change to send.
bool storeState(QWidget *widget, const char *property, bool value)
{
    const QVariant before = widget->property(property);
    widget->setProperty(property, value);
    return before.isValid() && before.toBool() != value && listening();
}

const char *const announcerName = "corvenmoorAnnouncer";

// The one connection Qt's AT-SPI bridge talks on (it names it so): a signal sent on it comes
// from the same application as every other event of ours.
QDBusConnection accessibilityBus()
{
    return QDBusConnection(QStringLiteral("a11y"));
}

void sendAtSpiState(QAccessibleInterface *object, const QString &state, bool on)
{
    QDBusConnection bus = accessibilityBus();
    if (!bus.isConnected())
        return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(object));
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    signal << state << int(on) << 0 << QVariant::fromValue(QDBusVariant(QVariant(0))) << QVariantMap();
    bus.send(signal);
}

// A field whose edit Return ends: a line edit, or the spin box or combo box it belongs to.
QWidget *fieldOf(QWidget *focus)
{
    QWidget *field = nullptr;
    for (QWidget *w = focus; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w)
            || (qobject_cast<QComboBox *>(w) && static_cast<QComboBox *>(w)->isEditable()))
            field = w;
        else if (field)
            break;
    }
    return field;
}

bool isPlainReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier);
}


const char *const formProperty = "corvenmoorForm";
const char *const openerProperty = "corvenmoorFormOpener";
const char *const areaProperty = "corvenmoorFocusArea";
const char *const parkedProperty = "corvenmoorFocusParked";

// A form: what opened with openForm() or gives the focus back when it closes, or what tells
// assistive technology it is one.
bool isForm(QWidget *widget)
{
    if (widget->property(formProperty).toBool())
        return true;
    const QVariant role = widget->property(roleProperty);
    if (role.isValid())
        return role.toInt() == QAccessible::Form;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface && iface->role() == QAccessible::Form;
}

// The innermost form around `focus` in its window.
QWidget *formAround(QWidget *focus)
{
    for (QWidget *w = focus; w && !w->isWindow(); w = w->parentWidget()) {
        if (isForm(w))
            return w;
    }
    return nullptr;
}

// A widget on its way out once its destructor has taken it out of its window's focus chain (a
// live widget that is not a window always stands in one with its window); before that, the
// deletion is told by the focused control's type (see KeyboardConventions::focusChanged).
bool dying(const QWidget *widget)
{
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->nextInFocusChain() == w)
            return true;
    }
    return false;
}

bool takesFocus(QWidget *widget, QWidget *window)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(window)
        && !dying(widget);
}

// Where the keyboard goes when `lost` can no longer hold it (disabled, hidden, removed): the form's
// opener when `lost` is a form's or lies in one; else the nearest control that remains around it,
// looked for in its parent, then in the parent's parent, and so on up to the first declared area:
// after it in Tab's order, else before it; else the area itself when it takes the focus. Never a
// control inside `lost`, and never one outside its area.
QWidget *successorOf(QWidget *lost, QWidget *focus, QWidget *before = nullptr)
{
    QWidget *window = lost->window();
    const auto usable = [&](QWidget *c) {
        return c != lost && !lost->isAncestorOf(c) && c->window() == window && takesFocus(c, window);
    };
    for (QWidget *w = focus; w && w != window; w = w->parentWidget()) {
        const auto opener = w->property(openerProperty).value<QPointer<QWidget>>();
        if (isForm(w) && opener && usable(opener))
            return opener;
        if (w == lost)
            break;
    }
    // Tab's order, from the window round to it again.
    QList<QWidget *> chain;
    for (QWidget *c = window->nextInFocusChain(); c && c != window && chain.size() < 100000; c = c->nextInFocusChain())
        chain << c;
    // A control on its way out may have left the chain already: it stood after `before`.
    qsizetype at = chain.indexOf(lost);
    if (at < 0 && before)
        at = chain.indexOf(before);
    for (QWidget *a = lost->parentWidget(); a; a = a->parentWidget()) {
        if (at < 0)
            at = chain.indexOf(a);
        QWidget *after = nullptr;
        QWidget *earlier = nullptr;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            QWidget *c = chain.at(i);
            if (!a->isAncestorOf(c) || !usable(c))
                continue;
            if (i > at) {
                after = c;
                break;
            }
            earlier = c;
        }
        if (after || earlier)
            return after ? after : earlier;
        if (a->isWindow())
            return nullptr;
        if (a->property(areaProperty).toBool())
            return usable(a) ? a : nullptr;
    }
    return nullptr;
}

// Moves the focus off `lost` (or out of it) before Qt would send it round its window's chain.
bool keepFocusNear(QWidget *lost, QWidget *before = nullptr)
{
    // Moving the focus tells the control it leaves, which may be the one on its way out.
    static bool moving = false;
    if (moving)
        return false;
    const QScopedValueRollback<bool> guard(moving, true);
    for (QWidget *w = lost; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->property(parkedProperty).toBool())
            return true; // its view hands the focus on itself once it can
    }
    QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus != lost && !lost->isAncestorOf(focus)) || !lost->window()->isVisible())
        return false;
    QWidget *next = successorOf(lost, focus, before);
    if (!next)
        return false;
    next->setFocus(Qt::OtherFocusReason);
    return true;
}

// A container whose focused control, disabled, passes the focus to the nearest control that
// remains in it: Qt gives no notice before it moves the focus of a disabled control, and asks
// the control's parents which comes next; this is one of them.
class FocusAreaWidget : public QWidget {
public:
    explicit FocusAreaWidget(QWidget *parent) : QWidget(parent) { setProperty(areaProperty, true); }

protected:
    bool focusNextPrevChild(bool next) override
    {
        QWidget *focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus) && (!focus->isEnabled() || !focus->isVisibleTo(window()))
            && keepFocusNear(focus))
            return true;
        return QWidget::focusNextPrevChild(next);
    }
};

void focusFirstItem(QMenu *menu)
{
    // A menu a control opened with popupWithFirstItem from the keyboard comes here twice (as it
    // shows, then from that call): each new current item is one more focus event to hear.
    if (menu->activeAction())
        return;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
            continue;
        menu->setActiveAction(action);
        return;
    }
}

class KeyboardConventions : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPress(widget, static_cast<QKeyEvent *>(event));
        case QEvent::KeyRelease:
            m_fieldReturn = nullptr;
            return false;
        case QEvent::ContextMenu:
            if (static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard)
                menuFromKeyboard();
            return false;
        case QEvent::Hide:
        case QEvent::DeferredDelete:
            // Sent before Qt sends the focus of a hidden widget round the window's chain (which
            // wraps to whatever stands first), and before a widget deleted later goes. A hide the
            // system sends (its window minimised) hides no control: they all come back with it,
            // the keyboard where it was.
            if (!widget->isWindow() && !event->spontaneous())
                keepFocusNear(widget);
            return false;
        case QEvent::FocusAboutToChange:
            // A focused widget deleted at once clears the focus as it goes; by then its own
            // destructors have run, and it is a plain widget to the type system.
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::OtherFocusReason && widget == m_focus
                && widget->metaObject() != m_focusType && !widget->isWindow())
                keepFocusNear(widget, m_focusBefore);
            return false;
        case QEvent::Show:
            if (m_menuFromKeyboard) {
                if (auto *menu = qobject_cast<QMenu *>(widget)) {
                    m_menuFromKeyboard = false;
                    focusFirstItem(menu);
                }
            }
            return false;
        default:
            return false;
        }
    }

private:
    bool keyPress(QWidget *receiver, QKeyEvent *key)
    {
        // A field ends its edit on Return and passes the key on unused: it may reach the field's
        // window (a dialog's default button, a form's own default action) but nothing between,
        // where a list or a row would press its current item. Told by the event itself, as the
        // field may be gone by now (a rename field closes on its Return).
        if (key == m_fieldReturn && key->timestamp() == m_fieldReturnTime && receiver != m_returnField) {
            if (receiver->isWindow())
                return false;
            key->accept();
            return true;
        }
        QWidget *focus = QApplication::focusWidget();
        // The first delivery goes to the focus (or a popup); the ones after it are the key passed on
        // to the parents, unused.
        const bool first = receiver == focus || !focus || QApplication::activePopupWidget() == receiver->window();
        // An open form is a boundary: a key none of its controls (nor the form) used reaches
        // nothing behind it, where a list would act on its current row.
        if (!first && focus && receiver->isAncestorOf(focus)) {
            if (QWidget *form = formAround(focus); form && receiver != form && receiver->isAncestorOf(form)) {
                key->accept();
                return true;
            }
        }
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Menu && first)
            menuFromKeyboard();
        if (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier && first
            && !qobject_cast<QMenu *>(receiver->window())) {
            if (!key->isAutoRepeat())
                openContextMenu(focus ? focus : receiver);
            key->accept();
            return true;
        }
        if (!isPlainReturn(key) || !first)
            return false;
        // A focused button takes Return as it takes Space, in a dialog too: there the focused
        // button is the dialog's answer, as Qt's own push buttons make it (and a dialog's default
        // still answers Return in its fields).
        auto *button = qobject_cast<QAbstractButton *>(receiver);
        if (button && !qobject_cast<QCheckBox *>(button) && !qobject_cast<QRadioButton *>(button) && button->isEnabled()) {
            if (!key->isAutoRepeat())
                button->click();
            key->accept();
            return true;
        }
        if (QWidget *field = fieldOf(receiver)) {
            m_fieldReturn = key;
            m_fieldReturnTime = key->timestamp();
            m_returnField = field;
            QTimer::singleShot(0, this, [this] { m_fieldReturn = nullptr; });
        }
        return false;
    }

    void menuFromKeyboard()
    {
        m_menuFromKeyboard = true;
        // Only a menu that comes up while this key is handled; popup() and exec() both show it
        // before they return.
        QTimer::singleShot(0, this, [this] { m_menuFromKeyboard = false; });
    }

    // What the Menu key does (the windowing system sends the focus a context-menu event of the
    // keyboard), at the focused item of a view rather than the widget's corner; a control that
    // answers only the Menu key itself gets that key.
    void openContextMenu(QWidget *target)
    {
        menuFromKeyboard();
        QPoint pos = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        if (auto *view = qobject_cast<QAbstractItemView *>(target); view && view->currentIndex().isValid())
            pos = view->viewport()->mapTo(view, view->visualRect(view->currentIndex()).center());
        if (!target->rect().contains(pos))
            pos = QPoint(0, 0);
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos), Qt::NoModifier);
        QApplication::sendEvent(target, &menu);
        if (menu.isAccepted())
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

public:
    // Follows the focus: its type, and the deletion of what holds it (a row deleted at once with
    // the focused control inside goes before the control clears the focus).
    void focusChanged(QWidget *now)
    {
        for (const QMetaObject::Connection &c : std::as_const(m_holders))
            disconnect(c);
        m_holders.clear();
        m_focus = now;
        m_focusType = now ? now->metaObject() : nullptr;
        m_focusBefore = now ? now->previousInFocusChain() : nullptr;
        for (QWidget *w = now ? now->parentWidget() : nullptr; w && !w->isWindow(); w = w->parentWidget())
            m_holders << connect(w, &QObject::destroyed, this, [w] { keepFocusNear(w); });
    }

private:
    QWidget *m_focus = nullptr;
    const QMetaObject *m_focusType = nullptr;
    QPointer<QWidget> m_focusBefore;
    QList<QMetaObject::Connection> m_holders;
    bool m_menuFromKeyboard = false;
    // The Return a field is handling, while it is passed on.
    const QKeyEvent *m_fieldReturn = nullptr;
    quint64 m_fieldReturnTime = 0;
    QPointer<QWidget> m_returnField;
};

// Hands the focus on from a control before a menu item removes it, while the menu is still open:
// the menu gives the focus back to that control as it closes, before the item's action runs.
class FocusBeforeRemoval : public QObject {
public:
    FocusBeforeRemoval(QMenu *menu, QAction *action, QWidget *from) : QObject(menu), m_action(action), m_from(from)
    {
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = static_cast<QMenu *>(watched);
        bool chosen = false;
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            chosen = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)
                && menu->activeAction() == m_action;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            chosen = menu->actionAt(static_cast<QMouseEvent *>(event)->position().toPoint()) == m_action;
        }
        // While the menu is open the window still holds the control as its focus.
        if (chosen && m_action && m_action->isEnabled() && m_from && m_from->window()->focusWidget() == m_from)
            if (QWidget *next = successorOf(m_from, m_from))
                next->setFocus(Qt::OtherFocusReason);
        return false;
    }

private:
    QPointer<QAction> m_action;
    QPointer<QWidget> m_from;
};

class ScrollBarNamer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto *bar = qobject_cast<QScrollBar *>(watched); bar && bar->accessibleName().isEmpty())
                bar->setAccessibleName(bar->orientation() == Qt::Vertical ? QStringLiteral("Desplazamiento vertical")
                                                                          : QStringLiteral("Desplazamiento horizontal"));
        }
        return false;
    }
};

} // namespace

namespace Accessibility {

void setEventObserver(EventObserver o)
{
    observer() = std::move(o);
}

void setRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
}

void setSelected(QWidget *widget, bool selected)
{
    if (storeState(widget, selectedProperty, selected))
        selectedChanged(QAccessible::queryAccessibleInterface(widget));
}

void setExpanded(QWidget *widget, bool expanded)
{
    if (storeState(widget, expandedProperty, expanded))
        expandedChanged(QAccessible::queryAccessibleInterface(widget), expanded);
}

void setEditable(QWidget *widget, bool editable)
{
    if (!storeState(widget, editableProperty, editable))
        return;
    QAccessible::State changed;
    changed.editable = true;
    QAccessibleStateChangeEvent state(widget, changed);
    send(&state);
    sendAtSpiState(QAccessible::queryAccessibleInterface(widget), QStringLiteral("editable"), editable);
}

void selectedChanged(QAccessibleInterface *object)
{
    if (!object || !listening())
        return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent state(object, changed);
    send(&state);
    // What the AT-SPI bridge turns into the "selected" change, with the state the object reports.
    QAccessibleEvent selection(object, object->state().selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    send(&selection);
}

void expandedChanged(QAccessibleInterface *object, bool expanded)
{
    if (!object || !listening())
        return;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent state(object, changed);
    send(&state);
    sendAtSpiState(object, QStringLiteral("expanded"), expanded);
}

QWidget *findAnnouncer(QWidget *window)
{
    for (QObject *child : window->children()) {
        if (child->isWidgetType() && child->objectName() == QLatin1String(announcerName))
            return static_cast<QWidget *>(child);
    }
    return nullptr;
}

QWidget *announcer(QWidget *context)
{
    QWidget *window = context ? context->window() : nullptr;
    return window ? findAnnouncer(window) : nullptr;
}

void announce(QWidget *context, const QString &text)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window || text.isEmpty())
        return;
    // A new object for each announcement, named before it shows: a screen reader speaks a
    // notification as it comes on screen (Qt 6.4 has no announcement event, and its bridge drops
    // alerts), and reads the name of an object it has not met before afresh rather than from
    // what it kept of the last one.
    delete findAnnouncer(window);
    auto *object = new QWidget(window);
    object->setObjectName(QString::fromLatin1(announcerName));
    setRole(object, QAccessible::Notification);
    object->setAccessibleName(text);
    object->setFocusPolicy(Qt::NoFocus);
    object->setAttribute(Qt::WA_TransparentForMouseEvents);
    object->setFixedSize(1, 1);
    object->move(0, 0);
    object->lower();
    object->show(); // Qt tells the bridge it is showing
    if (observer()) {
        QAccessibleEvent shown(object, QAccessible::ObjectShow);
        observer()(&shown);
    }
}

void openForm(QWidget *form, QWidget *first, QWidget *opener)
{
    form->setProperty(formProperty, true);
    if (opener)
        returnFocusOnClose(form, opener);
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

void returnFocusOnClose(QWidget *form, QWidget *opener)
{
    // The application's keyboard conventions see the form close (hidden, deleted later or at
    // once) and hand the focus on before Qt would.
    form->setProperty(formProperty, true);
    form->setProperty(openerProperty, QVariant::fromValue(QPointer<QWidget>(opener)));
}

QWidget *focusArea(QWidget *parent)
{
    return new FocusAreaWidget(parent);
}

void setFocusArea(QWidget *area)
{
    area->setProperty(areaProperty, true);
}

void focusOnBeforeRemoval(QMenu *menu, QAction *action, QWidget *from)
{
    new FocusBeforeRemoval(menu, action, from);
}

void holdFocusWhileHidden(QWidget *widget, bool hold)
{
    widget->setProperty(parkedProperty, hold);
}

QWidget *focusSuccessor(QWidget *lost)
{
    return successorOf(lost, lost);
}

void setPanes(QWidget *root, const QList<QWidget *> &panes)
{
    QList<QPointer<QWidget>> guarded;
    for (QWidget *pane : panes)
        guarded << pane;
    // Where the keyboard was in each pane, so that coming back finds it there.
    auto *tracker = new QObject(root);
    QObject::connect(qApp, &QApplication::focusChanged, tracker, [guarded](QWidget *, QWidget *now) {
        for (const QPointer<QWidget> &pane : guarded) {
            if (pane && now && pane->isAncestorOf(now))
                pane->setProperty("corvenmoorPaneFocus", QVariant::fromValue(QPointer<QWidget>(now)));
        }
    });
    const auto move = [root, guarded](int step) {
        QList<QWidget *> shown;
        for (const QPointer<QWidget> &pane : guarded) {
            if (pane && pane->isVisible())
                shown << pane;
        }
        if (shown.isEmpty())
            return;
        QWidget *focus = QApplication::focusWidget();
        qsizetype at = -1;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (focus && (shown.at(i) == focus || shown.at(i)->isAncestorOf(focus)))
                at = i;
        }
        const qsizetype count = shown.size();
        // The next pane that has somewhere for the keyboard to be (a pane of text alone has not).
        for (qsizetype n = 1; n <= count; ++n) {
            const qsizetype from = at < 0 ? (step > 0 ? -1 : count) : at;
            QWidget *pane = shown.at(((from + step * n) % count + count) % count);
            QWidget *target = pane->property("corvenmoorPaneFocus").value<QPointer<QWidget>>();
            if (!target || !target->isVisible() || !target->isEnabled() || !pane->isAncestorOf(target)) {
                target = nullptr;
                for (QWidget *w = pane->nextInFocusChain(); w && w != pane; w = w->nextInFocusChain()) {
                    if (pane->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                        target = w;
                        break;
                    }
                    if (w == root)
                        break;
                }
            }
            if (target) {
                target->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return;
            }
        }
    };
    auto *next = new QShortcut(QKeySequence(Qt::Key_F6), root, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(next, &QShortcut::activated, root, [move] { move(1); });
    auto *previous =
        new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), root, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(previous, &QShortcut::activated, root, [move] { move(-1); });
}

void installKeyboardConventions()
{
    QCoreApplication *app = QCoreApplication::instance();
    const char *const installed = "corvenmoorKeyboardConventions";
    if (!app || app->property(installed).toBool())
        return;
    app->setProperty(installed, true);
    auto *conventions = new KeyboardConventions(app);
    app->installEventFilter(conventions);
    if (auto *widgets = qobject_cast<QApplication *>(app)) {
        QObject::connect(widgets, &QApplication::focusChanged, conventions,
                         [conventions](QWidget *, QWidget *now) { conventions->focusChanged(now); });
        conventions->focusChanged(QApplication::focusWidget());
    }
}

void setPressAction(QWidget *widget, std::function<void()> press)
{
    delete pressHandler(widget);
    new PressHandler(std::move(press), widget);
}

void setHelp(QWidget *widget, const QString &help)
{
    widget->setToolTip(help);
    widget->setAccessibleName(help);
}

void nameByLabel(QLabel *label, QWidget *field)
{
    label->setBuddy(field);
    QString name = label->text();
    name.remove(QLatin1Char('&'));
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    field->setAccessibleName(name);
}

bool showsFocus(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Lighter than the accent fill of an active tab, so the ring shows on it too.
    Q_UNUSED(widget);
    QPen pen(BaseStyle::focusRing(), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1), std::max<qreal>(0, radius - 1));
    painter.restore();
}

void nameScrollBars()
{
    QCoreApplication *app = QCoreApplication::instance();
    const char *const installed = "corvenmoorNamesScrollBars";
    if (!app || app->property(installed).toBool())
        return;
    app->setProperty(installed, true);
    app->installEventFilter(new ScrollBarNamer(app));
}

QWidget *rowNeighbour(const QWidget *from, int key, const std::function<bool(const QWidget *)> &along)
{
    QWidget *row = from->parentWidget();
    if (!row)
        return nullptr;
    QList<QWidget *> items;
    for (QWidget *w : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (along(w))
            items << w;
    }
    std::sort(items.begin(), items.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    const qsizetype at = items.indexOf(const_cast<QWidget *>(from));
    if (at < 0)
        return nullptr;
    switch (key) {
    case Qt::Key_Home:
        return items.first();
    case Qt::Key_End:
        return items.last();
    case Qt::Key_Left:
        return at > 0 ? items.at(at - 1) : nullptr;
    case Qt::Key_Right:
        return at + 1 < items.size() ? items.at(at + 1) : nullptr;
    default:
        return nullptr;
    }
}

bool opensContextMenu(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

void popupWithFirstItem(QMenu *menu, const QPoint &globalPos)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
    focusFirstItem(menu);
}

} // namespace Accessibility
