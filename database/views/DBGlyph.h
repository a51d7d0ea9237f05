#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>

// The workbench's small symbols ("chevron.down", "server.rack", ...), painted so they look the
// same under every icon theme. Sizes are logical pixels.
namespace DBGlyph {

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// A label showing the symbol; its object property "symbol" names it.
QLabel *label(const QString &symbol, int size, const QColor &color, QWidget *parent = nullptr);
void setSymbol(QLabel *label, const QString &symbol, int size, const QColor &color);

} // namespace DBGlyph
