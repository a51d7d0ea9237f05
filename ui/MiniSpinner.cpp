/*
 * Rotates a 270° arc in the secondary colour by 30° every 80 ms on a fixed 12 px widget, only
 * between show and hide.
 */
#include "ui/MiniSpinner.h"

#include "ui/ViewStyle.h"

#include <QPainter>
#include <QTimer>

MiniSpinner::MiniSpinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(12, 12);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void MiniSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ViewStyle::secondary(), 1.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Angles are in sixteenths of a degree; negating the angle turns the arc clockwise.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}

void MiniSpinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void MiniSpinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}
