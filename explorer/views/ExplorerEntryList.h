#pragma once

#include "explorer/FileEntry.h"

#include <QListView>
#include <QTimer>

#include <optional>

class ExplorerState;
class ExplorerEntryModel;

// The rows of the shown folder: icon, name, and for files the size, with the selected row
// tinted in the accent colour. Rows are painted by a delegate, so only the visible ones cost
// anything. A single click selects once it is clear that no double click follows; a double
// click opens and never selects.
class ExplorerEntryList : public QListView {
    Q_OBJECT
public:
    explicit ExplorerEntryList(ExplorerState *state, QWidget *parent = nullptr);

    // The row rectangle of an entry (tests).
    QRect rowRect(int row) const;
    // The row of an entry of the shown folder, -1 when it is not listed.
    int rowOf(const FilePath &path) const;
    // Puts the keyboard on a row (the nearest one there is) and the focus in the list.
    void focusEntry(int row);

Q_SIGNALS:
    void menuRequested(const FileEntry &entry, const QPoint &globalPos);

protected:
    // Arrows select the row they move to, Return opens it, the menu key asks for its menu.
    void keyPressEvent(QKeyEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    // The current row is told as the focus only while the list has it.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    // The list's selection follows the explorer's; `tell` sends the rows' state changes.
    void syncSelection(bool tell);

    ExplorerState *m_state;
    ExplorerEntryModel *m_model;
    QTimer m_singleClick;
    std::optional<FileEntry> m_pendingClick;
};
