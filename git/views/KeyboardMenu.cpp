/*
 * Helpers for opening context menus from the keyboard: one recognises the keys, the other pops up
 * a menu with its first usable entry made current.
 */
#include "git/views/KeyboardMenu.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace KeyboardMenu {

bool opensMenu(const QKeyEvent *event)
{
    // The keypad flag is masked out, so a key reported from the keypad still counts.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Menu && mods == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

void popupWithFirstItem(QMenu *menu, const QPoint &globalPos)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
    // Separators and disabled or hidden entries are skipped; if no entry qualifies, none is made
    // current.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled() && action->isVisible()) {
            menu->setActiveAction(action);
            break;
        }
    }
}

} // namespace KeyboardMenu
