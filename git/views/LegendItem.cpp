/*
 * Paints a legend entry by hand: a coloured dot centred vertically, then the label in the same
 * colour. It has an accessible role and name so it is read as text.
 */
#include "git/views/LegendItem.h"

#include "ui/Accessibility.h"
#include "ui/ViewStyle.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kDot = 7;
constexpr int kSpacing = 3;
} // namespace

LegendItem::LegendItem(const QString &label, const QColor &color, QWidget *parent)
    : QWidget(parent), m_label(label), m_color(color)
{
    setFont(ViewStyle::font(10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Drawn by hand, read as its text.
    Accessibility::setRole(this, QAccessible::StaticText);
    setAccessibleName(label);
}

QSize LegendItem::sizeHint() const
{
    const QFontMetricsF fm(font());
    // The width is the dot, the gap and the label's width rounded up. The height is the taller of
    // the dot and a text line: with a 13 px line, max(7, 13) gives 13.
    return {kDot + kSpacing + int(std::ceil(fm.horizontalAdvance(m_label))), std::max(kDot, int(std::ceil(fm.height())))};
}

void LegendItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // (height - kDot) / 2 centres the dot. For example, a height of 13 puts its top at 3.
    p.drawEllipse(QRectF(0, (height() - kDot) / 2.0, kDot, kDot));
    p.setPen(m_color);
    // The text starts past the dot and the gap, and is centred vertically in the full height.
    p.drawText(QRect(kDot + kSpacing, 0, width() - kDot - kSpacing, height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
}
