#include "app/AppStartup.h"
#include "app/views/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

const QString dataDir = QStringLiteral(CORVENMOOR_DATA_DIR);

// The value of `key` in a desktop entry, or a null string.
QString desktopEntryValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = key + QLatin1Char('=');
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

} // namespace

// The windows' icon comes from the program itself, at every fixed size the icon theme ships, so
// an uninstalled build looks the same and a missing or unreadable size is caught here.
TEST(AppIdentity, WindowIconHasEveryThemeSize)
{
    AppIdentity::apply();
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());

    const QStringList themeSizes =
        QDir(dataDir + QStringLiteral("/icons/hicolor")).entryList({QStringLiteral("*x*")}, QDir::Dirs);
    ASSERT_FALSE(themeSizes.isEmpty());
    const QList<QSize> available = icon.availableSizes();
    for (const QString &folder : themeSizes) {
        const int side = folder.section(QLatin1Char('x'), 0, 0).toInt();
        EXPECT_TRUE(available.contains(QSize(side, side))) << folder.toStdString();
        // Each size is its own file's image, not another size scaled.
        const QImage shipped(dataDir + QStringLiteral("/icons/hicolor/") + folder + QStringLiteral("/apps/corvenmoor.png"));
        const QPixmap shown = icon.pixmap(QSize(side, side));
        ASSERT_EQ(shown.size(), QSize(side, side)) << folder.toStdString();
        EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  shipped.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << folder.toStdString();
    }
    // A size between two is drawn from the larger one, at the size asked for.
    EXPECT_EQ(icon.pixmap(QSize(20, 20)).size(), QSize(20, 20));
}

// Taskbars and Wayland compositors match windows to the launcher's entry by the desktop file
// name; X11 desktops by WM_CLASS, whose class Qt takes from the application name.
TEST(AppIdentity, DesktopEntryMatchesTheRunningProgram)
{
    AppStartup::describeApplication();
    AppIdentity::apply();
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), "corvenmoor");

    const QString entry = dataDir + QLatin1Char('/') + QGuiApplication::desktopFileName() + QStringLiteral(".desktop");
    ASSERT_TRUE(QFile::exists(entry)) << entry.toStdString();
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("StartupWMClass")).toStdString(),
              QCoreApplication::applicationName().toStdString());
}
