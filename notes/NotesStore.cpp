/*
 * Keeps the notebook in m_data and persists it through one JsonDocumentFile. The constructor loads
 * the file or falls back to a default notebook. Every mutating call finds its folder by id,
 * changes m_data and then calls save, which writes the whole document and emits both signals. An
 * id that matches nothing makes most calls return early without writing.
 */
#include "notes/NotesStore.h"

#include "common/DataFolder.h"
#include "common/Identifier.h"

#include <algorithm>

namespace {

JsonDocumentFile::Options fileOptions()
{
    JsonDocumentFile::Options options;
    // The file has every object's keys sorted. NotesData::toJson builds them in that order, so
    // the document is written as built, without the sorting copy of the whole notebook.
    options.keyOrder = JsonDocumentFile::KeyOrder::Declaration;
    options.pretty = true;
    options.escapeSlashes = true;
    return options;
}

} // namespace

// Loading in the constructor means data() is filled before any caller can reach it.
NotesStore::NotesStore(const QString &fileName, QObject *parent)
    : QObject(parent), m_file(DataFolder::filePath(fileName), fileOptions())
{
    load();
}

void NotesStore::load()
{
    const auto document = m_file.read();
    if (document) {
        if (auto decoded = NotesData::fromJson(*document)) {
            // A decoded document with at least one folder is kept as read.
            if (!decoded->folders.isEmpty()) {
                m_data = *decoded;
                return;
            }
            // A readable document without folders holds nothing to keep: replace it.
            m_data = NotesData::makeDefault();
            // Writing the default right away replaces the empty document on disk.
            save();
            return;
        }
        // The file was read but is not a valid notebook; the default is used in memory only.
        m_file.markUnreadable();
    }
    m_data = NotesData::makeDefault();
    // A file that is there but unusable stays untouched until the first change, which sets it
    // aside before writing.
    if (m_file.state() == JsonDocumentFile::State::Missing)
        save();
}

QList<NoteFolder> NotesStore::sortedFolders() const
{
    QList<NoteFolder> folders = m_data.folders;
    // stable_sort keeps stored order among equal orders; for example, A, B and C with orders 1, 0
    // and 1 come out as B, A, C.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const NoteFolder &a, const NoteFolder &b) { return a.order < b.order; });
    return folders;
}

std::optional<NoteFolder> NotesStore::selectedFolder() const
{
    if (m_data.folders.isEmpty())
        return std::nullopt;
    if (m_data.selectedFolderId) {
        for (const NoteFolder &f : m_data.folders) {
            // A stale selection id falls through to the first folder in stored order, not in
            // sorted order.
            if (f.id == *m_data.selectedFolderId)
                return f;
        }
    }
    return m_data.folders.first();
}

std::optional<Note> NotesStore::selectedNote() const
{
    const auto folder = selectedFolder();
    if (!folder || !m_data.selectedNoteId)
        return std::nullopt;
    // Only the selected folder is searched, so an id left from another folder yields nothing.
    for (const Note &note : folder->notes) {
        if (note.id == *m_data.selectedNoteId)
            return note;
    }
    return std::nullopt;
}

// The pointer points into m_data.folders and is invalidated by any change to that list.
NoteFolder *NotesStore::folder(const QString &folderId)
{
    for (NoteFolder &f : m_data.folders) {
        if (f.id == folderId)
            return &f;
    }
    return nullptr;
}

void NotesStore::save()
{
    m_file.write(m_data.toJson()); // a failed write keeps the change in memory for the next save
    // Both signals fire after each write, whether or not it failed, so the views reread the
    // failure text and the data.
    Q_EMIT saveFailureChanged();
    Q_EMIT dataChanged();
}

void NotesStore::selectFolder(const QString &folderId)
{
    m_data.selectedFolderId = folderId;
    const NoteFolder *f = folder(folderId);
    // The first note is the newest, since createNote prepends; a folder that is empty or not found
    // leaves no note selected.
    if (f && !f->notes.isEmpty())
        m_data.selectedNoteId = f->notes.first().id;
    else
        m_data.selectedNoteId.reset();
    save();
}

void NotesStore::selectNote(const std::optional<QString> &noteId)
{
    m_data.selectedNoteId = noteId;
    save();
}

NoteFolder NotesStore::createFolder(const QString &name)
{
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        trimmed = QStringLiteral("Carpeta nueva");
    NoteFolder created;
    created.id = Identifier::make();
    created.name = trimmed;
    // The order is the current count; for example, a fourth folder gets 3. After deletions this
    // can repeat an existing order, which sortedFolders breaks by stored order.
    created.order = m_data.folders.size();
    created.isGlobal = false;
    m_data.folders.append(created);
    m_data.selectedFolderId = created.id;
    m_data.selectedNoteId.reset();
    save();
    return created;
}

void NotesStore::renameFolder(const QString &folderId, const QString &name)
{
    const QString trimmed = name.trimmed();
    // A name that is empty after trimming leaves the folder as it was.
    if (trimmed.isEmpty())
        return;
    NoteFolder *f = folder(folderId);
    if (!f)
        return;
    f->name = trimmed;
    save();
}

void NotesStore::deleteFolder(const QString &folderId)
{
    const NoteFolder *f = folder(folderId);
    // The global folder and the last remaining folder are never deleted.
    if (!f || f->isGlobal || m_data.folders.size() < 2)
        return;
    m_data.folders.removeIf([&](const NoteFolder &candidate) { return candidate.id == folderId; });
    if (m_data.selectedFolderId && *m_data.selectedFolderId == folderId) {
        if (m_data.folders.isEmpty())
            m_data.selectedFolderId.reset();
        else
            m_data.selectedFolderId = m_data.folders.first().id;
        m_data.selectedNoteId.reset();
    }
    save();
}

std::optional<Note> NotesStore::createNote(const std::optional<QString> &folderId)
{
    // An explicit folder id takes precedence over the current selection.
    const std::optional<QString> target = folderId ? folderId : m_data.selectedFolderId;
    if (!target)
        return std::nullopt;
    NoteFolder *f = folder(*target);
    if (!f)
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Note note{Identifier::make(), QStringLiteral("Sin título"), QString(), now, now};
    // Prepended to keep the newest note first.
    f->notes.prepend(note);
    m_data.selectedFolderId = *target;
    m_data.selectedNoteId = note.id;
    save();
    return note;
}

void NotesStore::deleteNote(const QString &noteId, const QString &folderId)
{
    NoteFolder *f = folder(folderId);
    if (!f)
        return;
    // Only the given folder is searched for the note.
    f->notes.removeIf([&](const Note &note) { return note.id == noteId; });
    if (m_data.selectedNoteId && *m_data.selectedNoteId == noteId) {
        if (f->notes.isEmpty())
            m_data.selectedNoteId.reset();
        else
            m_data.selectedNoteId = f->notes.first().id;
    }
    save();
}

void NotesStore::updateNote(const QString &noteId, const QString &folderId, const std::optional<QString> &title,
                            const std::optional<QString> &content)
{
    NoteFolder *f = folder(folderId);
    if (!f)
        return;
    auto note = std::find_if(f->notes.begin(), f->notes.end(), [&](const Note &n) { return n.id == noteId; });
    if (note == f->notes.end())
        return;
    if (title)
        note->title = *title;
    if (content)
        note->content = *content;
    // The timestamp moves even when both title and content are absent.
    note->modified = QDateTime::currentDateTimeUtc();
    save();
}
