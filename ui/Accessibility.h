#pragma once

#include <QAccessible>
#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QAction;
class QMenu;
class QPainter;
class QPoint;
class QRectF;
class QWidget;

// Hand-drawn controls are plain widgets to Qt, so assistive technology would meet them as
// nameless containers. These give such a widget the role of what it is and a name; a widget's
// name is its accessible name.
namespace Accessibility {

// Call it before the widget is first shown.
void setRole(QWidget *widget, QAccessible::Role role);
// For one of several to choose from (a tab): whether it is the chosen one. A change is sent
// as a selected-state change.
void setSelected(QWidget *widget, bool selected);
// For what opens and closes (a repository row): whether it is open now. A change is sent as an
// expanded-state change.
void setExpanded(QWidget *widget, bool expanded);

// For what the user can rearrange now (a tab strip in reorder mode): its editable state. A change
// is sent as an editable-state change.
void setEditable(QWidget *widget, bool editable);

// Sees every event the helpers here send, whether or not a bridge takes them: the offscreen
// platform of the tests has none, and Qt drops events nobody listens to.
using EventObserver = std::function<void(QAccessibleEvent *)>;
void setEventObserver(EventObserver observer);

// State changes of an object that is not a widget of its own (an item of a list's interface):
// call after the state the interface reports has changed. Qt's AT-SPI bridge forwards a
// selection event as "selected" but drops every expanded change, so that one also goes to the
// bridge's own bus connection as the signal a screen reader listens for.
void selectedChanged(QAccessibleInterface *object);
void expandedChanged(QAccessibleInterface *object, bool expanded);

// Says `text` to assistive technology without moving the focus: a result or an error that
// appeared after an action. A notification object named `text` comes on screen in the window
// (replacing the last one), the event a screen reader speaks a notification on.
void announce(QWidget *context, const QString &text);
// The window's notification object of the last announcement, if any.
QWidget *announcer(QWidget *context);

// A form that opens inside a view takes the focus (on `first`) and, when it closes (hidden or
// deleted) while the focus is in it, hands the focus back to `opener`, if that is still shown.
// While it is open it is a boundary for keys: one that none of its controls uses goes no
// further (see installKeyboardConventions). A widget whose accessible role is a form is one too.
void openForm(QWidget *form, QWidget *first, QWidget *opener);
// Only the second half: the focus goes back to `opener` when `form` closes with the focus in it.
void returnFocusOnClose(QWidget *form, QWidget *opener);

// When the focused control is hidden or removed (installKeyboardConventions) or disabled (inside a
// focus area), the focus goes to the nearest control that remains around it: in its parent after
// it in Tab's order, else before it, else the same in the parent's parent, up to the first area;
// the area itself when it takes the focus (a row: the row's next control, else the row). Never to
// a hidden control, never out of the area. A form's opener comes first.
//
// A plain container that is also an area and handles the disabled case (Qt moves the focus of a
// disabled control before anyone hears of it, asking the control's parents where to).
QWidget *focusArea(QWidget *parent);
// Declares an existing widget an area: the search stops there (a row, a list, a pane).
void setFocusArea(QWidget *area);
// For a menu item that removes `from` (a tab's "Eliminar"): choosing it first hands the focus on
// from `from` to its successor, while the menu is open, so the menu does not give the focus
// back to the control about to go as it closes.
void focusOnBeforeRemoval(QMenu *menu, QAction *action, QWidget *from);
// While `hold` is set, a focused control inside `widget` keeps the focus as the widget hides,
// without a word: for a view that is about to put it where the outcome appears (a folder row that
// closes on the folder it made, focused once it is listed).
void holdFocusWhileHidden(QWidget *widget, bool hold);
// Where the focus would go if `lost` could no longer hold it; null when its area has nothing left.
QWidget *focusSuccessor(QWidget *lost);

// F6 and Shift+F6 move the keyboard to the next or previous of a tab's panes (in `root`, in this
// order): to the control it was last on in that pane, else the pane's first stop of Tab.
void setPanes(QWidget *root, const QList<QWidget *> &panes);

// The application's keyboard conventions, installed once at start (an application event
// filter): Shift+F10 opens the focused control's context menu as the Menu key does; a menu
// opened from the keyboard comes up with its first item current; Return presses a focused
// button as Space does, in dialogs too; Return in a field ends the field's edit and goes no
// further than the field's window (a field passes on the Return it does not use, and a list or
// row around it would act on it); a key that no control of an open form uses stops at the form;
// a hidden or removed focused control hands the focus to its successor (focusSuccessor).
void installKeyboardConventions();
// The keys that open a context menu: the Menu key, and Shift+F10 for keyboards without one. For a
// control that handles its keys itself before the application's conventions see them.
bool opensContextMenu(const QKeyEvent *event);
// Shows `menu` at `globalPos` with its first enabled item current, so that the menu is read with
// that item as it opens and Return takes it at once. The menu deletes itself when it closes.
void popupWithFirstItem(QMenu *menu, const QPoint &globalPos);

// What assistive technology's "press" does on a widget given a role; the widget's own keys
// (Return, Space) should do the same.
void setPressAction(QWidget *widget, std::function<void()> press);
// The help text of a control that shows a symbol rather than words: its tooltip and its name.
void setHelp(QWidget *widget, const QString &help);

// A field named by the label that stands for it: the label becomes its buddy (its mnemonic
// leads there) and its text the field's accessible name, wherever the two sit in the tree.
void nameByLabel(QLabel *label, QWidget *field);

// Whether a hand-drawn control shows its focus: it has it, and it came from the keyboard (a
// click gives the focus too, but shows no ring, as with the style's own controls).
bool showsFocus(const QWidget *widget);

// The keyboard focus of a hand-drawn control: a ring in the accent colour inside `rect`,
// strong enough to show on the dark window.
void paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius);

// Where an arrow key moves the focus along a row of hand-drawn tabs: among `from`'s siblings that
// `along` accepts, in their order on screen, the one before or after it (Left, Right) or at either
// end (Home, End), which may be `from` itself. Null when there is none.
QWidget *rowNeighbour(const QWidget *from, int key, const std::function<bool(const QWidget *)> &along);

// Names every scroll bar of the application that its view left unnamed by its direction, as
// it is polished: assistive technology offers a scroll bar as a control (it can be moved), and
// a scroll area's own bars carry no name. Installed once, at start.
void nameScrollBars();

} // namespace Accessibility
