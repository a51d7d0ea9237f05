/*
 * Turns a symbol name into a pixmap or icon by trying, in order, a monochrome theme icon tinted in
 * the asked colour, a full-colour theme icon, a vector drawing in a 24 × 24 box, a page outline
 * carrying a mark, and the style's standard pixmap. The table of entries decides which of these a
 * name may use, and freshPixmap walks them in that order. SymbolIcon::pixmap puts that walk behind
 * Qt's pixmap cache, keyed by symbol, size, colour, ratio and theme. Icons and labels defer the
 * work to their first paint, through SymbolIconEngine and through the SymbolLabelPainter event
 * filter.
 */
#include "ui/SymbolIcon.h"

#include "ui/BaseStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPalette>
#include <QPixmapCache>
#include <QStyle>
#include <QtMath>

#include <cmath>
#include <optional>

namespace {

// freshPixmap reads these fields in order: symbolic, then coloured, then the drawing, then mark,
// then standard. A name missing from the table gets a default Entry with empty lists, no mark and
// no standard, so it goes to paintedPixmap, which draws a ring when no glyph matches.
struct Entry {
    QStringList symbolic; // monochrome theme icons, tinted in the asked colour
    QStringList coloured; // full-colour theme icons, drawn as they are
    QString mark = {};    // no theme, no drawing: a page with this mark (a kind of file)
    std::optional<QStyle::StandardPixmap> standard = {}; // last resort: the style's own icon
};

// Built once on first use and returned by reference. An entry whose two lists are both empty has
// no theme name to try, so freshPixmap always paints it.
const QHash<QString, Entry> &table()
{
    static const QHash<QString, Entry> names = {
        {"exclamationmark.triangle.fill", {{"dialog-warning-symbolic", "dialog-warning"}, {}}},
        {"arrow.down.circle.fill", {{"go-down-symbolic", "go-down"}, {}}},
        {"arrow.up.circle.fill", {{"go-up-symbolic", "go-up"}, {}}},
        {"pencil.circle.fill", {{"document-edit-symbolic", "document-edit"}, {}}},
        {"checkmark.circle", {{"emblem-ok-symbolic", "object-select-symbolic"}, {}}},
        {"checkmark.circle.fill", {{"emblem-ok-symbolic", "object-select-symbolic", "dialog-ok"}, {}}},
        {"xmark.circle", {{"window-close-symbolic", "window-close"}, {}}},
        {"xmark.circle.fill", {{"window-close-symbolic", "dialog-cancel"}, {}}},
        {"xmark.octagon.fill", {{}, {}}},
        {"gearshape", {{"emblem-system-symbolic", "preferences-system-symbolic", "preferences-system"}, {}}},
        {"pin.fill", {{"view-pin-symbolic", "view-pin"}, {}}},
        {"power", {{"system-shutdown-symbolic", "system-shutdown"}, {}}},
        {"power.circle", {{}, {}}},
        {"power.circle.fill", {{}, {}}},
        {"plus", {{"list-add-symbolic", "list-add"}, {}}},
        {"plus.circle", {{"list-add-symbolic", "list-add"}, {}}},
        {"globe", {{"web-browser-symbolic", "applications-internet"}, {}}},
        {"f.circle.fill", {{}, {}}},
        {"chevron.left", {{"go-previous-symbolic", "go-previous"}, {}}},
        {"chevron.right", {{"go-next-symbolic", "go-next"}, {}}},
        {"chevron.down", {{"pan-down-symbolic", "go-down"}, {}}},
        {"externaldrive.connected.to.line.below", {{"drive-harddisk-symbolic", "drive-harddisk"}, {}}},
        {"note.text", {{"text-x-generic-symbolic", "accessories-text-editor"}, {}}},
        {"terminal", {{"utilities-terminal-symbolic", "utilities-terminal"}, {}}},
        {"cylinder", {{}, {}}},
        {"folder", {{"folder-symbolic", "folder"}, {}}},
        {"folder.fill", {{"folder-symbolic", "folder"}, {}}},
        {"folder.badge.plus", {{"folder-new-symbolic", "folder-new"}, {}}},
        {"folder.fill.badge.plus", {{"folder-new-symbolic", "folder-new"}, {}}},
        {"memorychip", {{}, {}}},
        {"sparkles", {{"starred-symbolic", "starred"}, {}}},
        {"ellipsis.circle", {{"view-more-symbolic", "open-menu-symbolic"}, {}}},
        {"magnifyingglass", {{"edit-find-symbolic", "edit-find"}, {}}},
        {"house", {{"user-home-symbolic", "user-home"}, {}}},
        {"arrow.up", {{"go-up-symbolic"}, {"go-up"}}},
        // Painted only: the themes' counterparts are coloured pictures that do not take a tint.
        {"arrow.clockwise", {{}, {}}},
        {"arrow.up.right.square", {{}, {}}},
        {"wifi.exclamationmark", {{}, {}}},
        // The database workbench. The selection marks stay painted: they are state, drawn alike
        // in every theme.
        {"circle", {{}, {}}},
        {"largecircle.fill.circle", {{}, {}}},
        {"play.circle.fill", {{"media-playback-start-symbolic", "media-playback-start"}, {}}},
        {"stop.circle.fill", {{"media-playback-stop-symbolic", "media-playback-stop"}, {}}},
        {"cylinder.split.1x2", {{}, {}}},
        {"server.rack", {{"network-server-symbolic", "network-server"}, {}}},
        {"tablecells", {{"x-office-spreadsheet-symbolic", "x-office-spreadsheet"}, {}}},
        {"doc.on.doc", {{"edit-copy-symbolic", "edit-copy"}, {}}},
        // Kinds of file: each keeps an icon of its own where the theme provides one, and where it
        // does not, its drawing or a page with its own mark.
        {"doc.text", {{"text-x-script-symbolic", "text-x-generic-symbolic"}, {"text-x-script", "text-x-source"}}},
        {"doc.text.below.ecg",
         {{"text-x-generic-template-symbolic"}, {"text-x-generic-template", "application-json"}, "{}"}},
        {"doc.plaintext", {{"text-x-generic-symbolic"}, {"text-x-generic"}, "≡"}},
        {"photo", {{"image-x-generic-symbolic"}, {"image-x-generic"}, "▲"}},
        {"film", {{"video-x-generic-symbolic"}, {"video-x-generic"}, "▶"}},
        {"music.note", {{"audio-x-generic-symbolic"}, {"audio-x-generic"}, "♪"}},
        {"doc.richtext", {{"x-office-document-symbolic"}, {"application-pdf", "x-office-document"}, "P"}},
        {"archivebox", {{"package-x-generic-symbolic"}, {"package-x-generic", "application-x-archive"}, "Z"}},
        {"doc", {{"application-x-generic-symbolic"}, {"application-x-generic", "unknown"}, {}, QStyle::SP_FileIcon}},
    };
    return names;
}

QPixmap blank(int size, qreal devicePixelRatio)
{
    const int device = std::max(1, int(std::lround(size * devicePixelRatio)));
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// SourceIn keeps each pixel's alpha and replaces its colour, so a monochrome theme icon takes the
// asked colour. The rectangle is in logical units because painting on a pixmap with a ratio set is
// already scaled by that ratio.
QPixmap tinted(QPixmap pixmap, const QColor &color)
{
    QPainter p(&pixmap);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), color);
    return pixmap;
}

