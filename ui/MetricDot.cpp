/*
 * Paints an antialiased, outline-free circle in the set colour, filling the widget's fixed square.
 */
#include "ui/MetricDot.h"

#include <QPainter>

MetricDot::MetricDot(int diameter, QWidget *parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
}

void MetricDot::setColor(const QColor &color)
{
    // An equal colour skips the repaint.
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void MetricDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}
