/*
 * Shows Qt's own folder-only dialog with a "Watch" confirm button and returns the chosen local
 * path. It remembers that path, so the next dialog opens there. Keyboard focus goes back to the
 * widget that opened the dialog on every way out.
 */
#include "git/views/WatchFolderPicker.h"

#include "ui/DialogFocus.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

WatchFolderPicker &WatchFolderPicker::shared()
{
    static WatchFolderPicker picker;
    return picker;
}

std::optional<QString> WatchFolderPicker::pickFolder()
{
    // However the dialog closes, the keyboard goes back to what opened it ("+ Add Folder").
    const QPointer<QWidget> opener = QApplication::focusWidget();
    // The guard runs on each return, the three empty ones included.
    const auto giveBack = qScopeGuard([&opener] { DialogFocus::giveBack(opener); });
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Watch"));
    dialog.setDirectory(startFolder());
    DialogFocus::closeQuietly(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> urls = dialog.selectedUrls();
    // No selection, or a URL that is not a local file, counts as a cancel.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    // Only a successful pick moves the start folder; a cancel keeps the previous one.
    m_lastChosen = path;
    return path;
}

QString WatchFolderPicker::startFolder() const
{
    // A remembered folder that has since been removed or is no longer a directory falls back to
    // home.
    if (!m_lastChosen.isEmpty() && QFileInfo(m_lastChosen).isDir())
        return m_lastChosen;
    return QDir::homePath();
}
