/*
 * Draws the workbench's named symbols. pixmap tries the theme names listed for a symbol and tints
 * the first theme icon that renders. Otherwise it falls back to paint, which draws the symbol with
 * lines and fills in a 24-unit box scaled to the requested size. Symbols with no listed names,
 * such as "circle" or "cylinder.split.1x2", are always painted. A name paint does not know yields
 * a fully transparent pixmap. label and setSymbol put the result on a QLabel fixed to the symbol's
 * size and tagged with its name.
 */
#include "database/views/DBGlyph.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace DBGlyph {

namespace {

// Drawn in a 24 × 24 box.
void paint(QPainter &p, const QString &s, const QColor &c)
{
    // Widths are in box units and scale with the painter: at size 12 this 2-unit pen is 1 logical
    // pixel wide.
    const QPen line(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    // With the 2-unit pen, the circle's stroke reaches from 1.5 to 22.5 and stays inside the
    // 24-unit box.
    const QRectF circle(2.5, 2.5, 19, 19);
    auto fillCircle = [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(circle);
    };
    // Clear makes every pixel drawn next transparent, so the following shape becomes a hole in the
    // filled circle. The black brush and pen only give the shape its coverage. The mode is never
    // reset, so a cut must be the last thing drawn.
    auto cut = [&] {
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setBrush(Qt::black);
        p.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    if (s == "chevron.down") {
        p.drawPolyline(QPolygonF({QPointF(5, 9), QPointF(12, 16), QPointF(19, 9)}));
    } else if (s == "chevron.right") {
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
    } else if (s == "circle") {
        p.drawEllipse(circle);
    } else if (s == "largecircle.fill.circle") {
        p.drawEllipse(circle);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(7, 7, 10, 10));
    } else if (s == "plus.circle" || s == "xmark.circle") {
        p.drawEllipse(circle);
        if (s == "plus.circle") {
            p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
            p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        } else {
            p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
            p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        }
    } else if (s == "play.circle.fill") {
        fillCircle();
        cut();
        // Without a pen, only the fill is cut and the hole's edge is not widened by a stroke.
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(9.5, 7.5), QPointF(17, 12), QPointF(9.5, 16.5)}));
    } else if (s == "stop.circle.fill") {
        fillCircle();
        cut();
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(8.5, 8.5, 7, 7), 1, 1);
    } else if (s == "cylinder.split.1x2") {
        p.drawEllipse(QRectF(5, 3, 14, 5));
        p.drawLine(QPointF(5, 5.5), QPointF(5, 18.5));
        p.drawLine(QPointF(19, 5.5), QPointF(19, 18.5));
        // Angles are in sixteenths of a degree: starting at 180° and sweeping 180°
        // counter-clockwise draws each ellipse's lower half, the front edge of a disk.
        p.drawArc(QRectF(5, 9.5, 14, 5), 180 * 16, 180 * 16);
        p.drawArc(QRectF(5, 16, 14, 5), 180 * 16, 180 * 16);
    } else if (s == "server.rack") {
        for (double y : {3.0, 10.0, 17.0}) {
            p.drawRoundedRect(QRectF(3, y, 18, 5), 1.5, 1.5);
            // With the 2-unit round-capped pen, each point is a dot near the slot's right end.
            p.drawPoint(QPointF(17, y + 2.5));
        }
    } else if (s == "tablecells") {
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
        p.drawLine(QPointF(3, 15), QPointF(21, 15));
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
    } else if (s == "doc.on.doc") {
        p.drawRoundedRect(QRectF(8, 3, 12, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(5, 8), QPointF(5, 21), QPointF(15, 21)}));
    }
}

} // namespace

QStringList themeNames(const QString &symbol)
{
    // The selection marks stay painted: they are state, drawn alike in every theme.
    static const QHash<QString, QStringList> names{
        {QStringLiteral("chevron.down"), {QStringLiteral("pan-down-symbolic"), QStringLiteral("go-down")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("pan-end-symbolic"), QStringLiteral("go-next")}},
        {QStringLiteral("plus.circle"), {QStringLiteral("list-add-symbolic"), QStringLiteral("list-add")}},
        {QStringLiteral("xmark.circle"), {QStringLiteral("window-close-symbolic"), QStringLiteral("window-close")}},
        {QStringLiteral("doc.on.doc"), {QStringLiteral("edit-copy-symbolic"), QStringLiteral("edit-copy")}},
        {QStringLiteral("play.circle.fill"),
         {QStringLiteral("media-playback-start-symbolic"), QStringLiteral("media-playback-start")}},
        {QStringLiteral("stop.circle.fill"),
         {QStringLiteral("media-playback-stop-symbolic"), QStringLiteral("media-playback-stop")}},
        {QStringLiteral("server.rack"), {QStringLiteral("network-server-symbolic"), QStringLiteral("network-server")}},
        {QStringLiteral("tablecells"),
         {QStringLiteral("x-office-spreadsheet-symbolic"), QStringLiteral("x-office-spreadsheet")}},
    };
    // An unlisted symbol gets an empty list, so pixmap goes straight to painting.
    return names.value(symbol);
}

QPixmap paintedPixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // The buffer is in device pixels, while the device pixel ratio keeps its logical size: size 14
    // at ratio 2.0 gives 28 × 28 pixels shown as 14 × 14.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit box onto the logical size; at size 14 the factor is 14/24 ≈ 0.583.
    p.scale(size / 24.0, size / 24.0);
    paint(p, symbol, color);
    return pm;
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    for (const QString &name : themeNames(symbol)) {
        if (!QIcon::hasThemeIcon(name))
            continue;
        // Tinted like the painted glyphs, so a theme icon keeps the colour that carries meaning.
        QPixmap pm = QIcon::fromTheme(name).pixmap(QSize(size, size), devicePixelRatio);
        // A listed icon that renders nothing ends the search, and later names are not tried; the
        // symbol is painted instead.
        if (pm.isNull())
            break;
        QPainter p(&pm);
        // SourceIn keeps the icon's alpha and replaces every colour with `color`, so a multicolour
        // theme icon comes out flat in that tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(QPoint(0, 0), pm.size()), color);
        return pm;
    }
    return paintedPixmap(symbol, size, color, devicePixelRatio);
}

QLabel *label(const QString &symbol, int size, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    setSymbol(l, symbol, size, color);
    return l;
}

void setSymbol(QLabel *label, const QString &symbol, int size, const QColor &color)
{
    label->setProperty("symbol", symbol);
    // The pixmap is made for the label's device pixel ratio at this call, and the label is fixed
    // to the logical size.
    label->setPixmap(pixmap(symbol, size, color, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
}

} // namespace DBGlyph
