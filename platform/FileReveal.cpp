/*
 * reveal works out the fallback folder first. It then opens that folder at once when the bus is
 * unconnected, or sends ShowItems asynchronously and opens the folder only when that call fails.
 */
#include "platform/FileReveal.h"

#include "common/StartupEnvironment.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QUrl>

namespace FileReveal {

namespace {

QString openerArgument(const FilePath &folder)
{
    return folder.isValidUtf8() ? folder.toDisplayString() : folder.toUrl().toString(QUrl::FullyEncoded);
}

} // namespace

bool openFolderWithDesktop(const QString &folder)
{
    return StartupEnvironment::startDetached(QStringLiteral("xdg-open"), {folder});
}

void reveal(const FilePath &path)
{
    reveal(path, QDBusConnection::sessionBus(), openFolderWithDesktop);
}

void reveal(const FilePath &path, const QDBusConnection &bus, const FolderOpener &openFolder)
{
    const FilePath absolute = path.cleaned();
    const FilePath parent = absolute.parent();
    // The root has no parent, so it is opened itself: "/home/u/a.txt" gives "/home/u", and "/"
    // gives "/".
    const QString folder = openerArgument(parent.isEmpty() ? absolute : parent);
    if (!bus.isConnected()) {
        if (openFolder)
            openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // One file URL in the list, and an empty startup id.
    call << QStringList{absolute.toUrl().toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The folder and the opener are captured by value, so they outlive this call; the watcher
    // deletes itself once answered.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder]() {
                         if (watcher->isError() && openFolder)
                             openFolder(folder);
                         watcher->deleteLater();
                     });
}

} // namespace FileReveal
