#include "explorer/views/ExplorerIcons.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QStyle>

namespace ExplorerIcons {

namespace {

struct Symbol {
    QStringList symbolic; // monochrome theme icons, tinted
    QStringList coloured; // full-colour theme icons, drawn as they are
    QStyle::StandardPixmap fallback;
};

const QHash<QString, Symbol> &table()
{
    static const QHash<QString, Symbol> symbols = {
        {"folder.fill", {{"folder-symbolic"}, {"folder"}, QStyle::SP_DirIcon}},
        {"arrow.up", {{"go-up-symbolic"}, {"go-up"}, QStyle::SP_ArrowUp}},
        {"folder.badge.plus", {{"folder-new-symbolic"}, {"folder-new"}, QStyle::SP_FileDialogNewFolder}},
        {"arrow.up.right.square", {{"document-open-symbolic"}, {"system-file-manager"}, QStyle::SP_DirOpenIcon}},
        {"doc.text", {{"text-x-script-symbolic"}, {"text-x-script", "text-x-source"}, QStyle::SP_FileIcon}},
        {"doc.text.below.ecg",
         {{"text-x-generic-template-symbolic"}, {"text-x-generic-template", "application-json"}, QStyle::SP_FileIcon}},
        {"doc.plaintext", {{"text-x-generic-symbolic"}, {"text-x-generic"}, QStyle::SP_FileIcon}},
        {"photo", {{"image-x-generic-symbolic"}, {"image-x-generic"}, QStyle::SP_FileIcon}},
        {"film", {{"video-x-generic-symbolic"}, {"video-x-generic"}, QStyle::SP_MediaPlay}},
        {"music.note", {{"audio-x-generic-symbolic"}, {"audio-x-generic"}, QStyle::SP_MediaVolume}},
        {"doc.richtext", {{"x-office-document-symbolic"}, {"application-pdf", "x-office-document"}, QStyle::SP_FileIcon}},
        {"archivebox", {{"package-x-generic-symbolic"}, {"package-x-generic", "application-x-archive"}, QStyle::SP_DriveHDIcon}},
        {"doc", {{"application-x-generic-symbolic"}, {"application-x-generic", "unknown"}, QStyle::SP_FileIcon}},
    };
    return symbols;
}

QPixmap tinted(QPixmap pixmap, const QColor &color)
{
    QPainter p(&pixmap);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), color);
    return pixmap;
}

} // namespace

QStringList themeNames(const QString &symbol)
{
    const Symbol s = table().value(symbol);
    return s.symbolic + s.coloured;
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    const Symbol s = table().value(symbol, table().value(QStringLiteral("doc")));
    for (const QString &name : s.symbolic) {
        if (QIcon::hasThemeIcon(name))
            return tinted(QIcon::fromTheme(name).pixmap(QSize(size, size), devicePixelRatio), color);
    }
    for (const QString &name : s.coloured) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name).pixmap(QSize(size, size), devicePixelRatio);
    }
    return QApplication::style()->standardIcon(s.fallback).pixmap(QSize(size, size), devicePixelRatio);
}

} // namespace ExplorerIcons
