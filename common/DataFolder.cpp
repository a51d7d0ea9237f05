/*
 * Builds the program's data folder path from Qt's writable generic data location, and creates the
 * folder before handing out paths to files inside it.
 */
#include "common/DataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace DataFolder {

QString path()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt gives an empty string when it knows no location, so the fallback under the home folder
    // still yields a usable path.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/MirrowdaleNative");
}

QString ensure()
{
    const QString folder = path();
    QDir().mkpath(folder);
    return folder;
}

QString filePath(const QString &fileName)
{
    return ensure() + QLatin1Char('/') + fileName;
}

} // namespace DataFolder
