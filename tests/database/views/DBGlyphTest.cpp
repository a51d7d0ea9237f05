/*
 * Checks that DBGlyph draws every workbench symbol with visible pixels, and that a symbol the icon
 * theme provides comes out in the requested colour while selection marks stay painted. The theme
 * test builds a one-icon theme in a temporary directory and points Qt's global theme settings at
 * it. It then restores the previous theme name and search paths.
 */
#include "database/views/DBGlyph.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// True at the first pixel with any alpha; an empty or fully transparent pixmap gives false.
bool hasInk(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

TEST(DBGlyph, EverySymbolOfTheWorkbenchIsDrawn)
{
    for (const char *symbol : {"chevron.down", "chevron.right", "circle", "largecircle.fill.circle", "plus.circle",
                               "xmark.circle", "play.circle.fill", "stop.circle.fill", "cylinder.split.1x2",
                               "server.rack", "tablecells", "doc.on.doc"}) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(hasInk(DBGlyph::paintedPixmap(QString::fromLatin1(symbol), 12, Qt::black)));
    }
}

TEST(DBGlyph, ThemeIconsAreTintedInTheGlyphsColour)
{
    // A one-icon theme whose "copy" icon is solid red.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString theme = dir.filePath(QStringLiteral("probe"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/16x16/actions")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // One fixed 16-pixel directory, so a 16-pixel lookup of the copy icon finds the PNG below.
    index.write("[Icon Theme]\nName=probe\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(theme + QStringLiteral("/16x16/actions/edit-copy-symbolic.png")));
    // Kept to restore Qt's process-wide theme settings for later tests.
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("probe"));

    const QImage copy = DBGlyph::pixmap(QStringLiteral("doc.on.doc"), 16, Qt::blue).toImage();
    // Pixel (8, 8) is the centre of the 16x16 image: the solid red fill must read back as blue.
    EXPECT_EQ(QColor(copy.pixel(8, 8)), QColor(Qt::blue)) << "the theme's icon, in the asked colour";
    const QImage painted = DBGlyph::pixmap(QStringLiteral("circle"), 16, Qt::blue).toImage();
    EXPECT_NE(QColor(painted.pixel(8, 8)), QColor(Qt::blue)) << "selection marks stay painted (hollow)";

    QIcon::setThemeName(name);
    QIcon::setThemeSearchPaths(paths);
}
