/*
 * Holds the explorer's current folder, its listed entries and the passing UI state: selection,
 * drop highlight, new-folder row and error. A signal follows each change. The current folder lives
 * in UserDefaults. setCurrentPath writes it, and adoptStoredPath runs on any change of that key,
 * updating m_currentPath and reloading, so every window sharing the defaults follows. Listings
 * come from FolderListings asynchronously. Each request takes a new generation number, and publish
 * ignores every result but the latest. Trash, reveal and open go through the Services that are
 * passed in.
 */
#include "explorer/ExplorerState.h"

#include "common/TextUtil.h"
#include "explorer/ExplorerListing.h"
#include "explorer/FileOperations.h"
#include "explorer/FolderListings.h"
#include "platform/FileReveal.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace {

// A listing let go of: the last reference goes on a worker, since freeing a hundred thousand
// names takes the main thread longer than a frame.
void releaseOffTheMainThread(QList<FileEntry> entries)
{
    // Lists of 1000 or fewer entries are freed here; larger ones move into a pool task that does
    // nothing, so their last copy is destroyed on a worker.
    if (entries.size() > 1000)
        QThreadPool::globalInstance()->start([entries = std::move(entries)] {});
}

} // namespace

const QString ExplorerState::currentPathKey = QStringLiteral("Corvenmoor.explorer.currentPath");

ExplorerState::Services ExplorerState::defaultServices()
{
    Services services;
    services.trash = [](const FilePath &path) { return Trash::moveToTrash(path); };
    services.reveal = [](const FilePath &path) { FileReveal::reveal(path); };
    return services;
}

ExplorerState::ExplorerState(UserDefaults &defaults, Services services, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_services(std::move(services))
{
    m_currentPath = storedPath(m_defaults);
    // Every explorer shows the same folder: a change made in another window is ours too.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == currentPathKey)
            adoptStoredPath();
    });
}

FilePath ExplorerState::storedPath(const UserDefaults &defaults)
{
    const QVariant stored = defaults.value(currentPathKey);
    // A path that is not valid UTF-8 is stored as raw bytes and any other path as text; with
    // nothing stored, the home folder is used.
    if (stored.typeId() == QMetaType::QByteArray)
        return FilePath(stored.toByteArray());
    const QString text = stored.toString();
    return FilePath::fromText(text.isEmpty() ? QDir::homePath() : text);
}

void ExplorerState::adoptStoredPath()
{
    const FilePath stored = storedPath(m_defaults);
    // An unchanged path stops here, so writing the current path again neither signals nor reloads.
    if (stored == m_currentPath)
        return;
    m_currentPath = stored;
    Q_EMIT currentPathChanged();
    reload();
}

void ExplorerState::setCurrentPath(const FilePath &path)
{
    // Written at once so it survives a restart; the change notification then lists the folder.
    m_defaults.setValue(currentPathKey,
                        path.isValidUtf8() ? QVariant(path.toDisplayString()) : QVariant(path.bytes()));
    // This runs both directly and from the changed signal; whichever runs second finds the path
    // unchanged and returns.
    adoptStoredPath();
}

void ExplorerState::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void ExplorerState::setCreatingFolder(bool creating)
{
    m_creatingFolder = creating;
    Q_EMIT creatingFolderChanged();
}

void ExplorerState::reload()
{
    list(false);
}

void ExplorerState::reloadAfterChange()
{
    list(true);
}

void ExplorerState::list(bool afterChange)
{
    setErrorMessage(std::nullopt);
    // Incrementing before the request makes every earlier pending request stale.
    const int generation = ++m_listingGeneration;
    if (!m_listing) {
        m_listing = true;
        Q_EMIT listingChanged();
    }
    // Another folder's items are not shown under this folder's name while it is read.
    if (m_listedPath != m_currentPath && !m_entries.isEmpty()) {
        QList<FileEntry> left = std::exchange(m_entries, {});
        Q_EMIT entriesChanged();
        releaseOffTheMainThread(std::move(left));
    }
    listings().list(m_currentPath, this,
                    [this, generation, folder = m_currentPath](ExplorerListing::Result listing) {
                        publish(generation, folder, std::move(listing));
                    },
                    afterChange ? FolderListings::Join::notYetRead : FolderListings::Join::any);
}

FolderListings &ExplorerState::listings() const
{
    // Without a listings service the shared FolderListings instance is used.
    return m_services.listings ? *m_services.listings : FolderListings::shared();
}

void ExplorerState::publish(int generation, const FilePath &folder, ExplorerListing::Result listing)
{
    if (generation != m_listingGeneration)
        return; // a later request publishes instead
    m_listing = false;
    m_listedPath = folder;
    // The old entries are released only after entriesChanged, so views switch to the new list
    // before the old one is freed.
    QList<FileEntry> before = std::exchange(m_entries, std::move(listing.entries));
    Q_EMIT entriesChanged();
    releaseOffTheMainThread(std::move(before));
    if (!listing.ok())
        setErrorMessage(QStringLiteral("No se puede leer la carpeta — ") + listing.error);
    Q_EMIT listingChanged();
}