// Returns the first name the current theme has, or a null icon when none matches or the list is
// empty. The empty case returns before the cache is touched.
QIcon firstThemeIcon(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    // A look-up walks the theme's folders (and, for a name the theme lacks, every one of them):
    // each list of names is looked up once per theme.
    static QHash<QString, QIcon> found;
    // Example key: theme name, '|', the search paths joined by ':', '|', then
    // "go-up-symbolic,go-up". A change of theme or search paths gives a new key, so stale results
    // are not reused; the old entries stay in the hash.
    const QString key = QIcon::themeName() + QLatin1Char('|') + QIcon::themeSearchPaths().join(QLatin1Char(':'))
        + QLatin1Char('|') + names.join(QLatin1Char(','));
    if (const auto it = found.constFind(key); it != found.constEnd())
        return *it;
    QIcon icon;
    // The first name the theme has wins, and later names are not looked at, so each list is
    // ordered by preference.
    for (const QString &name : names) {
        if (QIcon::hasThemeIcon(name)) {
            icon = QIcon::fromTheme(name);
            break;
        }
    }
    // A null result is stored as well, so a list the theme lacks is not searched again.
    found.insert(key, icon);
    return icon;
}

// An invalid colour, such as a default-constructed QColor, stands for the application palette's
// window text colour, so callers can pass QColor() to get the default.
QColor resolved(const QColor &color)
{
    if (color.isValid())
        return color;
    return QGuiApplication::palette().color(QPalette::WindowText);
}

