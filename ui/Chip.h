#pragma once

#include "ui/PillLook.h"

#include <QLabel>

// A passive pill: a count badge, a reference chip, a collapsed row's informing pill. It is
// static text, not a button (assistive technology reads it as text), and a click on it lands
// on what lies below.
class Chip : public QLabel {
    Q_OBJECT
public:
    explicit Chip(const QString &text, const PillLook &look, QWidget *parent = nullptr);

    void setLook(const PillLook &look);
    const PillLook &look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PillLook m_look;
};
