#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "ui/BaseStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/ViewStyle.h"

// Colours and fonts of the shell's own views, derived from the widget's palette.
namespace ShellStyle {

inline QColor primary(const QWidget *w) { return BaseStyle::primary(w); }
inline QColor secondary(const QWidget *w, qreal opacity = 1.0) { return BaseStyle::secondary(w, opacity); }
inline QColor accent(const QWidget *w, qreal opacity = 1.0) { return BaseStyle::accent(w, opacity); }
inline QFont font(const QWidget *w, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont f = w->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}
// "rgba(r,g,b,a)" for style sheets.
inline QString css(const QColor &c) { return ViewStyle::cssColor(c); }

// The round label of the shell's small buttons (tab row chevrons, panel header buttons): a
// filled circle with a thin ring and the symbol centred in it.
inline void paintCircleLabel(QPainter &p, const QWidget *w, qreal fillOpacity, qreal strokeOpacity,
                             const QString &symbol, int symbolSize, const QColor &glyph)
{
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = primary(w), stroke = fill;
    fill.setAlphaF(float(fillOpacity));
    stroke.setAlphaF(float(strokeOpacity));
    const QRectF circle = QRectF(w->rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    p.setPen(QPen(stroke, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    const QPixmap pm = SymbolIcon::pixmap(symbol, symbolSize, glyph, w->devicePixelRatioF());
    p.drawPixmap(QPointF((w->width() - symbolSize) / 2.0, (w->height() - symbolSize) / 2.0), pm);
}

} // namespace ShellStyle
