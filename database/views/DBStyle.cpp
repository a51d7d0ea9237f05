/*
 * Holds the workbench's shared styling helpers. The colour functions pass straight through to
 * BaseStyle, focusRing derives a lighter shade of the accent, and font copies a widget's font with
 * only its pixel size and weight replaced. label and paneHead build widgets from those pieces, so
 * a label's font and colours come from the parent it is given.
 */
#include "database/views/DBStyle.h"

#include "ui/BaseStyle.h"
#include "ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

namespace DBStyle {

QColor secondary(const QWidget *widget, qreal opacity)
{
    return BaseStyle::secondary(widget, opacity);
}

QColor accent(const QWidget *widget, qreal opacity)
{
    return BaseStyle::accent(widget, opacity);
}

QColor focusRing(const QWidget *widget)
{
    // The accent itself is too dark against the window (about 2:1); this lighter blue of the
    // same hue stands out by more than 3:1 on every surface of the workbench.
    return accent(widget).lighter(190);
}

QFont font(const QWidget *widget, int pixelSize, QFont::Weight weight)
{
    // Copying the widget's font keeps its family and other attributes; only size and weight are
    // replaced.
    QFont f = widget->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QLabel *label(QWidget *parent, const QString &text, int pixelSize, QFont::Weight weight, const QColor &color)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font(parent, pixelSize, weight));
    // Both WindowText and Text are set, so the colour holds whichever of the two roles the style
    // draws the label's text with.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    l->setPalette(pal);
    return l;
}

PaneHead paneHead(QWidget *pane, const QString &title)
{
    auto *head = new QWidget(pane);
    auto *h = new QHBoxLayout(head);
    // The head is laid out and returned, but the pane places it; the caller appends its own
    // widgets to the returned layout after the title.
    h->setContentsMargins(10, 6, 10, 6);
    h->setSpacing(6);
    h->addWidget(SymbolIcon::label(QStringLiteral("chevron.down"), 9, secondary(pane)), 0, Qt::AlignVCenter);
    QLabel *titleLabel = label(head, title, 10, QFont::Bold, secondary(pane));
    h->addWidget(titleLabel, 0, Qt::AlignVCenter);
    return {head, h, titleLabel};
}

} // namespace DBStyle
