/*
 * Shared styling helpers: fonts sized in pixels from the application font, colours taken from the
 * application palette or fixed values, and small setters that restyle labels, widgets, layouts and
 * buttons. Secondary text and prominent buttons derive from primary and accent, so a palette
 * change reaches them on their next call.
 */
#include "git/views/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPushButton>

namespace ViewStyle {

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont monospaced(int pixelSize)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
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
    // Same colour as the window text at 55% alpha, e.g. black text becomes rgba(0,0,0,0.55).
    return withOpacity(primary(), 0.55);
}

QColor accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QColor systemPurple()
{
    return QColor::fromRgb(175, 82, 222);
}

QColor systemGray()
{
    return QColor::fromRgb(142, 142, 147);
}

void makePlain(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    // Set for three roles so labels (WindowText), editable text (Text) and buttons (ButtonText)
    // all take the colour.
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

void clearLayout(QLayout *layout)
{
    // Empties front to back; widgets hide at once so they vanish before deleteLater frees them,
    // and a nested layout is emptied, then deleted as its own item.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout *child = item->layout()) {
            clearLayout(child);
        }
        delete item;
    }
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

void makeProminent(QPushButton *button, const QString &padding)
{
    const QColor fill = accent();
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; padding: %4; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; color: rgba(255,255,255,0.6); }")
            .arg(fill.name(), fill.darker(120).name(), cssColor(withOpacity(fill, 0.35)), padding));
}

} // namespace ViewStyle
