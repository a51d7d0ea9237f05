#pragma once

#include "notes/NotesData.h"
#include "notes/views/NoteTextEdit.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class NoteContentMirror;
class NotesStore;
class QLabel;
class QLineEdit;

// Edits one note: title, a line with the folder and the last change, and the body. What the
// user types is written through the store 0.4 s after the last keystroke in either field. A
// save still waiting when the editor goes away, or when the program quits, is carried out
// at once, so switching away right after typing never loses text and a note reopened at once
// starts from what was typed.
class NoteEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 400;

    NoteEditor(NotesStore *store, const NoteFolder &folder, const Note &note, QWidget *parent = nullptr);
    ~NoteEditor() override;

    QString noteId() const { return m_note.id; }
    QString folderId() const { return m_folder.id; }
    // The store's current values, for the meta line. What the user typed stays; an editor
    // holding nothing unsaved takes up a text another window's editor saved meanwhile, so
    // that typing in it later does not write the older text back.
    void setNote(const NoteFolder &folder, const Note &note);
    // Shows another note in this editor, as an editor made for it would: a save still waiting
    // for the note shown so far is carried out first, and the undo history starts afresh.
    void openNote(const NoteFolder &folder, const Note &note);

    bool hasPendingSave() const { return m_saveTimer.isActive(); }
    // Carries out a waiting save now; nothing when none waits.
    void flushPendingSave();
    // Carries out the waiting saves of every editor of the note (in any window), so that an
    // editor opened on it next starts from the typed text.
    static void flushPendingSaves(const QString &noteId);
    // Saves what every editor still waits to save (before a quit decides anything).
    static void flushAllPendingSaves();

    QLineEdit *titleField() const { return m_titleField; }
    NoteTextEdit *contentEditor() const { return m_contentEditor; }
    QLabel *folderLabel() const { return m_folderLabel; }
    QLabel *modifiedLabel() const { return m_modifiedLabel; }

    // "Modificada: " and the time, abbreviated date and short time of the user's locale.
    static QString modifiedText(const QDateTime &modified, const QLocale &locale);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleSave();
    void showText(const Note &note);
    void takeUpText(const Note &note);
    void saveNow();
    void showMeta();

    QPointer<NotesStore> m_store;
    NoteFolder m_folder;
    Note m_note;
    QString m_title;
    // The content as last saved or shown; while an edit waits for its save, the editor's text
    // is read from the mirror when the save runs, not at every keystroke.
    QString m_content;
    bool m_contentEdited = false;
    quint64 m_contentRevision = 0; // the mirror's revision m_content stands for
    QTimer m_saveTimer;
    QLineEdit *m_titleField = nullptr;
    NoteTextEdit *m_contentEditor = nullptr;
    NoteContentMirror *m_contentText = nullptr; // what the content editor's text stands for
    QLabel *m_folderLabel = nullptr;
    QLabel *m_modifiedLabel = nullptr;
};
