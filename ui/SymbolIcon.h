#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

// The program names its icons by system symbol names ("folder", "power.circle.fill", ...). This
// is the one table from a symbol name to freedesktop theme icons: a monochrome theme icon is
// tinted in the asked colour; where the theme has none, the glyph is painted (a kind of file
// without a theme icon or a drawing gets a page with its own mark). Sizes are logical pixels.
namespace SymbolIcon {

// The theme icon names tried for a symbol, best first (empty where it is always painted).
QStringList themeNames(const QString &symbol);
// Every symbol the table knows.
QStringList knownSymbols();

// The symbol at `size` px in `color` (an invalid colour means the palette's text colour).
QPixmap pixmap(const QString &symbol, int size, const QColor &color = {}, qreal devicePixelRatio = 1.0);
// With a disabled state: the same symbol, faded.
QIcon icon(const QString &symbol, int size = 16, const QColor &color = {});
// The painted glyph alone, never the theme's (tests; places that need the exact drawing).
QPixmap paintedPixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// Whether the current theme provides the symbol.
bool hasThemeIcon(const QString &symbol);

// A label showing the symbol; its object property "symbol" names it.
QLabel *label(const QString &symbol, int size, const QColor &color, QWidget *parent = nullptr);
void setSymbol(QLabel *label, const QString &symbol, int size, const QColor &color);

} // namespace SymbolIcon
