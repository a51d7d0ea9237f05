/*
 * Maps the explorer's symbol names to pixmaps through a fixed table. For a symbol, pixmap() first
 * tries the theme's symbolic icons, tinted to the requested colour, and then its full-colour
 * icons, drawn untouched. After that it draws a page with the symbol's mark and, last, uses the
 * style's standard icon. An unknown symbol falls back to the "doc" entry, while themeNames()
 * returns an empty list for it.
 */
#include "explorer/views/ExplorerIcons.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace ExplorerIcons {

namespace {

struct Symbol {
    QStringList symbolic; // monochrome theme icons, tinted
    QStringList coloured; // full-colour theme icons, drawn as they are
    // Used only when no listed theme icon exists and the mark is empty.
    QStyle::StandardPixmap fallback;
    QString mark = {}; // files without a theme: a page with this mark, one per kind of file
};

const QHash<QString, Symbol> &table()
{
    // Built once, on the first call, as a function-local static.
    static const QHash<QString, Symbol> symbols = {
        {"folder.fill", {{"folder-symbolic"}, {"folder"}, QStyle::SP_DirIcon}},
        {"arrow.up", {{"go-up-symbolic"}, {"go-up"}, QStyle::SP_ArrowUp}},
        {"folder.badge.plus", {{"folder-new-symbolic"}, {"folder-new"}, QStyle::SP_FileDialogNewFolder}},
        {"arrow.up.right.square", {{"document-open-symbolic"}, {"system-file-manager"}, QStyle::SP_DirOpenIcon}},
        {"doc.text", {{"text-x-script-symbolic"}, {"text-x-script", "text-x-source"}, QStyle::SP_FileIcon, QStringLiteral("</>")}},
        {"doc.text.below.ecg",
         {{"text-x-generic-template-symbolic"}, {"text-x-generic-template", "application-json"}, QStyle::SP_FileIcon, QStringLiteral("{}")}},
        {"doc.plaintext", {{"text-x-generic-symbolic"}, {"text-x-generic"}, QStyle::SP_FileIcon, QStringLiteral("≡")}},
        {"photo", {{"image-x-generic-symbolic"}, {"image-x-generic"}, QStyle::SP_FileIcon, QStringLiteral("▲")}},
        {"film", {{"video-x-generic-symbolic"}, {"video-x-generic"}, QStyle::SP_MediaPlay, QStringLiteral("▶")}},
        {"music.note", {{"audio-x-generic-symbolic"}, {"audio-x-generic"}, QStyle::SP_MediaVolume, QStringLiteral("♪")}},
        {"doc.richtext", {{"x-office-document-symbolic"}, {"application-pdf", "x-office-document"}, QStyle::SP_FileIcon, QStringLiteral("P")}},
        {"archivebox", {{"package-x-generic-symbolic"}, {"package-x-generic", "application-x-archive"}, QStyle::SP_DriveHDIcon, QStringLiteral("Z")}},
        {"doc", {{"application-x-generic-symbolic"}, {"application-x-generic", "unknown"}, QStyle::SP_FileIcon, QStringLiteral(" ")}},
    };
    return symbols;
}

// A page with a folded corner and the kind's mark on it.
QPixmap paintedPage(const QString &mark, int size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The page is 72 % wide and 92 % tall, centred, with the fold 30 % of its width; e.g. size 14
    // gives w 10.08, h 12.88, x 1.96, y 0.56 and a fold of about 3.02.
    const qreal w = size * 0.72, h = size * 0.92, x = (size - w) / 2, y = (size - h) / 2, fold = w * 0.3;
    QPainterPath page;
    page.moveTo(x, y);
    page.lineTo(x + w - fold, y);
    page.lineTo(x + w, y + fold);
    page.lineTo(x + w, y + h);
    page.lineTo(x, y + h);
    page.closeSubpath();
    // The pen is at least 1 px, and grows by one for each 14 px of size.
    p.setPen(QPen(color, std::max(1.0, size / 14.0)));
    p.drawPath(page);
    // A mark made only of spaces, as for "doc", draws the bare page.
    if (!mark.trimmed().isEmpty()) {
        QFont font = QApplication::font();
        // Two-character marks use 36 % of the size and single ones 50 %, never under 5 px; size 14
        // gives 5 and 7 px.
        font.setPixelSize(std::max(5, int(size * (mark.size() > 1 ? 0.36 : 0.5))));
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(x, y + fold * 0.6, w, h - fold * 0.6), Qt::AlignCenter, mark);
    }
    return pixmap;
}

QPixmap tinted(QPixmap pixmap, const QColor &color)
{
    QPainter p(&pixmap);
    // SourceIn keeps the icon's alpha and replaces its colours, so a monochrome shape comes out in
    // the given colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), color);
    return pixmap;
}

} // namespace

QStringList themeNames(const QString &symbol)
{
    // An unknown symbol yields a default Symbol and so an empty list.
    const Symbol s = table().value(symbol);
    return s.symbolic + s.coloured;
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    // Unknown symbols are drawn as "doc".
    const Symbol s = table().value(symbol, table().value(QStringLiteral("doc")));
    for (const QString &name : s.symbolic) {
        if (QIcon::hasThemeIcon(name))
            return tinted(QIcon::fromTheme(name).pixmap(QSize(size, size), devicePixelRatio), color);
    }
    for (const QString &name : s.coloured) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name).pixmap(QSize(size, size), devicePixelRatio);
    }
    // Symbols without a mark (folders and arrows) skip the painted page and go to the style's
    // icon.
    if (!s.mark.isEmpty())
        return paintedPage(s.mark, size, color, devicePixelRatio);
    return QApplication::style()->standardIcon(s.fallback).pixmap(QSize(size, size), devicePixelRatio);
}

} // namespace ExplorerIcons
