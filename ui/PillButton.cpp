#include "ui/PillButton.h"

#include "ui/Accessibility.h"

#include <QKeyEvent>
#include <QPainter>

PillButton::PillButton(const QString &text, const Look &look, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setLook(look);
    setCursor(Qt::ArrowCursor);
    // A button like any other: reached by Tab, pressed with Space (QAbstractButton's own key).
    setFocusPolicy(Qt::StrongFocus);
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
    if (Accessibility::showsFocus(this))
        Accessibility::paintFocusRing(p, this, QRectF(rect()), height() / 2.0);
}

void PillButton::keyPressEvent(QKeyEvent *event)
{
    // Return presses it too, as it does a push button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        if (isEnabled())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
