#pragma once

#include "ui/ResizableSplit.h"
#include "notes/views/NoteEditor.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class NoteListView;
class NotesFolderRow;
class NotesStore;
class QListView;
class QModelIndex;
class UserDefaults;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

// The notes tab: the folders with the selected folder's notes, beside (horizontal) or above
// (vertical) the editor of the selected note. Everything it shows comes from the store and
// every action goes through it; only the drafts of the folder rows are its own.
class NotesView : public QWidget {
    Q_OBJECT
public:
    // `defaults` is for tests; null means UserDefaults::shared().
    NotesView(NotesStore *store, ResizableSplit::Axis orientation, QWidget *parent = nullptr,
              UserDefaults *defaults = nullptr);
    ~NotesView() override;

    static QString storageKey(ResizableSplit::Axis orientation);

    ResizableSplit::Axis orientation() const { return m_orientation; }
    ResizableSplit *split() const { return m_split; }

    // User actions, as the list's controls perform them.
    void openNewFolderRow();
    void commitNewFolderRow();
    void cancelNewFolderRow();
    void tapFolder(const QString &folderId);
    void startRename(const QString &folderId);
    void commitRename();
    void cancelRename();
    void tapNote(const QString &noteId);

    // A row's context menu, built afresh (the caller owns it).
    QMenu *folderMenu(const QString &folderId, QWidget *parent = nullptr);
    QMenu *noteMenu(const QString &noteId, const QString &folderId, QWidget *parent = nullptr);

    bool isCreatingFolder() const { return m_creatingFolder; }
    std::optional<QString> renamingFolderId() const { return m_renamingFolderId; }
    QAbstractButton *newFolderButton() const { return m_newFolderButton; }
    QLineEdit *newFolderField() const { return m_newFolderField; }
    QAbstractButton *newFolderCommitButton() const { return m_newFolderCommit; }
    QAbstractButton *newFolderCancelButton() const { return m_newFolderCancel; }
    QLineEdit *renameField() const { return m_renameField; }
    // The folder rows in their order; each carries its id in the property "folderId".
    QList<QWidget *> folderRows() const;
    QWidget *folderRow(const QString &folderId) const;
    // The selected folder's notes: the list, the ids it shows in order, a note's row in it
    // (invalid when not listed) and the title the row shows.
    QListView *noteList() const;
    QStringList noteIds() const;
    QModelIndex noteIndex(const QString &noteId) const;
    QString noteTitle(const QString &noteId) const;
    // "Nueva nota" under the selected folder; nullptr while no folder is selected.
    QAbstractButton *newNoteButton() const;
    NoteEditor *editor() const { return m_editor; }
    QWidget *emptyState() const { return m_emptyState; }
    QPushButton *emptyStateButton() const { return m_emptyStateButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the keyboard on a folder's row, as shown now.
    void focusFolderRow(const QString &folderId);
    void applyFolderTabStop();
    bool moveAlongFolders(const QString &fromId, int key);

    QWidget *makeListPane();
    QWidget *makeEditorPane();
    void refresh();
    void syncList();
    void updateEditorPane();
    void showContextMenu(QMenu *menu, const QPoint &globalPos);

    QPointer<NotesStore> m_store;
    ResizableSplit::Axis m_orientation;
    ResizableSplit *m_split = nullptr;

    bool m_creatingFolder = false;
    QString m_newFolderDraft;
    std::optional<QString> m_renamingFolderId;
    QString m_folderRenameDraft;

    QAbstractButton *m_newFolderButton = nullptr;
    QWidget *m_newFolderRow = nullptr;
    QLineEdit *m_newFolderField = nullptr;
    QAbstractButton *m_newFolderCommit = nullptr;
    QAbstractButton *m_newFolderCancel = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QHash<QString, NotesFolderRow *> m_folderRows; // by folder id
    QList<QWidget *> m_rowSequence;                // the rows' layout order
    NoteListView *m_noteList = nullptr;
    QAbstractButton *m_newNoteButton = nullptr;
    QString m_listedFolderId; // the folder whose notes are listed; empty for none
    QPointer<QLineEdit> m_renameField;

    QVBoxLayout *m_editorSlot = nullptr;
    QPointer<NoteEditor> m_editor;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyStateLabel = nullptr;
    QPushButton *m_emptyStateButton = nullptr;

    bool m_refreshing = false;
    bool m_refreshAgain = false;
    QString m_rovingFolderId;
};
