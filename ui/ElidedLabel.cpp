#include "ui/ElidedLabel.h"

#include "ui/Accessibility.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode, int maxLines)
    : QWidget(parent), m_color(palette().color(QPalette::WindowText)), m_mode(mode), m_maxLines(std::max(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, m_maxLines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
    // Read as the text it holds, whole, however much of it fits.
    Accessibility::setRole(this, QAccessible::StaticText);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QString ElidedLabel::elided(const QString &text, Qt::TextElideMode mode, int width) const
{
    // elidedText measures in fractions and may cut a text that the rounded width says fits.
    if (QFontMetricsF(font()).horizontalAdvance(text) <= width)
        return text;
    return fontMetrics().elidedText(text, mode, width);
}

QStringList ElidedLabel::linesForWidth(int width) const
{
    if (m_maxLines == 1)
        return {elided(m_text, m_mode, width)};
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            // The last line takes everything left, cut at the end if it does not fit.
            lines << elided(m_text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ElidedLabel::heightForWidth(int width) const
{
    const int lines = m_maxLines == 1 ? 1 : std::max<int>(1, int(linesForWidth(width).size()));
    return lines * fontMetrics().lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF fm(font());
    const int width = int(std::ceil(fm.horizontalAdvance(m_text)));
    if (m_maxLines == 1)
        return {width, int(std::ceil(fm.height()))};
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(QStringLiteral("…")) * 3, m_maxLines == 1 ? fm.height() : fm.lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    if (m_maxLines == 1) {
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
        return;
    }
    const int step = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString &line : linesForWidth(width())) {
        p.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += step;
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
