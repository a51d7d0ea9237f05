#pragma once

#include <QListView>

// A list whose rows act on the press itself, as a column of buttons does: nothing is selected
// in the view's own sense, a drag selects nothing, each click of a double click is one more
// press, and a right click asks for the row's menu.
class TapListView : public QListView {
    Q_OBJECT
public:
    explicit TapListView(QWidget *parent = nullptr);

protected:
    // A left press on a row; `pos` is in the viewport's coordinates.
    virtual void rowPressed(const QModelIndex &index, const QPoint &pos) = 0;
    virtual void rowMenuRequested(const QModelIndex &index, const QPoint &globalPos) = 0;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Return or Space presses the current row, as a click does; the menu key asks for its menu.
    void keyPressEvent(QKeyEvent *event) override;
};
