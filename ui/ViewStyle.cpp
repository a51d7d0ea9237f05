/*
 * Implements the shared view helpers: two fixed colours, label and layout utilities, and
 * style-sheet text for colours and the accent button.
 */
#include "ui/ViewStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace ViewStyle {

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

void clearLayout(QLayout *layout)
{
    // Taking index 0 until it returns null detaches every item; each item wrapper is deleted once
    // its widget or nested layout is dealt with.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hiding it now makes the widget vanish at once, even though its deletion waits for
            // the event loop.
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
    // alphaF runs from 0 to 1 as CSS rgba expects, so opaque black becomes rgba(0,0,0,1).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

void makeProminent(QPushButton *button, const QString &padding)
{
    const QColor fill = accent();
    // Pressed shows the accent darkened, and disabled shows it at 35% opacity with faded white
    // text.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; padding: %4; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; color: rgba(255,255,255,0.6); }")
            .arg(fill.name(), fill.darker(120).name(), cssColor(withOpacity(fill, 0.35)), padding));
}

} // namespace ViewStyle
