#include "terminal/views/CustomTerminalView.h"

#include <QKeyEvent>
#include <QMenu>

CustomTerminalView::CustomTerminalView(QWidget *parent) : TerminalView(parent) {}

void CustomTerminalView::clearScreen()
{
    send(QByteArray(1, '\x0c'));
}

QMenu *CustomTerminalView::createContextMenu()
{
    // Built anew for every right click. The clipboard keys take Shift so that the plain Ctrl
    // keys stay with the shell.
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Clear"), this, &CustomTerminalView::clearScreen)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy"), this, &TerminalView::copy)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    menu->addAction(QStringLiteral("Paste"), this, &TerminalView::paste)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Select All"), this, &TerminalView::selectAll)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")));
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
