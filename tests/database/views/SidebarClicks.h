#pragma once

#include <QCoreApplication>
#include <QListView>
#include <QTest>

// Lets the database view's deferred steps run: a store change redraws the sidebar on the next
// turn of the event loop, and what that changes may queue one more step.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Clicks the row at `x` from its left edge (negative: from its right edge), where it is now in
// the list's viewport, and lets the view answer.
inline void clickListRow(QListView *list, const QModelIndex &index, int x)
{
    const QRect rect = list->visualRect(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(x >= 0 ? rect.left() + x : rect.right() + x, rect.center().y()));
    settle();
}
