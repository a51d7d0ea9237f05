#pragma once

#include "common/JsonDocumentFile.h"
#include "notes/NotesData.h"

#include <QObject>
#include <QString>

#include <optional>

// Owns the notebook and "notes.json". Every change writes the whole document at once
// (atomically) and then announces it through dataChanged, so both windows' views redraw.
// Operations on a folder or note that does not exist change nothing.
class NotesStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(NotesData data READ data NOTIFY dataChanged)
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY saveFailureChanged)
    Q_PROPERTY(QString documentNotice READ documentNotice NOTIFY saveFailureChanged)
public:
    explicit NotesStore(const QString &fileName = QStringLiteral("notes.json"), QObject *parent = nullptr);

    const NotesData &data() const { return m_data; }
    QString filePath() const { return m_file.path(); }

    // Folders by `order`, ties in stored order.
    QList<NoteFolder> sortedFolders() const;
    // The folder named by the selection, else the first stored folder.
    std::optional<NoteFolder> selectedFolder() const;
    // The selected note, looked up in selectedFolder() only.
    std::optional<Note> selectedNote() const;

    // Writes the whole document and announces the change; a failed write shows in saveFailure.
    void save();
    // "No se pudo guardar <file name>: <reason>" while the document could not be written (the
    // change stays in memory and every later change writes it again); empty once it is saved.
    QString saveFailure() const { return m_file.saveFailure(); }
    // Set once a save kept another program's version of the file aside: names the kept copy.
    QString documentNotice() const { return m_file.notice(); }
    // While the last save failed: keeps what it could not write in the first folder that takes
    // it; the copy's path, or empty.
    QString keepUnsavedCopy(const QStringList &folders) { return m_file.keepUnsavedCopy(folders); }

    void selectFolder(const QString &folderId);
    void selectNote(const std::optional<QString> &noteId);
    NoteFolder createFolder(const QString &name);
    void renameFolder(const QString &folderId, const QString &name);
    void deleteFolder(const QString &folderId);
    std::optional<Note> createNote(const std::optional<QString> &folderId = std::nullopt);
    void deleteNote(const QString &noteId, const QString &folderId);
    void updateNote(const QString &noteId, const QString &folderId, const std::optional<QString> &title,
                    const std::optional<QString> &content);

Q_SIGNALS:
    void dataChanged();
    void saveFailureChanged();

private:
    void load();
    NoteFolder *folder(const QString &folderId);

    JsonDocumentFile m_file;
    NotesData m_data;
};
