#include "ui/TapListView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

TapListView::TapListView(QWidget *parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void TapListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (event->button() == Qt::LeftButton && index.isValid())
        rowPressed(index, pos);
}

void TapListView::mouseMoveEvent(QMouseEvent *) {}

void TapListView::mouseReleaseEvent(QMouseEvent *) {}

void TapListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void TapListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        rowMenuRequested(index, event->globalPos());
}
