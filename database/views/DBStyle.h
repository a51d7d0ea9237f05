#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QHBoxLayout;
class QLabel;
class QWidget;

// The workbench's shared figures: the secondary and accent colours taken from a widget's
// palette, fonts in logical pixels, and plain-text labels in those.
namespace DBStyle {

// The widget's text colour, dimmed; `opacity` applies on top of the dimming.
QColor secondary(const QWidget *widget, qreal opacity = 1.0);
QColor accent(const QWidget *widget, qreal opacity = 1.0);
// The ring that shows where the keyboard is, light enough to stand out on the dark surfaces.
QColor focusRing(const QWidget *widget);
QFont font(const QWidget *widget, int pixelSize, QFont::Weight weight = QFont::Normal);
// A plain-text label (never rich text: it may show names and server messages).
QLabel *label(QWidget *parent, const QString &text, int pixelSize, QFont::Weight weight, const QColor &color);

// A pane's heading row (the chevron, then the title in small bold letters), made inside `pane`;
// the pane adds what follows the title to `layout` and places `widget` itself.
struct PaneHead {
    QWidget *widget;
    QHBoxLayout *layout;
    QLabel *title;
};
PaneHead paneHead(QWidget *pane, const QString &title);

} // namespace DBStyle
