/*
 * Builds a list view that owns a ChangeListModel and keeps its own height equal to all its rows,
 * so the enclosing column does the scrolling. The height is refit whenever rows are inserted,
 * removed or reset.
 */
#include "git/views/ChangeListView.h"

#include "git/views/ChangeListModel.h"
#include "git/views/ChangeRowDelegate.h"

#include <QWheelEvent>

ChangeListView::ChangeListView(QWidget *parent) : QListView(parent), m_model(new ChangeListModel(this))
{
    setObjectName(QStringLiteral("changeList"));
    setAccessibleName(QStringLiteral("Changes"));
    setModel(m_model);
    setItemDelegate(new ChangeRowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Ignored lets the column decide the width; Fixed plus fitHeight pins the height to the rows.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Merges insert and remove rows, while resets replace them all. Only these three signals
    // change the count, so they are the only ones that call for a refit.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ChangeListView::fitHeight);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ChangeListView::fitHeight);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ChangeListView::fitHeight);
    fitHeight();
}

void ChangeListView::setRepo(const RepoInfo &repo)
{
    m_model->setRepo(repo);
}

void ChangeListView::fitHeight()
{
    // Valid because setUniformItemSizes makes every row the delegate's fixed height: 12 rows of 19
    // px give 228 px.
    setFixedHeight(m_model->rowCount() * ChangeRowDelegate::rowHeight());
}

void ChangeListView::wheelEvent(QWheelEvent *event)
{
    // The list never scrolls by itself: the wheel belongs to the column it is a part of.
    event->ignore();
}
