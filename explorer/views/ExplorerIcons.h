#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// The explorer's symbols ("folder.fill", "doc.text", "photo", ...) as pixmaps: the desktop
// theme's icon for each, tinted in the given colour when the theme has a symbolic one; else a
// standard icon of the style, so every kind of file keeps an icon of its own where the theme
// provides one.
namespace ExplorerIcons {

QStringList themeNames(const QString &symbol);
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace ExplorerIcons
