#include "ui/SymbolIcon.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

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

// Without an icon theme (the offscreen platform has none) every symbol of the table still
// shows something in the asked colour, and a symbol that is always painted is never blank.
TEST(SymbolIcon, EverySymbolOfTheTableIsDrawn)
{
    for (const QString &symbol : SymbolIcon::knownSymbols()) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(hasInk(SymbolIcon::pixmap(symbol, 12, Qt::black)));
        if (SymbolIcon::themeNames(symbol).isEmpty()) {
            EXPECT_TRUE(hasInk(SymbolIcon::paintedPixmap(symbol, 12, Qt::black)));
        }
    }
}

// Kinds of file keep apart where nothing is drawn for them: each gets a page with its own mark.
TEST(SymbolIcon, KindsOfFileWithoutADrawingDifferFromEachOther)
{
    const QStringList kinds{QStringLiteral("doc.text.below.ecg"), QStringLiteral("doc.plaintext"),
                            QStringLiteral("photo"), QStringLiteral("music.note"), QStringLiteral("archivebox")};
    QList<QImage> seen;
    for (const QString &kind : kinds) {
        const QImage image = SymbolIcon::pixmap(kind, 16, Qt::black).toImage();
        for (const QImage &other : seen)
            EXPECT_NE(image, other) << kind.toStdString();
        seen.append(image);
    }
}

TEST(SymbolIcon, ADisabledIconIsTheSameSymbolFaded)
{
    const QIcon icon = SymbolIcon::icon(QStringLiteral("plus.circle"), 16, QColor(Qt::white));
    const QImage normal = icon.pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage();
    int normalAlpha = 0, disabledAlpha = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            normalAlpha = std::max(normalAlpha, qAlpha(normal.pixel(x, y)));
            disabledAlpha = std::max(disabledAlpha, qAlpha(disabled.pixel(x, y)));
        }
    }
    EXPECT_GT(normalAlpha, 200);
    EXPECT_GT(disabledAlpha, 0);
    EXPECT_LT(disabledAlpha, normalAlpha / 2);
}

TEST(SymbolIcon, ThemeIconsAreTintedInTheGlyphsColour)
{
    // A one-icon theme whose "copy" icon is solid red.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString theme = dir.filePath(QStringLiteral("probe"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/16x16/actions")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=probe\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(theme + QStringLiteral("/16x16/actions/edit-copy-symbolic.png")));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    // Asked once before the theme changes: what is kept of it must not outlive the theme.
    const QImage before = SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 16, Qt::blue).toImage();
    ASSERT_NE(QColor(before.pixel(8, 8)), QColor(Qt::blue));
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("probe"));

    const QImage copy = SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 16, Qt::blue).toImage();
    EXPECT_EQ(QColor(copy.pixel(8, 8)), QColor(Qt::blue)) << "the theme's icon, in the asked colour";
    const QImage painted = SymbolIcon::pixmap(QStringLiteral("circle"), 16, Qt::blue).toImage();
    EXPECT_NE(QColor(painted.pixel(8, 8)), QColor(Qt::blue)) << "selection marks stay painted (hollow)";

    QIcon::setThemeName(name);
    QIcon::setThemeSearchPaths(paths);
    EXPECT_EQ(SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 16, Qt::blue).toImage(), before);
}

// Paints and new views ask again and again: they share one pixmap per symbol, size and colour.
TEST(SymbolIcon, AskingAgainSharesThePixmap)
{
    const QPixmap first = SymbolIcon::pixmap(QStringLiteral("folder.fill"), 14, Qt::darkGreen, 2.0);
    EXPECT_EQ(SymbolIcon::pixmap(QStringLiteral("folder.fill"), 14, Qt::darkGreen, 2.0).cacheKey(), first.cacheKey());
    EXPECT_NE(SymbolIcon::pixmap(QStringLiteral("folder.fill"), 14, Qt::darkRed, 2.0).cacheKey(), first.cacheKey());
    EXPECT_NE(SymbolIcon::pixmap(QStringLiteral("folder.fill"), 14, Qt::darkGreen, 1.0).cacheKey(), first.cacheKey());
}

// A label is drawn when it is first painted, in its own device pixel ratio, and a new symbol on a
// label already shown replaces the old one.
TEST(SymbolIcon, ALabelShowsItsSymbolAndFollowsANewOne)
{
    QWidget window;
    QLabel *label = SymbolIcon::label(QStringLiteral("folder.fill"), 16, Qt::darkGreen, &window);
    window.show();
    label->grab();
    const qreal ratio = label->devicePixelRatioF();
    EXPECT_EQ(label->pixmap().cacheKey(),
              SymbolIcon::pixmap(QStringLiteral("folder.fill"), 16, Qt::darkGreen, ratio).cacheKey());
    EXPECT_EQ(label->property("symbol").toString(), QStringLiteral("folder.fill"));

    SymbolIcon::setSymbol(label, QStringLiteral("globe"), 16, Qt::darkGreen);
    label->grab();
    EXPECT_EQ(label->pixmap().cacheKey(), SymbolIcon::pixmap(QStringLiteral("globe"), 16, Qt::darkGreen, ratio).cacheKey());
}
