#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

// A text in a rounded rectangle: the collapsed row's pills, the change badges, the
// reference chips and the expanded row's action buttons all share this look (text
// colour, translucent fill, optional outline). As a button it reacts to clicks; as a
// passive label (setPassive) it lets clicks fall through to what lies below.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        QColor text;
        QColor fill;               // transparent for none
        QColor stroke;             // transparent for none
        double radius = 3;         // negative: a capsule (half the height)
        QMargins padding{5, 1, 5, 1};
    };

    // The colour on a faint tint of itself inside a faint outline: pills and action buttons.
    static Look tinted(const QColor &color, const QFont &font, double radius, const QMargins &padding);
    // A count on a white capsule: the change badges.
    static Look countBadge(const QFont &font);

    explicit PillButton(const QString &text, const Look &look, QWidget *parent = nullptr);

    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    // No mouse handling of its own: a click lands on the parent.
    void setPassive(bool passive);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
