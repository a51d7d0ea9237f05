#pragma once

#include <QWidget>

class QTimer;

// An indeterminate circular progress indicator of the smallest size; it turns only while
// it is visible.
class MiniSpinner : public QWidget {
    Q_OBJECT
public:
    explicit MiniSpinner(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};
