/*
 * Reduces mouse, keyboard and context-menu input on a list to two hooks that subclasses implement,
 * rowPressed and rowMenuRequested. Moves and releases are swallowed, so dragging selects nothing
 * and nothing fires on release, while a double click counts as a second press.
 */
#include "ui/TapListView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

TapListView::TapListView(QWidget *parent) : QListView(parent)
{
    // With no selection and no editing, a press never leaves a row marked or opens an editor.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void TapListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Only a left press on a row counts; presses with other buttons, or on blank space below the
    // rows, do nothing.
    if (event->button() == Qt::LeftButton && index.isValid())
        rowPressed(index, pos);
}

void TapListView::mouseMoveEvent(QMouseEvent *) {}

void TapListView::mouseReleaseEvent(QMouseEvent *) {}

void TapListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void TapListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Keypad Enter carries KeypadModifier, so that bit is masked out; any other modifier, such as
    // Shift+Space, falls through to the base handling.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        if (current.isValid())
            rowPressed(current, visualRect(current).center());
        return;
    }
    if (event->key() == Qt::Key_Menu) {
        event->accept();
        if (current.isValid())
            rowMenuRequested(current, viewport()->mapToGlobal(visualRect(current).bottomLeft()));
        return;
    }
    QListView::keyPressEvent(event);
}

void TapListView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard (the Menu key, Shift+F10): the current row's menu, under the row.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = currentIndex();
        if (current.isValid())
            rowMenuRequested(current, viewport()->mapToGlobal(visualRect(current).bottomLeft()));
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        rowMenuRequested(index, event->globalPos());
}
