#include "git/views/RemovingMenuEntry.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>

void RemovingMenuEntry::install(QMenu *menu, QAction *action)
{
    new RemovingMenuEntry(menu, action);
}

RemovingMenuEntry::RemovingMenuEntry(QMenu *menu, QAction *action) : QObject(menu), m_menu(menu), m_action(action)
{
    menu->installEventFilter(this);
}

bool RemovingMenuEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_menu || event->type() != QEvent::KeyPress || !m_action || !m_action->isEnabled()
        || m_menu->activeAction() != m_action)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool takes = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
        || (key->key() == Qt::Key_Space && m_menu->style()->styleHint(QStyle::SH_Menu_SpaceActivatesItem, nullptr, m_menu));
    if (!takes || (key->modifiers() & ~Qt::KeypadModifier) || key->isAutoRepeat())
        return false;
    // The menu may go with what is removed (it is that item's child): only a guarded pointer
    // is used once the removal has run.
    QPointer<QMenu> menu = m_menu;
    m_action->trigger();
    if (menu)
        menu->close();
    return true;
}
