#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// A text in a rounded rectangle: the look shared by the pill buttons and the passive chips and
// badges (text colour, translucent fill, optional outline).
struct PillLook {
    QFont font;
    QColor text;
    QColor fill;               // transparent for none
    QColor stroke;             // transparent for none
    double radius = 3;         // negative: a capsule (half the height)
    QMargins padding{5, 1, 5, 1};

    // The colour on a faint tint of itself inside a faint outline: pills and action buttons.
    static PillLook tinted(const QColor &color, const QFont &font, double radius, const QMargins &padding);
    // A count on a white capsule: the change badges.
    static PillLook countBadge(const QFont &font);

    QSize sizeFor(const QString &text) const;
    // Draws the shape and the text in `box`; `pressed` deepens the fill.
    void paint(QPainter &painter, const QRect &box, const QString &text, bool pressed = false) const;
};
