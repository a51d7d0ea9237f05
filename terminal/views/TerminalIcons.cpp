/*
 * Turns a symbol name into an icon from the first source that has it: the shared symbol table,
 * then theme icon names listed per symbol, then a glyph painted here. Only six names have both
 * theme entries and glyphs, so any other name the table lacks ends as a null QIcon. The colour
 * reaches only the table icon and the painted glyph; theme icons come as the theme draws them.
 */
#include "terminal/views/TerminalIcons.h"

#include "platform/views/SymbolIcon.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStringList>

namespace TerminalIcons {

namespace {
// Glyphs drawn in a 24 × 24 box for the symbols the shared table does not know, used when the
// icon theme has none either.
QPixmap painted(const QString &s, int size, const QColor &color)
{
    // Without an application object the ratio is 1, so the pixmap is exactly size by size.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Backing pixels are size × dpr; size 16 at ratio 2 gives a 32 × 32 pixmap painted as 16 × 16.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit design grid onto the requested size; at size 12 every coordinate halves and
    // the 2-unit pen draws 1 unit wide.
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (s == u"chevron.down") {
        p.drawPolyline(QPolygonF{QPointF(5, 9), QPointF(12, 16), QPointF(19, 9)});
    } else if (s == u"magnifyingglass") {
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
    } else if (s == u"house") {
        p.drawPolyline(QPolygonF{QPointF(3, 12), QPointF(12, 3.5), QPointF(21, 12)});
        p.drawPolyline(QPolygonF{QPointF(6, 10), QPointF(6, 20.5), QPointF(18, 20.5), QPointF(18, 10)});
        p.drawRect(QRectF(10, 14, 4, 6.5));
    } else if (s == u"sparkles") {
        // Four quadratic curves with the centre as control point make a four-pointed star reaching
        // r along each axis, filled rather than stroked.
        auto star = [&](QPointF c, qreal r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            path.quadTo(c, QPointF(c.x() + r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() + r));
            path.quadTo(c, QPointF(c.x() - r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() - r));
            p.fillPath(path, color);
        };
        star(QPointF(10, 13), 8.5);
        star(QPointF(19, 5), 4);
        star(QPointF(19.5, 19), 3);
    } else if (s == u"ellipsis.circle") {
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (qreal x : {7.5, 12.0, 16.5})
            p.drawEllipse(QPointF(x, 12), 1.6, 1.6);
    } else if (s == u"folder.badge.plus") {
        QPainterPath folder;
        folder.moveTo(2.5, 19.5);
        folder.lineTo(2.5, 5);
        folder.lineTo(9, 5);
        folder.lineTo(11, 7.5);
        folder.lineTo(15, 7.5);
        p.drawPath(folder);
        p.drawLine(QPointF(2.5, 19.5), QPointF(13, 19.5));
        p.drawLine(QPointF(18.5, 12), QPointF(18.5, 22));
        p.drawLine(QPointF(13.5, 17), QPointF(23.5, 17));
    } else {
        // A name without a glyph gives a null pixmap, which icon() turns into a null QIcon.
        return {};
    }
    return pixmap;
}
} // namespace

QIcon icon(const QString &symbol, int size, const QColor &color)
{
    if (SymbolIcon::knownSymbols().contains(symbol))
        return SymbolIcon::icon(symbol, size, color);
    static const QHash<QString, QStringList> themeNames{
        {QStringLiteral("chevron.down"), {QStringLiteral("pan-down-symbolic"), QStringLiteral("go-down")}},
        {QStringLiteral("sparkles"), {QStringLiteral("starred-symbolic"), QStringLiteral("starred")}},
        {QStringLiteral("ellipsis.circle"), {QStringLiteral("view-more-symbolic"), QStringLiteral("open-menu-symbolic")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find-symbolic"), QStringLiteral("edit-find")}},
        {QStringLiteral("folder.badge.plus"), {QStringLiteral("folder-new-symbolic"), QStringLiteral("folder-new")}},
        {QStringLiteral("house"), {QStringLiteral("user-home-symbolic"), QStringLiteral("user-home")}},
    };
    // A symbol missing from the hash gets an empty list, so the loop is skipped and the painted
    // glyph decides.
    for (const QString &name : themeNames.value(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    // The default invalid colour falls back to the palette's window text colour.
    const QColor ink = color.isValid() ? color : QGuiApplication::palette().color(QPalette::WindowText);
    const QPixmap pixmap = painted(symbol, size, ink);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

} // namespace TerminalIcons
