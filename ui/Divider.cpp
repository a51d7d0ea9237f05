/*
 * Draws a plain horizontal frame line in the palette's window-text colour at 15 % alpha.
 */
#include "ui/Divider.h"

Divider::Divider(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Plain);
    QPalette p = palette();
    QColor line = p.color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    p.setColor(QPalette::WindowText, line);
    setPalette(p);
}
