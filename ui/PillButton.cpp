#include "ui/PillButton.h"

#include <QPainter>

PillButton::PillButton(const QString &text, const Look &look, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setLook(look);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setLook(const Look &look)
{
    m_look = look;
    setFont(look.font);
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const
{
    return m_look.sizeFor(text());
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_look.paint(p, rect(), text(), isDown());
}
