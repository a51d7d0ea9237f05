/*
 * A widget that draws plain text wrapped onto at most m_maxLines lines, with the last line ending
 * in an ellipsis when the text runs on. linesForWidth is the single source of the lines:
 * heightForWidth counts them and paintEvent draws them, so the height a layout reserves always
 * matches what is painted. A change of text or font calls updateGeometry so layouts ask again; a
 * change of colour only repaints.
 */
#include "git/views/ClampedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

ClampedLabel::ClampedLabel(int maxLines, QWidget *parent)
    : QWidget(parent), m_color(palette().color(QPalette::WindowText)), m_maxLines(std::max(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width makes layouts call heightForWidth once they know the width, since the line
    // count depends on it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString &text)
{
    // The same text again skips both the relayout and the repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ClampedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList ClampedLabel::linesForWidth(int width) const
{
    QStringList lines;
    // Empty text or no width gives no lines; heightForWidth still reserves one line for this case.
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics fm(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With maxLines 2, the first line is taken as the layout breaks it; once one line is
        // collected, the second line takes all the remaining text.
        if (lines.size() == m_maxLines - 1) {
            // The last line takes everything left, cut with an ellipsis if it does not fit.
            const QString rest = m_text.mid(line.textStart()).simplified();
            // simplified folds newlines and runs of spaces in the rest, so it can be measured and
            // drawn as one line.
            lines << (fm.horizontalAdvance(rest) <= width ? rest : fm.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // trimmed drops the space the line broke at, so every line starts flush left.
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ClampedLabel::heightForWidth(int width) const
{
    // There is always at least one line, so an empty label does not collapse. For example, 3 lines
    // at a spacing of 17 give 51.
    const int lines = std::max<int>(1, int(linesForWidth(width).size()));
    return lines * fontMetrics().lineSpacing();
}

QSize ClampedLabel::sizeHint() const
{
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The minimum is room for three ellipsis widths on one line, so a layout can shrink the label
    // far.
    return {fm.horizontalAdvance(QStringLiteral("…")) * 3, fm.lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    // Each line gets a band one lineSpacing high, the same step heightForWidth multiplies by.
    const int step = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString &line : linesForWidth(width())) {
        p.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += step;
    }
}

void ClampedLabel::changeEvent(QEvent *event)
{
    // A font change alters every measurement, so layouts must query the size hints again; the base
    // handler still runs.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
