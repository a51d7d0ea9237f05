#pragma once

#include <QObject>
#include <QUrl>

// Opens a file, folder or web address with the desktop's default handler. The handler is a child
// of this program like git or the shell, so it gets the environment the program was started with:
// what the program set for its own platform plugin or web engine (QT_QPA_PLATFORM,
// QTWEBENGINE_*) must not reach a viewer or browser the user opens from it. Installed once as
// Qt's handler for file, http and https addresses, so every QDesktopServices::openUrl goes
// through it.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    ~DesktopOpener() override;
    static void install();
    // Runs xdg-open, detached, with the started environment; without xdg-open, Qt's own opener.
    // False when nothing could be started.
    static bool open(const QUrl &url);

public Q_SLOTS:
    void openUrl(const QUrl &url);

private:
    using QObject::QObject;
};
