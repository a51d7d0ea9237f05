/*
 * A one-line label that draws its text cut with the elide mode chosen at construction whenever the
 * current width is too small. shownText decides the cut on each paint from width(), so a resize
 * needs no extra bookkeeping. The size hint asks for the full text's width.
 */
#include "git/views/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode)
    : QWidget(parent), m_color(palette().color(QPalette::WindowText)), m_mode(mode)
{
    // The vertical policy is fixed, so the label keeps the height of one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    // elidedText measures in fractions and may cut a text that the rounded width says fits.
    if (QFontMetricsF(font()).horizontalAdvance(m_text) <= width())
        return m_text;
    // The cut uses m_mode, which defaults to the middle of the text.
    return fontMetrics().elidedText(m_text, m_mode, width());
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Both sizes are rounded up, so the hint never falls short of the fractional width and the
    // text is not elided at its own preferred size.
    return {int(std::ceil(fm.horizontalAdvance(m_text))), int(std::ceil(fm.height()))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(QStringLiteral("…")) * 3, fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// A font change alters the measured width, so the size hints are queried again.
void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
