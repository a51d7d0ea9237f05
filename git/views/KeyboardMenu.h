#pragma once

class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;

// What the dashboard's hand-drawn controls share for the keyboard and assistive technology.
namespace KeyboardMenu {

// The keys that open a context menu: the Menu key, and Shift+F10 for keyboards without one
// (Qt turns only the Menu key into a context-menu event).
bool opensMenu(const QKeyEvent *event);

// Shows `menu` at `globalPos` with its first enabled item current, so that the menu is read with
// that item as it opens and Return takes it at once. The menu deletes itself when it closes.
void popupWithFirstItem(QMenu *menu, const QPoint &globalPos);

} // namespace KeyboardMenu
