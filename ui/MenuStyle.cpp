/*
 * Proxies a base style so that enabled menu entries whose action carries a boolean dynamic
 * property are drawn in the destructive colour. markDestructive sets the property. drawControl
 * finds the action under each item's rect centre, recolours the item's text roles and then
 * delegates.
 */
#include "ui/MenuStyle.h"

#include "ui/BaseStyle.h"

#include <QAction>
#include <QMenu>
#include <QStyleOptionMenuItem>

namespace {
const char *const destructiveProperty = "destructive";
}

MenuStyle::MenuStyle(QStyle *base) : QProxyStyle(base) {}

QAction *MenuStyle::markDestructive(QAction *action)
{
    action->setProperty(destructiveProperty, true);
    return action;
}

bool MenuStyle::isDestructive(const QAction *action)
{
    // A null action, or one without the property, reads as not destructive.
    return action && action->property(destructiveProperty).toBool();
}

void MenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const
{
    const auto *menu = qobject_cast<const QMenu *>(widget);
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (element == CE_MenuItem && menu && item && (item->state & State_Enabled)
        && isDestructive(menu->actionAt(item->rect.center()))) {
        // A copy, so the caller's option keeps its palette.
        QStyleOptionMenuItem destructive(*item);
        const QColor colour = BaseStyle::destructive();
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            destructive.palette.setColor(role, colour);
        QProxyStyle::drawControl(element, &destructive, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
