#include "git/views/RemovingMenuEntry.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>

#include <utility>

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
    if (watched != m_menu || !m_action || !m_action->isEnabled())
        return false;
    bool chosen = false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool takes = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
            || (key->key() == Qt::Key_Space
                && m_menu->style()->styleHint(QStyle::SH_Menu_SpaceActivatesItem, nullptr, m_menu));
        chosen = takes && m_menu->activeAction() == m_action && !(key->modifiers() & ~Qt::KeypadModifier)
            && !key->isAutoRepeat();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        // A click on the entry, pressed and released on it as the menu itself asks (the release
        // of the click that opened the menu is none).
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool onEntry =
            mouse->button() == Qt::LeftButton && m_menu->actionAt(mouse->position().toPoint()) == m_action;
        if (event->type() == QEvent::MouseButtonPress)
            m_pressed = onEntry;
        else
            chosen = onEntry && std::exchange(m_pressed, false);
        break;
    }
    default:
        break;
    }
    if (!chosen)
        return false;
    // The menu may go with what is removed (it is that item's child): only a guarded pointer
    // is used once the removal has run.
    QPointer<QMenu> menu = m_menu;
    m_action->trigger();
    if (menu)
        menu->close();
    return true;
}
