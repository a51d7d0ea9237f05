/*
 * Draws a label as a pill through its PillLook: the look sets the font, sizes the widget from the
 * text and paints it over the whole rect, while clicks pass through to what lies below.
 */
#include "ui/Chip.h"

#include <QPainter>

Chip::Chip(const QString &text, const PillLook &look, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setLook(look);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::setLook(const PillLook &look)
{
    m_look = look;
    setFont(look.font);
    // Layouts ask for sizeHint again, which the new look changes.
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const
{
    return m_look.sizeFor(text());
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_look.paint(p, rect(), text());
}
