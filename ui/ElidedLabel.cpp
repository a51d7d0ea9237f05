/*
 * Fits a label's plain text into its current width, either as one elided line or as wrapped lines
 * up to a maximum count. linesForWidth decides what is painted and what shownText reports, and for
 * several lines it also sets the height heightForWidth returns. Width measurements are cached in
 * mutable members and cleared on a font change.
 */
#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

// A maxLines below 1 becomes 1. Only a multi-line label asks for height-for-width; a one-line
// label keeps a fixed height.
ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode, int maxLines)
    : QLabel(parent), m_mode(mode), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, m_maxLines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QColor ElidedLabel::color() const
{
    return m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
}

qreal ElidedLabel::advance() const
{
    const QString whole = text();
    // Remeasures only when the text has changed or a font change has reset the cache to a negative
    // value.
    if (m_advance < 0 || whole != m_measured) {
        m_measured = whole;
        m_advance = QFontMetricsF(font()).horizontalAdvance(whole);
    }
    return m_advance;
}

QString ElidedLabel::elided(const QString &text, Qt::TextElideMode mode, int width) const
{
    // elidedText measures in fractions and may cut a text that the rounded width says fits.
    const qreal whole = text == this->text() ? advance() : QFontMetricsF(font()).horizontalAdvance(text);
    if (whole <= width)
        return text;
    return fontMetrics().elidedText(text, mode, width);
}

QStringList ElidedLabel::linesForWidth(int width) const
{
    // One line skips wrapping and returns a single entry, elided with the label's own mode.
    if (m_maxLines == 1)
        return {elided(text(), m_mode, width)};
    QStringList lines;
    if (text().isEmpty() || width <= 0)
        return lines;
    const QString whole = text();
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With maxLines 3, two lines are laid out normally and the third takes all the rest, so no
        // more than maxLines entries come back.
        if (lines.size() == m_maxLines - 1) {
            // The last line takes everything left, cut at the end if it does not fit.
            lines << elided(whole.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << whole.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ElidedLabel::heightForWidth(int width) const
{
    // At least one line, so an empty label keeps one row of height.
    const int lines = m_maxLines == 1 ? 1 : std::max<int>(1, int(linesForWidth(width).size()));
    return lines * fontMetrics().lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF fm(font());
    const int width = int(std::ceil(advance()));
    if (m_maxLines == 1)
        return {width, int(std::ceil(fm.height()))};
    // Wraps at its own preferred width; the max guards against the zero width of an empty text.
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    if (m_ellipsisWidth < 0)
        m_ellipsisWidth = fm.horizontalAdvance(QStringLiteral("…"));
    return {m_ellipsisWidth * 3, m_maxLines == 1 ? fm.height() : fm.lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(color());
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
    if (event->type() == QEvent::FontChange) {
        // Both cached widths depend on the font, so they are cleared and the layout is asked for
        // fresh size hints.
        m_advance = -1;
        m_ellipsisWidth = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
