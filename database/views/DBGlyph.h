#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The workbench's small symbols ("chevron.down", "server.rack", ...): the icon theme's where it
// has one, tinted in the given colour, else a painted glyph. Sizes are logical pixels.
namespace DBGlyph {

// The theme icon names tried for a symbol, best first (empty where it is always painted).
QStringList themeNames(const QString &symbol);
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// The painted glyph alone, never the theme's.
QPixmap paintedPixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// A label showing the symbol; its object property "symbol" names it.
QLabel *label(const QString &symbol, int size, const QColor &color, QWidget *parent = nullptr);
void setSymbol(QLabel *label, const QString &symbol, int size, const QColor &color);

} // namespace DBGlyph