// A page with a folded corner and the kind's mark on it.
QPixmap paintedPage(const QString &mark, int size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap = blank(size, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // For size 24: the page is 17.28 wide and 22.08 tall at (3.36, 0.96), and the folded corner
    // takes about 5.18 of the width.
    const qreal w = size * 0.72, h = size * 0.92, x = (size - w) / 2, y = (size - h) / 2, fold = w * 0.3;
    QPainterPath page;
    page.moveTo(x, y);
    page.lineTo(x + w - fold, y);
    page.lineTo(x + w, y + fold);
    page.lineTo(x + w, y + h);
    page.lineTo(x, y + h);
    page.closeSubpath();
    // The pen width grows with the size but never drops below 1: at 24 it is about 1.71.
    p.setPen(QPen(color, std::max(1.0, size / 14.0)));
    p.drawPath(page);
    // A blank or space-only mark leaves just the outline. A single character is set at half the
    // size and longer marks at 0.36 of it, never under 5 px: at size 24 one character gets 12 px
    // and two get 8; at size 8 two characters get 5.
    if (!mark.trimmed().isEmpty()) {
        QFont font = QGuiApplication::font();
        font.setPixelSize(std::max(5, int(size * (mark.size() > 1 ? 0.36 : 0.5))));
        font.setBold(true);
        p.setFont(font);
        // The text box starts below part of the fold, so the mark is centred clear of the folded
        // corner.
        p.drawText(QRectF(x, y + fold * 0.6, w, h - fold * 0.6), Qt::AlignCenter, mark);
    }
    return pixmap;
}

// Glyphs drawn in a 24 × 24 box, scaled to the requested size.
bool paintGlyph(QPainter &p, const QString &s, const QColor &c)
{
    // Draws in 24 × 24 coordinates, so callers must scale the painter first. It returns false for
    // a name it does not know; pen and brush have already been set by then, but nothing has been
    // drawn.
    const QPen line(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen thin(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    // The shared outline, spanning 2.5 to 21.5, for every round symbol.
    const QRectF circle(2.5, 2.5, 19, 19);
    // Leaves the pen at NoPen, so a branch that strokes afterwards must set a pen again, as cutPen
    // does.
    auto filledCircle = [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(circle);
        p.setBrush(Qt::NoBrush);
    };
    // Cut-out strokes inside filled shapes.
    auto cutPen = [&](qreal width) {
        // From here on everything drawn erases to transparency, so the strokes show as holes in
        // the filled shape. The mode is never switched back, so each branch calls this only after
        // its filled parts are drawn.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };

    if (s == "exclamationmark.triangle.fill") {
        QPainterPath tri;
        tri.moveTo(12, 2.5);
        tri.lineTo(22.5, 21);
        tri.lineTo(1.5, 21);
        tri.closeSubpath();
        p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(c);
        p.drawPath(tri);
        cutPen(2.2);
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17.5));
    } else if (s == "arrow.down.circle.fill" || s == "arrow.up.circle.fill") {
        filledCircle();
        cutPen(2.2);
        const bool down = s.startsWith("arrow.down");
        // Pointing down puts the tail at 7, the tip at 17 and the wings at 12.5. Pointing up
        // mirrors this: tip at 7, tail at 17, wings at 11.5.
        const qreal tip = down ? 17 : 7, tail = down ? 7 : 17, wing = down ? 12.5 : 11.5;
        p.drawLine(QPointF(12, tail), QPointF(12, tip));
        p.drawLine(QPointF(7.5, wing), QPointF(12, tip));
        p.drawLine(QPointF(16.5, wing), QPointF(12, tip));
    } else if (s == "pencil.circle.fill") {
        filledCircle();
        cutPen(2.6);
        p.drawLine(QPointF(8, 16), QPointF(15.5, 8.5));
        p.drawPoint(QPointF(7.2, 16.8));
    } else if (s == "checkmark.circle") {
        p.drawEllipse(circle);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}));
    } else if (s == "gearshape") {
        p.save();
        p.translate(12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Eight teeth, each rotated 45° about the centre, make one full turn. The restore
        // afterwards undoes the translate and rotate, so the hole is cut at (12, 12) in plain box
        // coordinates.
        for (int i = 0; i < 8; ++i) {
            p.drawRoundedRect(QRectF(-1.8, -10.5, 3.6, 5), 1, 1);
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 7.5, 7.5);
        p.restore();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(12, 12), 3, 3);
    } else if (s == "pin.fill") {
        p.setBrush(c);
        p.drawRoundedRect(QRectF(8, 3, 8, 9), 2, 2);
        p.drawLine(QPointF(5.5, 12.5), QPointF(18.5, 12.5));
        p.drawLine(QPointF(12, 12.5), QPointF(12, 21));
    } else if (s == "power" || s == "power.circle" || s == "power.circle.fill") {
        // The filled variant cuts its strokes out of a disc. The ring variant draws a thin circle
        // and then goes back to the normal pen. Plain "power" has no ring, a larger arc (radius 8)
        // and a stem starting at 3.
        const bool filled = s == "power.circle.fill";
        const bool ring = s != "power";
        if (filled) {
            filledCircle();
            cutPen(2.0);
        } else if (ring) {
            p.setPen(thin);
            p.drawEllipse(circle);
            p.setPen(line);
        }
        const qreal r = ring ? 5.5 : 8;
        const QRectF arc(12 - r, 13 - r, 2 * r, 2 * r);
        // Qt angles are in sixteenths of a degree. Starting at 60° and sweeping 300° clockwise
        // ends at 120°, which leaves a 60° gap centred on the top.
        p.drawArc(arc, 60 * 16, -300 * 16); // open at the top, where the stem stands
        p.drawLine(QPointF(12, ring ? 6.5 : 3), QPointF(12, ring ? 12 : 12));
    } else if (s == "plus.circle") {
        p.drawEllipse(circle);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
    } else if (s == "globe") {
        p.setPen(thin);
        p.drawEllipse(circle);
        p.drawEllipse(QRectF(8, 2.5, 8, 19));
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        p.drawLine(QPointF(4.5, 7), QPointF(19.5, 7));
        p.drawLine(QPointF(4.5, 17), QPointF(19.5, 17));
    } else if (s == "f.circle.fill") {
        filledCircle();
        cutPen(2.4);
        p.drawLine(QPointF(10.5, 17.5), QPointF(10.5, 9.5));
        p.drawArc(QRectF(10.5, 6.5, 6, 6), 180 * 16, -110 * 16);
        p.drawLine(QPointF(8.5, 11.5), QPointF(14, 11.5));
    } else if (s == "chevron.left" || s == "chevron.right") {
        const bool left = s == "chevron.left";
        // a is the x of the two open ends and b the x of the point: the left chevron points to 8.5
        // with its ends at 14.5.
        const qreal a = left ? 14.5 : 9.5, b = left ? 8.5 : 15.5;
        p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(a, 5), QPointF(b, 12), QPointF(a, 19)}));
    } else if (s == "externaldrive.connected.to.line.below") {
        p.setPen(thin);
        p.drawRoundedRect(QRectF(3, 4, 18, 9), 2.5, 2.5);
        p.drawPoint(QPointF(17, 8.5));
        p.drawLine(QPointF(12, 13), QPointF(12, 18));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 18.5), 1.4, 1.4);
    } else if (s == "note.text") {
        p.setPen(thin);
        p.drawRoundedRect(QRectF(4, 3, 16, 18), 2.5, 2.5);
        // The last of the three lines stops at 13 instead of 16.5.
        for (qreal y : {8.0, 12.0, 16.0})
            p.drawLine(QPointF(7.5, y), QPointF(y == 16.0 ? 13.0 : 16.5, y));
    } else if (s == "terminal") {
        p.setPen(thin);
        p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2.5, 2.5);
        p.drawPolyline(QPolygonF({QPointF(6.5, 9), QPointF(9.5, 12), QPointF(6.5, 15)}));
        p.drawLine(QPointF(11.5, 15.5), QPointF(16.5, 15.5));
    } else if (s == "cylinder") {
        p.setPen(thin);
        p.drawEllipse(QRectF(4, 3, 16, 5.5));
        p.drawLine(QPointF(4, 5.75), QPointF(4, 18.25));
        p.drawLine(QPointF(20, 5.75), QPointF(20, 18.25));
        // Starting at 180° and sweeping 180° counter-clockwise passes through 270°, the bottom, so
        // only the lower half of the base shows.
        p.drawArc(QRectF(4, 15.5, 16, 5.5), 180 * 16, 180 * 16);
    } else if (s == "folder") {
        QPainterPath path;
        path.moveTo(3, 7);
        path.lineTo(3, 5.5);
        path.quadTo(3, 4, 4.5, 4);
        path.lineTo(9, 4);
        path.lineTo(11, 6.5);
        path.lineTo(19.5, 6.5);
        path.quadTo(21, 6.5, 21, 8);
        path.lineTo(21, 18.5);
        path.quadTo(21, 20, 19.5, 20);
        path.lineTo(4.5, 20);
        path.quadTo(3, 20, 3, 18.5);
        path.closeSubpath();
        p.setPen(thin);
        p.drawPath(path);
        p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
    } else if (s == "memorychip") {
        p.setPen(thin);
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
        for (qreal t : {9.0, 12.0, 15.0}) {
            p.drawLine(QPointF(t, 3), QPointF(t, 6));
            p.drawLine(QPointF(t, 18), QPointF(t, 21));
            p.drawLine(QPointF(3, t), QPointF(6, t));
            p.drawLine(QPointF(18, t), QPointF(21, t));
        }
    } else if (s == "arrow.clockwise") {
        // An open circle whose end, just left of the top, carries the head pointing clockwise.
        const QPointF centre(12, 13);
        const qreal radius = 8;
        const qreal end = 100; // degrees, counter-clockwise from three o'clock
        // The start is 400°, which is 40°; sweeping 300° clockwise ends at 100°. The 60° gap is to
        // the upper right, and the arc's end at 100° is where the head sits.
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), int((end + 300) * 16),
                  -300 * 16);
        const qreal a = qDegreesToRadians(end);
        // The y term is negated because screen y grows downward. At 100° the tip lands near
        // (10.61, 5.12), and `along`, about (0.98, -0.17), points right and slightly up, which is
        // clockwise at the top.
        const QPointF tip = centre + QPointF(radius * std::cos(a), -radius * std::sin(a));
        const QPointF along(std::sin(a), std::cos(a)); // the clockwise direction at the tip
        const QPointF across(-along.y(), along.x());
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The head's point lies 3.5 ahead of the tip, and its base lies 1.5 behind it, spreading 4
        // to each side.
        p.drawPolygon(QPolygonF{tip + along * 3.5, tip - along * 1.5 + across * 4, tip - along * 1.5 - across * 4});
    } else if (s == "arrow.up.right.square") {
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
        p.drawLine(QPointF(8.5, 15.5), QPointF(15.5, 8.5));
        p.drawPolyline(QPolygonF{QPointF(10, 8.5), QPointF(15.5, 8.5), QPointF(15.5, 14)});
    } else if (s == "wifi.exclamationmark") {
        auto dot = [&](QPointF centre, qreal radius) {
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(centre, radius, radius);
            p.restore();
        };
        const QPointF centre(9.5, 20);
        for (const qreal radius : {4.5, 8.5, 12.5})
            p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 45 * 16, 90 * 16);
        dot(QPointF(9.5, 19.5), 1.6);
        // The separate exclamation mark at the right edge: a stroke above a dot.
        p.drawLine(QPointF(21.5, 7), QPointF(21.5, 14.5));
        dot(QPointF(21.5, 19), 1.4);
    } else if (s == "chevron.down") {
        p.drawPolyline(QPolygonF{QPointF(5, 9), QPointF(12, 16), QPointF(19, 9)});
    } else if (s == "magnifyingglass") {
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
    } else if (s == "house") {
        p.drawPolyline(QPolygonF{QPointF(3, 12), QPointF(12, 3.5), QPointF(21, 12)});
        p.drawPolyline(QPolygonF{QPointF(6, 10), QPointF(6, 20.5), QPointF(18, 20.5), QPointF(18, 10)});
        p.drawRect(QRectF(10, 14, 4, 6.5));
    } else if (s == "sparkles") {
        // Each curve bends toward the centre, which serves as its control point, so the four
        // points are joined by inward-pinched sides. r is the distance from the centre to each
        // point.
        auto star = [&](QPointF centre, qreal r) {
            QPainterPath path;
            path.moveTo(centre.x(), centre.y() - r);
            path.quadTo(centre, QPointF(centre.x() + r, centre.y()));
            path.quadTo(centre, QPointF(centre.x(), centre.y() + r));
            path.quadTo(centre, QPointF(centre.x() - r, centre.y()));
            path.quadTo(centre, QPointF(centre.x(), centre.y() - r));
            p.fillPath(path, c);
        };
        star(QPointF(10, 13), 8.5);
        star(QPointF(19, 5), 4);
        star(QPointF(19.5, 19), 3);
    } else if (s == "ellipsis.circle") {
        p.drawEllipse(circle);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (qreal x : {7.5, 12.0, 16.5})
            p.drawEllipse(QPointF(x, 12), 1.6, 1.6);
    } else if (s == "folder.badge.plus") {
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
    } else if (s == "circle") {
        p.drawEllipse(circle);
    } else if (s == "largecircle.fill.circle") {
        p.drawEllipse(circle);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(7, 7, 10, 10));
    } else if (s == "xmark.circle") {
        p.drawEllipse(circle);
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
    } else if (s == "xmark.circle.fill" || s == "checkmark.circle.fill") {
        filledCircle();
        cutPen(2.4);
        if (s.startsWith("xmark")) {
            p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
            p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        } else {
            p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}));
        }
    } else if (s == "xmark.octagon.fill") {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Vertices at 22.5° + 45° steps, radius 10 around (12, 12), so the flat sides face up,
            // down, left and right.
            const qreal a = qDegreesToRadians(22.5 + 45.0 * i);
            octagon << QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(octagon);
        cutPen(2.4);
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
    } else if (s == "play.circle.fill" || s == "stop.circle.fill") {
        filledCircle();
        // The play triangle or stop square is filled in Clear mode, so it is cut out of the disc
        // instead of stroked.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        if (s.startsWith("play"))
            p.drawPolygon(QPolygonF({QPointF(9.5, 7.5), QPointF(17, 12), QPointF(9.5, 16.5)}));
        else
            p.drawRoundedRect(QRectF(8.5, 8.5, 7, 7), 1, 1);
    } else if (s == "cylinder.split.1x2") {
        p.drawEllipse(QRectF(5, 3, 14, 5));
        p.drawLine(QPointF(5, 5.5), QPointF(5, 18.5));
        p.drawLine(QPointF(19, 5.5), QPointF(19, 18.5));
        p.drawArc(QRectF(5, 9.5, 14, 5), 180 * 16, 180 * 16);
        p.drawArc(QRectF(5, 16, 14, 5), 180 * 16, 180 * 16);
    } else if (s == "server.rack") {
        // Three bars 5 tall at y 3, 10 and 17, with a gap of 2 between them, each carrying a dot
        // near its right end.
        for (qreal y : {3.0, 10.0, 17.0}) {
            p.drawRoundedRect(QRectF(3, y, 18, 5), 1.5, 1.5);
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
    } else if (s == "doc.text") {
        p.setPen(thin);
        p.drawRoundedRect(QRectF(5, 2.5, 14, 19), 2, 2);
        for (qreal y : {8.5, 12.0, 15.5})
            p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
    } else if (s == "plus") {
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    } else if (s == "folder.fill" || s == "folder.fill.badge.plus") {
        QPainterPath folder;
        folder.moveTo(2, 6.5);
        folder.lineTo(9, 6.5);
        folder.lineTo(11, 9);
        folder.lineTo(22, 9);
        folder.lineTo(22, 19.5);
        folder.lineTo(2, 19.5);
        folder.closeSubpath();
        p.fillPath(folder, c);
        // The plus is cut out of the filled folder; plain "folder.fill" keeps the solid shape.
        if (s.endsWith("badge.plus")) {
            cutPen(2.2);
            p.drawLine(QPointF(15, 11.5), QPointF(15, 17.5));
            p.drawLine(QPointF(12, 14.5), QPointF(18, 14.5));
        }
    } else if (s == "arrow.up") {
        p.drawLine(QPointF(12, 20), QPointF(12, 4.5));
        p.drawPolyline(QPolygonF({QPointF(6, 10.5), QPointF(12, 4.5), QPointF(18, 10.5)}));
    } else {
        // Callers choose what stands in: paintedPixmap draws a ring, and hasDrawing records the
        // name as having no drawing.
        return false;
    }
    return true;
}

