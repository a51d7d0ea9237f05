#include "git/views/FolderGlyph.h"

#include <QPainter>
#include <QPainterPath>

FolderGlyph::FolderGlyph(QWidget *parent) : QWidget(parent)
{
    setFixedSize(16, 14);
}

void FolderGlyph::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void FolderGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // The tab on top, then the body.
    QPainterPath tab;
    tab.addRoundedRect(QRectF(1, 2, 6, 3), 1, 1);
    QPainterPath body;
    body.addRoundedRect(QRectF(1, 3.5, 14, 9), 1.5, 1.5);
    p.drawPath(tab.united(body));
}
