#pragma once

#include <QAccessible>
#include <QString>

#include <functional>

class QLabel;
class QPainter;
class QRectF;
class QWidget;

// Hand-drawn controls are plain widgets to Qt, so assistive technology would meet them as
// nameless containers. These give such a widget the role of what it is and a name; a widget's
// name is its accessible name.
namespace Accessibility {

// Call it before the widget is first shown.
void setRole(QWidget *widget, QAccessible::Role role);
// For one of several to choose from (a tab): whether it is the chosen one.
void setSelected(QWidget *widget, bool selected);
// For what opens and closes (a repository row): whether it is open now.
void setExpanded(QWidget *widget, bool expanded);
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
