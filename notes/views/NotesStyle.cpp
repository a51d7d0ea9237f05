#include "notes/views/NotesStyle.h"

#include "ui/SymbolIcon.h"

#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace NotesStyle {

namespace {

QStringList themeNames(const QString &symbol)
{
    static const QHash<QString, QStringList> table{
        {QStringLiteral("chevron.down"), {QStringLiteral("pan-down-symbolic"), QStringLiteral("go-down")}},
        {QStringLiteral("folder.badge.plus"), {QStringLiteral("folder-new-symbolic"), QStringLiteral("folder-new")}},
        {QStringLiteral("folder.fill.badge.plus"),
         {QStringLiteral("folder-new-symbolic"), QStringLiteral("folder-new")}},
        {QStringLiteral("folder.fill"), {QStringLiteral("folder-symbolic"), QStringLiteral("folder")}},
        {QStringLiteral("checkmark.circle.fill"),
         {QStringLiteral("emblem-ok-symbolic"), QStringLiteral("object-select-symbolic"),
          QStringLiteral("dialog-ok")}},
        {QStringLiteral("xmark.circle.fill"),
         {QStringLiteral("window-close-symbolic"), QStringLiteral("dialog-cancel")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add-symbolic"), QStringLiteral("list-add")}},
        {QStringLiteral("doc.text"),
         {QStringLiteral("text-x-generic-symbolic"), QStringLiteral("text-x-generic")}},
    };
    return table.value(symbol);
}

// A simple drawing for each symbol, for desktops whose theme lacks the icon.
QPixmap painted(const QString &symbol, int size, const QColor &color)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPen pen(color, std::max(1.0, s / 10));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    if (symbol == QLatin1String("chevron.down")) {
        p.drawPolyline(QPolygonF{{s * 0.2, s * 0.35}, {s * 0.5, s * 0.65}, {s * 0.8, s * 0.35}});
    } else if (symbol == QLatin1String("plus")) {
        p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
    } else if (symbol == QLatin1String("checkmark.circle.fill") || symbol == QLatin1String("xmark.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
        QPen mark(Qt::white, std::max(1.0, s / 9));
        mark.setCapStyle(Qt::RoundCap);
        p.setPen(mark);
        if (symbol.startsWith(QLatin1String("checkmark"))) {
            p.drawPolyline(QPolygonF{{s * 0.3, s * 0.52}, {s * 0.45, s * 0.67}, {s * 0.72, s * 0.35}});
        } else {
            p.drawLine(QPointF(s * 0.35, s * 0.35), QPointF(s * 0.65, s * 0.65));
            p.drawLine(QPointF(s * 0.65, s * 0.35), QPointF(s * 0.35, s * 0.65));
        }
    } else if (symbol == QLatin1String("doc.text")) {
        p.drawRoundedRect(QRectF(s * 0.22, s * 0.1, s * 0.56, s * 0.8), s * 0.08, s * 0.08);
        for (double y : {0.35, 0.5, 0.65})
            p.drawLine(QPointF(s * 0.34, s * y), QPointF(s * 0.66, s * y));
    } else {
        // Folders, with a plus badge where the name asks for one.
        QPainterPath folder;
        folder.moveTo(s * 0.08, s * 0.28);
        folder.lineTo(s * 0.38, s * 0.28);
        folder.lineTo(s * 0.46, s * 0.38);
        folder.lineTo(s * 0.92, s * 0.38);
        folder.lineTo(s * 0.92, s * 0.82);
        folder.lineTo(s * 0.08, s * 0.82);
        folder.closeSubpath();
        if (symbol.contains(QLatin1String("fill")))
            p.fillPath(folder, color);
        else
            p.drawPath(folder);
        if (symbol.contains(QLatin1String("badge.plus"))) {
            const QColor mark = symbol.contains(QLatin1String("fill")) ? QColor(Qt::white) : color;
            p.setPen(QPen(mark, std::max(1.0, s / 10)));
            p.drawLine(QPointF(s * 0.62, s * 0.48), QPointF(s * 0.62, s * 0.72));
            p.drawLine(QPointF(s * 0.5, s * 0.6), QPointF(s * 0.74, s * 0.6));
        }
    }
    return pixmap;
}

} // namespace

QIcon symbolIcon(const QString &symbol, int size, const QColor &color)
{
    if (SymbolIcon::knownSymbols().contains(symbol))
        return SymbolIcon::icon(symbol, size, color);
    for (const QString &name : themeNames(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QIcon(painted(symbol, size, color.isValid() ? color : primary()));
}

QLabel *symbolLabel(const QString &symbol, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(symbolIcon(symbol, size, color).pixmap(size, size));
    label->setFixedSize(size, size);
    label->setProperty("symbol", symbol);
    return label;
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

} // namespace NotesStyle
