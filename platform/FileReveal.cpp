#include "platform/FileReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace FileReveal {

bool openFolderWithDesktop(const QString &folder)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

void reveal(const QString &path)
{
    reveal(path, QDBusConnection::sessionBus(), openFolderWithDesktop);
}

void reveal(const QString &path, const QDBusConnection &bus, const FolderOpener &openFolder)
{
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    if (!bus.isConnected()) {
        if (openFolder)
            openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder]() {
                         if (watcher->isError() && openFolder)
                             openFolder(folder);
                         watcher->deleteLater();
                     });
}

} // namespace FileReveal
