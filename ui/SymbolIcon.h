#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The program names its icons by system symbol names ("folder", "power.circle.fill", ...).
// One table maps each name to freedesktop theme icons; where the theme has none, the glyph is
// painted. Sizes are logical pixels.
namespace SymbolIcon {

// The theme icon names tried for a symbol, best first (empty for an unknown symbol).
QStringList themeNames(const QString &symbol);
// Every symbol the table knows.
QStringList knownSymbols();

// The symbol at `size` px in `color` (an invalid colour means the palette's text colour).
// Theme icons are monochrome symbolic icons, tinted like the painted ones.
QPixmap pixmap(const QString &symbol, int size, const QColor &color = {}, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &symbol, int size = 16, const QColor &color = {});
// The painted glyph alone, never the theme's (tests; places that need the exact drawing).
QPixmap paintedPixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// Whether the current theme provides the symbol.
bool hasThemeIcon(const QString &symbol);

} // namespace SymbolIcon