void ExplorerState::goUp()
{
    const FilePath parent = ExplorerListing::parentPath(m_currentPath);
    // At the root or on an empty path there is no parent, so nothing changes.
    if (parent.isEmpty())
        return;
    m_selectedID.reset();
    Q_EMIT selectedIDChanged();
    setCurrentPath(parent);
}

bool ExplorerState::isAtRoot() const
{
    return ExplorerListing::isAtRoot(m_currentPath);
}

QString ExplorerState::displayPath() const
{
    return ExplorerListing::displayPath(m_currentPath, FilePath::fromText(QDir::homePath()));
}

void ExplorerState::openEntry(const FileEntry &entry)
{
    if (entry.isDirectory)
        enterFolder(entry);
    else if (m_services.open)
        m_services.open(entry.path);
}

void ExplorerState::enterFolder(const FileEntry &entry)
{
    setCurrentPath(entry.path);
}

void ExplorerState::selectEntry(const FileEntry &entry)
{
    m_selectedID = entry.path;
    Q_EMIT selectedIDChanged();
}

void ExplorerState::setDropTargeted(bool targeted)
{
    m_dropTargeted = targeted;
    Q_EMIT dropTargetedChanged();
}

void ExplorerState::handleDrop(const QList<QUrl> &urls)
{
    QStringList failures;
    for (const QUrl &url : urls) {
        const std::optional<FilePath> source = FilePath::fromUrl(url);
        if (!source) {
            // A URL that is not a local file becomes a failure line and is not copied.
            failures.append(TextUtil::lastPathComponent(url.path()) + QStringLiteral(": ")
                            + QStringLiteral("No es un archivo local: %1").arg(url.toString()));
            continue;
        }
        const QByteArray name = source->fileName();
        // Chosen just before its own copy, so two dropped items of one name both land.
        const FilePath destination = FileOperations::uniqueDestination(name, m_currentPath);
        const QString error = FileOperations::copyItem(*source, destination);
        if (!error.isEmpty())
            failures.append(source->displayName() + QStringLiteral(": ") + error);
    }
    // Reloading clears the error message, so the failures are reported after it to stay visible;
    // with two failures the message gives 2 and the first one.
    reloadAfterChange();
    if (!failures.isEmpty())
        setErrorMessage(QStringLiteral("No se pudieron copiar ") + QString::number(failures.size())
                        + QStringLiteral(" archivo(s). Primero: ") + failures.first());
}

void ExplorerState::beginNewFolder()
{
    setCreatingFolder(true);
    setNewFolderName(QString());
    // The field exists only once the row is shown; focus it a moment later.
    const int generation = ++m_focusGeneration;
    QTimer::singleShot(50, this, [this, generation] {
        if (generation == m_focusGeneration && m_creatingFolder)
            setNewFolderFocused(true);
    });
}

void ExplorerState::setNewFolderName(const QString &name)
{
    m_newFolderName = name;
    Q_EMIT newFolderNameChanged();
}

void ExplorerState::setNewFolderFocused(bool focused)
{
    m_newFolderFocused = focused;
    Q_EMIT newFolderFocusedChanged();
}

bool ExplorerState::canCreateFolder() const
{
    return !TextUtil::trimSpacesAndTabs(m_newFolderName).isEmpty();
}

void ExplorerState::createFolder()
{
    // trimmed() removes all surrounding whitespace, while canCreateFolder strips only spaces and
    // tabs.
    const QString name = m_newFolderName.trimmed();
    if (name.isEmpty())
        return;
    const QString error = FileOperations::createFolder(m_currentPath, name);
    if (!error.isEmpty()) {
        setErrorMessage(QStringLiteral("No se pudo crear — ") + error);
        return;
    }
    // The row closes only on success; on failure it stays open with the typed name, beside the
    // error.
    cancelNewFolder();
    reloadAfterChange();
}

void ExplorerState::cancelNewFolder()
{
    // Bumping the generation stops any pending focus timer from focusing a row that is closing.
    ++m_focusGeneration;
    setCreatingFolder(false);
    setNewFolderName(QString());
    setNewFolderFocused(false);
}

void ExplorerState::moveToTrash(const FilePath &path)
{
    // With no trash service the error is empty, so the call goes straight to reloading.
    const QString error = m_services.trash ? m_services.trash(path) : QString();
    if (!error.isEmpty()) {
        setErrorMessage(QStringLiteral("No se pudo eliminar — ") + error);
        return;
    }
    reloadAfterChange();
}

void ExplorerState::revealEntry(const FileEntry &entry)
{
    if (m_services.reveal)
        m_services.reveal(entry.path);
}

void ExplorerState::revealCurrentFolder()
{
    if (m_services.reveal)
        m_services.reveal(m_currentPath);
}