// Whether the symbol has a drawing of its own (asked once per symbol).
bool hasDrawing(const QString &symbol)
{
    // One answer per symbol for the life of the program. The probe paints into a QPicture, which
    // only records commands.
    static QHash<QString, bool> known;
    const auto it = known.constFind(symbol);
    if (it != known.constEnd())
        return *it;
    // Recorded, not rasterised: nothing is drawn, and no drawing thread starts for it.
    QPicture probe;
    QPainter p(&probe);
    // The assignment both caches and returns paintGlyph's answer.
    return known[symbol] = paintGlyph(p, symbol, Qt::black);
}

// The colour a symbol is drawn in while its control is disabled.
QColor disabledColor(const QColor &color)
{
    // Keeps the colour and scales its own alpha by 0.35: opaque gives 0.35, and an alpha of 0.5
    // gives 0.175.
    return BaseStyle::withOpacity(resolved(color), resolved(color).alphaF() * 0.35);
}

// The symbol as the theme or the drawing gives it, made anew.
QPixmap freshPixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // value() gives a default Entry for an unknown name, which leads to the painted ring further
    // down.
    const Entry entry = table().value(symbol);
    const QSize box(size, size);
    // Monochrome theme icons come first and take the colour; coloured ones come second and ignore
    // it.
    if (const QIcon theme = firstThemeIcon(entry.symbolic); !theme.isNull())
        return tinted(theme.pixmap(box, devicePixelRatio), resolved(color));
    if (const QIcon theme = firstThemeIcon(entry.coloured); !theme.isNull())
        return theme.pixmap(box, devicePixelRatio);
    // A drawing outranks a mark or standard pixmap. paintedPixmap is also the choice when the
    // entry offers neither of those, and there it may paint the ring.
    if (hasDrawing(symbol) || (entry.mark.isEmpty() && !entry.standard))
        return SymbolIcon::paintedPixmap(symbol, size, color, devicePixelRatio);
    // Only reached for names without a drawing, like most kinds of file.
    if (!entry.mark.isEmpty())
        return paintedPage(entry.mark, size, resolved(color), devicePixelRatio);
    // Reached only when `standard` is set, since an entry with no mark and no standard was already
    // handled above.
    return QApplication::style()->standardIcon(*entry.standard).pixmap(box, devicePixelRatio);
}

