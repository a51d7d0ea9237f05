#include "app/views/AppIdentity.h"

#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace AppIdentity {

namespace {

constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The application icon, read from its built-in file of the nearest size each time a size is
// asked for and kept by nobody: the window system copies the icon when a window takes it, so
// decoded pixmaps of every size (a 256-pixel one alone is a quarter of a megabyte) would only
// sit in memory for the whole run.
class AppIconEngine : public QIconEngine {
public:
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = fileSide(size);
        return side <= qMin(size.width(), size.height()) ? QSize(side, side) : size.boundedTo(QSize(side, side));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : iconSizes)
            sizes << QSize(side, side);
        return sizes;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // Through QImage: loading a QPixmap from a file would keep it in the pixmap cache.
        QPixmap pixmap = QPixmap::fromImage(QImage(fileName(fileSide(size))));
        const QSize wanted = actualSize(size, mode, state);
        if (!pixmap.isNull() && pixmap.size() != wanted)
            pixmap = pixmap.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return pixmap;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap pm = pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state);
        painter->drawPixmap(rect, pm);
    }

    QIconEngine *clone() const override { return new AppIconEngine; }
    QString key() const override { return QStringLiteral("AppIconEngine"); }
    bool isNull() override { return false; }

private:
    // The smallest built-in size that covers `size`, else the largest.
    static int fileSide(const QSize &size)
    {
        const int wanted = qMax(size.width(), size.height());
        for (const int side : iconSizes) {
            if (side >= wanted)
                return side;
        }
        return iconSizes[std::size(iconSizes) - 1];
    }

    static QString fileName(int side) { return QStringLiteral(":/icons/%1x%1/apps/corvenmoor.png").arg(side); }
};

} // namespace

void apply()
{
    applyDesktopName();
    applyWindowIcon();
}

void applyDesktopName()
{
    // The base name of the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("corvenmoor"));
}

void applyWindowIcon()
{
    // The icon theme's fixed sizes are built into the program, so an uninstalled build shows the
    // same icon and small sizes stay crisp instead of being scaled down from a large one.
    QGuiApplication::setWindowIcon(QIcon(new AppIconEngine));
}

} // namespace AppIdentity
