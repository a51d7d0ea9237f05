/*
 * Builds the fonts and role colours the views draw with, from the application's font and palette
 * or, given a widget, from that widget's own palette. Every font keeps its base face but gets an
 * explicit pixel size and weight. Secondary colours go through faded, which scales the caller's
 * opacity by secondaryOpacity before withOpacity replaces the alpha.
 */
#include "ui/BaseStyle.h"

#include "ui/Palette.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace BaseStyle {

namespace {
QColor faded(const QColor &text, double opacity)
{
    // For example, opacity 0.5 gives the window text colour an alpha of 0.55 × 0.5 = 0.275.
    return withOpacity(text, secondaryOpacity * opacity);
}
} // namespace

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont monospaced(int pixelSize, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont title3() { return font(15, QFont::Bold); }
QFont headline() { return font(13, QFont::DemiBold); }
QFont body() { return font(13); }
QFont subheadline() { return font(11); }
QFont caption() { return font(10); }
QFont small() { return font(9); }

QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    // Any alpha the colour already had is replaced, not multiplied.
    c.setAlphaF(float(opacity));
    return c;
}

QColor primary()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QColor primary(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

QColor secondary(double opacity)
{
    return faded(primary(), opacity);
}

QColor secondary(const QWidget *widget, double opacity)
{
    return faded(primary(widget), opacity);
}

QColor accent(double opacity)
{
    return withOpacity(QApplication::palette().color(QPalette::Highlight), opacity);
}

QColor accent(const QWidget *widget, double opacity)
{
    return withOpacity(widget->palette().color(QPalette::Highlight), opacity);
}

QColor focusRing()
{
    return QApplication::palette().color(QPalette::Highlight).lighter(160);
}

QColor destructive()
{
    return Palette::red();
}

// Text and ButtonText are set along with WindowText so that labels, fields and buttons all take
// the colour.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

} // namespace BaseStyle