// An icon that looks its symbol up and draws it only when it is first painted, in the mode and
// at the device pixel ratio asked for then: a window builds many buttons before it is shown, and
// their theme look-ups would all come before it appears.
class SymbolIconEngine : public QIconEngine {
public:
    // Holds only the symbol, its logical size and its colour. Every request goes through
    // SymbolIcon::pixmap and so through its shared cache.
    SymbolIconEngine(const QString &symbol, int size, const QColor &color)
        : m_symbol(symbol), m_size(size), m_color(color)
    {
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // `size` is in device pixels: twice the symbol's size or more asks for the sharp copy.
        const qreal ratio = size.width() >= 2 * m_size && size.height() >= 2 * m_size ? 2.0 : 1.0;
        // A disabled icon is drawn in the faded colour; every other mode uses the stored one.
        const QColor color = mode == QIcon::Disabled ? disabledColor(m_color) : m_color;
        QPixmap shown = SymbolIcon::pixmap(m_symbol, m_size, color, ratio);
        // The result is only ever shrunk to fit the request, keeping its aspect; it is never
        // enlarged.
        if (shown.width() > size.width() || shown.height() > size.height())
            shown = shown.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return shown;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The ratio comes from the painter's device, or 1 when the painter has none.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap shown = pixmap(rect.size() * ratio, mode, state);
        shown.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, shown);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Never reports more than the symbol's own size, even for larger requests.
        return QSize(m_size, m_size).boundedTo(size);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // The 1× and 2× sizes that pixmap() can produce without scaling.
        return {QSize(m_size, m_size), QSize(2 * m_size, 2 * m_size)};
    }

    // A copy needs only the three fields, since nothing is drawn or stored ahead of time.
    QIconEngine *clone() const override { return new SymbolIconEngine(m_symbol, m_size, m_color); }
    QString key() const override { return QStringLiteral("SymbolIconEngine"); }

