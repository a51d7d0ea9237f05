#pragma once

#include "ui/PillLook.h"

#include <QAbstractButton>

// A button drawn as a pill: the expanded row's action buttons. For a pill that only informs
// (a count, a reference, a collapsed row's pills) use Chip, which is no button.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    using Look = PillLook;

    explicit PillButton(const QString &text, const Look &look, QWidget *parent = nullptr);

    void setLook(const Look &look);
    const Look &look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Look m_look;
};
