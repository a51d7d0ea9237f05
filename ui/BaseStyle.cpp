#include "ui/BaseStyle.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace BaseStyle {

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    c.setAlphaF(float(opacity));
    return c;
}

QColor primary()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QColor secondary()
{
    return withOpacity(primary(), 0.55);
}

QColor accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

} // namespace BaseStyle