private:
    QString m_symbol;
    int m_size;
    QColor m_color;
};

// While these properties are set on a label its drawing is still pending; the filter checks for
// the size and clears both once it has drawn.
constexpr const char *pendingSymbolSize = "symbolPendingSize";
constexpr const char *pendingSymbolColor = "symbolPendingColor";

// Gives a symbol label its pixmap just before its first paint, at the label's own device pixel
// ratio, then lets go of it.
class SymbolLabelPainter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only paint events are handled, and the filter returns false throughout, so the label
        // always paints itself, by then with the new pixmap.
        if (event->type() != QEvent::Paint)
            return false;
        auto *label = qobject_cast<QLabel *>(watched);
        // Any other object, or a label whose drawing was already done, is left alone.
        if (!label || !label->property(pendingSymbolSize).isValid())
            return false;
        const int size = label->property(pendingSymbolSize).toInt();
        const QColor color = label->property(pendingSymbolColor).value<QColor>();
        // The properties are cleared and the filter removed before drawing, so later paints of
        // this label bypass it.
        label->setProperty(pendingSymbolSize, QVariant());
        label->setProperty(pendingSymbolColor, QVariant());
        label->removeEventFilter(this);
        // Draws at the label's device pixel ratio as it is now, using the "symbol" property that
        // setSymbol stored.
        label->setPixmap(SymbolIcon::pixmap(label->property("symbol").toString(), size, color,
                                            label->devicePixelRatioF()));
        return false;
    }
};

} // namespace

