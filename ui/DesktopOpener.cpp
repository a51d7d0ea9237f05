#include "ui/DesktopOpener.h"

#include "common/StartupEnvironment.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QStandardPaths>

namespace {

const char *const schemes[] = {"file", "http", "https"};

DesktopOpener *installed = nullptr;

void setHandlers(QObject *handler)
{
    for (const char *scheme : schemes) {
        if (handler)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), handler, "openUrl");
        else
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

} // namespace

void DesktopOpener::install()
{
    if (installed)
        return;
    installed = new DesktopOpener(QCoreApplication::instance());
    setHandlers(installed);
}

DesktopOpener::~DesktopOpener()
{
    // Qt wants its handlers unset before their object goes (the application ends).
    if (installed == this) {
        setHandlers(nullptr);
        installed = nullptr;
    }
}

void DesktopOpener::openUrl(const QUrl &url)
{
    open(url);
}

bool DesktopOpener::open(const QUrl &url)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Qt's own opener, without ours in the way.
        if (installed)
            setHandlers(nullptr);
        const bool started = QDesktopServices::openUrl(url);
        if (installed)
            setHandlers(installed);
        return started;
    }
    // A local file as its path when the path names it exactly, else as its encoded URL (a name
    // that is not UTF-8 keeps its bytes there); xdg-open takes both.
    const bool plainPath = url.isLocalFile() && QUrl::fromLocalFile(url.toLocalFile()) == url;
    return StartupEnvironment::startDetached(opener, {plainPath ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
}
