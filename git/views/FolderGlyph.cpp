#include "git/views/FolderGlyph.h"

#include <QPainter>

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
    // The tab on top, then the body over it, in one opaque colour: no need to join the shapes
    // (a union of paths costs more than the rest of a row's painting).
    p.drawRoundedRect(QRectF(1, 2, 6, 3), 1, 1);
    p.drawRoundedRect(QRectF(1, 3.5, 14, 9), 1.5, 1.5);
}
