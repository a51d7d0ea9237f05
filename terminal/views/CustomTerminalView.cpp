#include "terminal/views/CustomTerminalView.h"

#include "ui/Accessibility.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

CustomTerminalView::CustomTerminalView(QWidget *parent) : TerminalView(parent)
{
    // The find bar's "Sin coincidencias" is said as the window's other outcomes are.
    setAnnouncer([this](const QString &text) { Accessibility::announce(this, text); });
}

void CustomTerminalView::clearScreen()
{
    send(QByteArray(1, '\x0c'));
}

QMenu *CustomTerminalView::createContextMenu()
{
    // Built anew for every right click: the emulator's own Copy, Paste and Select All under a
    // Clear that leaves the clearing to the shell. Shift joins Ctrl so that Ctrl+K stays with
    // the shell, like the clipboard keys.
    QMenu *menu = TerminalView::createContextMenu();
    QAction *first = menu->actions().value(0);
    auto *clear = new QAction(QStringLiteral("Clear"), menu);
    clear->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    connect(clear, &QAction::triggered, this, &CustomTerminalView::clearScreen);
    menu->insertAction(first, clear);
    menu->insertSeparator(first);
    return menu;
}

void CustomTerminalView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_K && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        clearScreen();
        return;
    }
    TerminalView::keyPressEvent(event);
}
