/*
 * Builds preset looks, and measures and paints a text inside a rounded rectangle. sizeFor adds the
 * padding to the text's rounded-up advance and height. paint fills and outlines a path inset by
 * half a pixel, then centres the text in the padded area, eliding at the right only when it does
 * not fit.
 */
#include "ui/PillLook.h"

#include "ui/BaseStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

PillLook PillLook::tinted(const QColor &color, const QFont &font, double radius, const QMargins &padding)
{
    PillLook look;
    look.font = font;
    look.text = color;
    look.fill = BaseStyle::withOpacity(color, 0.08);
    look.stroke = BaseStyle::withOpacity(color, 0.30);
    look.radius = radius;
    look.padding = padding;
    return look;
}

PillLook PillLook::countBadge(const QFont &font)
{
    PillLook look;
    look.font = font;
    look.text = BaseStyle::primary();
    look.fill = BaseStyle::withOpacity(Qt::white, 0.15);
    look.stroke = Qt::transparent;
    // A negative radius makes paint use half the box height, which gives a capsule.
    look.radius = -1;
    look.padding = QMargins(5, 1, 5, 1);
    return look;
}

QSize PillLook::sizeFor(const QString &text) const
{
    const QFontMetricsF fm(font);
    const int w = int(std::ceil(fm.horizontalAdvance(text))) + padding.left() + padding.right();
    const int h = int(std::ceil(fm.height())) + padding.top() + padding.bottom();
    return {w, h};
}

void PillLook::paint(QPainter &p, const QRect &rect, const QString &text, bool pressed) const
{
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel keeps the 1 px stroke on whole pixels instead of spreading it over
    // two.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = radius < 0 ? box.height() / 2 : radius;
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    QColor shownFill = fill;
    if (pressed && shownFill.alpha() > 0)
        shownFill.setAlphaF(std::min(1.0f, shownFill.alphaF() * 2.5f));
    if (shownFill.alpha() > 0)
        p.fillPath(path, shownFill);
    if (stroke.alpha() > 0) {
        p.setPen(QPen(stroke, 1));
        p.drawPath(path);
    }
    p.setFont(font);
    p.setPen(this->text);
    const QRect textRect = rect.marginsRemoved(padding);
    // Squeezed below its size (a long reference in a full row): keep the start readable.
    const QString shown = QFontMetricsF(font).horizontalAdvance(text) <= textRect.width()
        ? text
        : QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
