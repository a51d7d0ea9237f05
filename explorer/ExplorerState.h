#pragma once

#include "explorer/ExplorerListing.h"
#include "explorer/FileEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class FolderListings;
class UserDefaults;

// The state of one explorer tab and its operations: the shown folder (one value for the whole
// program, kept in the user defaults), its listing, the new-folder row, the error banner, the
// selection and the drop highlight. The folder is read on a worker thread, so a large or slow
// one never holds up the window; its listing is published whole, and only the last one asked
// for is. A folder on a mount that stopped answering is listed with what its read gave, never
// read twice at once, and holds up no other folder. Everything else runs on the main thread (the copies are synchronous calls made there).
class ExplorerState : public QObject {
    Q_OBJECT
    Q_PROPERTY(FilePath currentPath READ currentPath NOTIFY currentPathChanged)
    Q_PROPERTY(bool creatingFolder READ creatingFolder NOTIFY creatingFolderChanged)
    Q_PROPERTY(QString newFolderName READ newFolderName WRITE setNewFolderName NOTIFY newFolderNameChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setDropTargeted NOTIFY dropTargetedChanged)
    Q_PROPERTY(bool newFolderFocused READ newFolderFocused WRITE setNewFolderFocused NOTIFY newFolderFocusedChanged)
public:
    static const QString currentPathKey; // "Corvenmoor.explorer.currentPath"

    // What the explorer hands to the desktop. Each may be replaced (tests); an empty one does
    // nothing.
    struct Services {
        std::function<QString(const FilePath &path)> trash; // empty text on success
        std::function<void(const FilePath &path)> reveal;
        std::function<void(const FilePath &path)> open;
        FolderListings *listings = nullptr; // where folders are read; the program's one when null
    };
    // Trash through GIO and reveal through the file manager; no opener (it needs the GUI).
    static Services defaultServices();

    explicit ExplorerState(UserDefaults &defaults, Services services = defaultServices(),
                           QObject *parent = nullptr);

    const FilePath &currentPath() const { return m_currentPath; }
    const QList<FileEntry> &entries() const { return m_entries; }
    bool creatingFolder() const { return m_creatingFolder; }
    QString newFolderName() const { return m_newFolderName; }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    std::optional<FilePath> selectedID() const { return m_selectedID; }
    bool isSelected(const FileEntry &entry) const { return m_selectedID && *m_selectedID == entry.path; }
    bool isDropTargeted() const { return m_dropTargeted; }
    bool newFolderFocused() const { return m_newFolderFocused; }

    // Listing and navigation. `reload` asks for a new listing; entriesChanged comes when it is
    // there, unless another was asked for meanwhile. Until then the entries of the same folder
    // stay; those of another folder go at once.
    void reload();
    // While a listing asked for is not yet published (listingChanged).
    bool isListing() const { return m_listing; }
    void goUp();
    bool isAtRoot() const;
    QString displayPath() const;
    void openEntry(const FileEntry &entry); // enters a folder, opens a file
    void enterFolder(const FileEntry &entry);
    void selectEntry(const FileEntry &entry);
    void setDropTargeted(bool targeted);

    // Copies the dropped items into the shown folder under names that do not clash.
    void handleDrop(const QList<QUrl> &urls);
    // The stored folder: text when the path is UTF-8, its bytes otherwise, so a restart comes
    // back to the very folder.
    static FilePath storedPath(const UserDefaults &defaults);

    // The new-folder row.
    void beginNewFolder();
    void setNewFolderName(const QString &name);
    void setNewFolderFocused(bool focused);
    // "Crear" is enabled while the name, trimmed of spaces and tabs only, is not empty.
    bool canCreateFolder() const;
    void createFolder();
    void cancelNewFolder();

    // The part of a delete that follows the user's confirmation.
    void moveToTrash(const FilePath &path);
    void revealEntry(const FileEntry &entry);
    void revealCurrentFolder();

Q_SIGNALS:
    void currentPathChanged();
    void entriesChanged();
    void listingChanged();
    void creatingFolderChanged();
    void newFolderNameChanged();
    void errorMessageChanged();
    void selectedIDChanged();
    void dropTargetedChanged();
    void newFolderFocusedChanged();

private:
    void setCurrentPath(const FilePath &path);
    // Lists the folder again after a change made to it: a reading that began before the change
    // will not do.
    void reloadAfterChange();
    void list(bool afterChange);
    void publish(int generation, const FilePath &folder, ExplorerListing::Result listing);
    FolderListings &listings() const;
    void adoptStoredPath();
    void setErrorMessage(std::optional<QString> message);
    void setCreatingFolder(bool creating);

    UserDefaults &m_defaults;
    Services m_services;
    FilePath m_currentPath;
    QList<FileEntry> m_entries;
    bool m_creatingFolder = false;
    QString m_newFolderName;
    std::optional<QString> m_errorMessage;
    std::optional<FilePath> m_selectedID;
    bool m_dropTargeted = false;
    bool m_newFolderFocused = false;
    int m_focusGeneration = 0;
    int m_listingGeneration = 0; // only the listing of the last request is published
    bool m_listing = false;
    FilePath m_listedPath; // the folder `m_entries` lists
};
