#pragma once

#include <QStyledItemDelegate>

// Paints one change entry as the row's line: the status letter in its colour in a 16 px
// column, the file's name and, dim and cut in the middle, its folder. Fixed height, so a
// list of any length lays out without measuring its rows.
class ChangeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The row's pitch: the line, 1 px above and below it, and the 1 px gap to the next row.
    static int rowHeight();
};
