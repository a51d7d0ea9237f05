#pragma once

#include "ui/KeyedListModel.h"
#include "ui/TapListView.h"

#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

struct Note;

// What a note's row shows: its id and title, and whether it is the selected one.
struct NoteListModelRow {
    QString id;
    QString title; // as shown: "Sin título" for an empty title
    bool selected = false;
    bool operator==(const NoteListModelRow &) const = default;
};

// The notes of the selected folder, one row each: only what a note shows (its id and title)
// and whether it is the selected one. A new list is applied as the removals, insertions and
// changed rows it differs by, so typing in a note repaints that one row and nothing else.
class NoteListModel : public KeyedListModel<NoteListModelRow> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SelectedRole };
    using Row = NoteListModelRow;
    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role) const override;

    // `folderId` names whose notes these are; another folder's list replaces the rows at once.
    void setNotes(const QString &folderId, const QList<Note> &notes, const std::optional<QString> &selectedNoteId);
    int indexOf(const QString &noteId) const;

private:
    QString m_folderId;
};

// One line per note: the "doc.text" symbol and the title cut at the end, on the accent colour
// while selected.
class NoteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static int rowHeight();

private:
    mutable QPixmap m_symbol;
};

// The list as a part of the notes pane's scrolling column: as tall as all its rows, it never
// scrolls by itself and paints only the rows in sight. A press on a row selects it at once; a
// right click asks for the row's menu.
class NoteListView : public TapListView {
    Q_OBJECT
public:
    explicit NoteListView(QWidget *parent = nullptr);
    NoteListModel *noteModel() const { return m_model; }
    // Fits the height to the rows after a change of their number.
    void fitHeight();
    // Makes the open note the selected item and the current row.
    void showSelectedNote();

    std::function<void(const QString &noteId)> onPress;
    std::function<void(const QString &noteId, const QPoint &globalPos)> onMenu;

protected:
    void rowPressed(const QModelIndex &index, const QPoint &pos) override;
    void rowMenuRequested(const QModelIndex &index, const QPoint &globalPos) override;

private:
    NoteListModel *m_model;
};
