#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

// Colours and fonts of the shell's own views, derived from the widget's palette so they follow
// light and dark themes.
namespace ShellStyle {

inline QColor primary(const QWidget *w) { return w->palette().color(QPalette::WindowText); }
inline QColor secondary(const QWidget *w, qreal opacity = 1.0)
{
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(float(0.55 * opacity));
    return c;
}
inline QColor accent(const QWidget *w, qreal opacity = 1.0)
{
    QColor c = w->palette().color(QPalette::Highlight);
    c.setAlphaF(float(opacity));
    return c;
}
inline QFont font(const QWidget *w, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont f = w->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}
// "rgba(r, g, b, a)" for style sheets.
inline QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace ShellStyle
