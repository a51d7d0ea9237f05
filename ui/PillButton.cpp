#include "ui/PillButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ui/ViewStyle.h"

PillButton::Look PillButton::tinted(const QColor &color, const QFont &font, double radius, const QMargins &padding)
{
    Look look;
    look.font = font;
    look.text = color;
    look.fill = ViewStyle::withOpacity(color, 0.08);
    look.stroke = ViewStyle::withOpacity(color, 0.30);
    look.radius = radius;
    look.padding = padding;
    return look;
}

PillButton::Look PillButton::countBadge(const QFont &font)
{
    Look look;
    look.font = font;
    look.text = ViewStyle::primary();
    look.fill = ViewStyle::withOpacity(Qt::white, 0.15);
    look.stroke = Qt::transparent;
    look.radius = -1;
    look.padding = QMargins(5, 1, 5, 1);
    return look;
}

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

void PillButton::setPassive(bool passive)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, passive);
}

QSize PillButton::sizeHint() const
{
    const QFontMetricsF fm(m_look.font);
    const int w = int(std::ceil(fm.horizontalAdvance(text()))) + m_look.padding.left() + m_look.padding.right();
    const int h = int(std::ceil(fm.height())) + m_look.padding.top() + m_look.padding.bottom();
    return {w, h};
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_look.radius < 0 ? box.height() / 2 : m_look.radius;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    QColor fill = m_look.fill;
    if (isDown() && fill.alpha() > 0)
        fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2.5f));
    if (fill.alpha() > 0)
        p.fillPath(path, fill);
    if (m_look.stroke.alpha() > 0) {
        p.setPen(QPen(m_look.stroke, 1));
        p.drawPath(path);
    }
    p.setFont(m_look.font);
    p.setPen(m_look.text);
    const QRect textRect = rect().marginsRemoved(m_look.padding);
    // Squeezed below its size (a long reference in a full row): keep the start readable.
    const QString shown = QFontMetricsF(m_look.font).horizontalAdvance(text()) <= textRect.width()
        ? text()
        : QFontMetrics(m_look.font).elidedText(text(), Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
