#pragma once

#include <QLabel>

// One line of plain text, cut with an ellipsis at the end when its room is too narrow. It
// takes the room its layout gives it (give it a stretch), so a long name never pushes its
// neighbours out of sight.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString &text = QString(), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
