#include "app/views/AppIdentity.h"

#include <QGuiApplication>
#include <QIcon>

namespace AppIdentity {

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
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/corvenmoor.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
}

} // namespace AppIdentity