namespace SymbolIcon {

QStringList themeNames(const QString &symbol)
{
    // Symbolic names come first, then coloured ones; an unknown symbol gives an empty list.
    const Entry entry = table().value(symbol);
    return entry.symbolic + entry.coloured;
}

QStringList knownSymbols()
{
    // In QHash order, which is unspecified.
    return table().keys();
}

bool hasThemeIcon(const QString &symbol)
{
    // Uses the same per-theme look-up cache as freshPixmap.
    return !firstThemeIcon(themeNames(symbol)).isNull();
}

// Skips the theme and the cache and always draws.
QPixmap paintedPixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap = blank(size, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit box onto the asked size: size 16 scales by 0.667, size 48 by 2.
    p.scale(size / 24.0, size / 24.0);
    if (!paintGlyph(p, symbol, resolved(color))) {
        // An unknown symbol still shows something: a ring.
        p.setPen(QPen(resolved(color), 1.6));
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    }
    return pixmap;
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // Rows, delegates and round buttons ask for the same few symbols on every paint and every
    // new view: each is looked up and tinted once and then shared through Qt's pixmap cache. The
    // theme is part of the key, since it may change under a running program.
    const QString key = QStringLiteral("symbol|") + symbol + QLatin1Char('|') + QString::number(size)
        + QLatin1Char('|') + QString::number(resolved(color).rgba(), 16) + QLatin1Char('|')
        + QString::number(devicePixelRatio) + QLatin1Char('|') + QIcon::themeName() + QLatin1Char('|')
        + QIcon::themeSearchPaths().join(QLatin1Char(':'));
    QPixmap shared;
    // Qt's pixmap cache can evict entries; a miss just builds the pixmap again.
    if (QPixmapCache::find(key, &shared))
        return shared;
    shared = freshPixmap(symbol, size, color, devicePixelRatio);
    QPixmapCache::insert(key, shared);
    return shared;
}

QIcon icon(const QString &symbol, int size, const QColor &color)
{
    // Nothing is looked up or drawn here; the engine does it on first paint.
    return QIcon(new SymbolIconEngine(symbol, size, color));
}

void setSymbol(QLabel *label, const QString &symbol, int size, const QColor &color)
{
    label->setProperty("symbol", symbol);
    // The label takes exactly the symbol's logical size.
    label->setFixedSize(size, size);
    // Drawn when the label is first painted (a window builds many before it is shown); a label
    // already on screen is drawn again at once.
    label->setProperty(pendingSymbolSize, size);
    label->setProperty(pendingSymbolColor, color);
    // Created once, on first use, and parented to the application instance, so a QCoreApplication
    // must already exist.
    static SymbolLabelPainter *painter = new SymbolLabelPainter(QCoreApplication::instance());
    // Removing before installing keeps this filter installed once, even when a label's symbol is
    // set more than once.
    label->removeEventFilter(painter);
    label->installEventFilter(painter);
    // Schedules a paint, so a label already on screen redraws with the new symbol straight away.
    label->update();
}

QLabel *label(const QString &symbol, int size, const QColor &color, QWidget *parent)
{
    // The parent, when given, owns the label; with a null parent the caller does.
    auto *l = new QLabel(parent);
    setSymbol(l, symbol, size, color);
    return l;
}

} // namespace SymbolIcon
