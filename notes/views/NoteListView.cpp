/*
 * Lists one folder's notes as rows holding a title, an id and whether each is the open note.
 * NoteListModel::setNotes builds the rows, keeping one per id. It replaces them all when the
 * folder changes, and otherwise hands them to mergeRows keyed by id. NoteListView answers every
 * row change by fixing its height to the row count times NoteRowDelegate::rowHeight, so its own
 * scroll bar never shows. It also copies the row marked selected into its selection model and
 * current index. Presses and menu requests pass the row's id to onPress or onMenu when those are
 * set.
 */
#include "notes/views/NoteListView.h"

#include <QItemSelectionModel>

#include "notes/NotesData.h"
#include "notes/views/NotesStyle.h"
#include "ui/Accessibility.h"
#include "ui/SymbolIcon.h"

#include <QPainter>
#include <QSet>

// An invalid index, a row past the end or any other role gives an empty variant. Display and
// accessible text are the title, which setNotes already turned into "Sin título" when empty.
QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case IdRole:
        return row.id;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

// A linear search that gives -1 when no row has the id; ids do not repeat among the rows, so the
// first match is the only one.
int NoteListModel::indexOf(const QString &noteId) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == noteId)
            return i;
    }
    return -1;
}

void NoteListModel::setNotes(const QString &folderId, const QList<Note> &notes,
                             const std::optional<QString> &selectedNoteId)
{
    // A save or a selection brings the same notes in the same order: they cannot repeat an id
    // (the rows shown do not), so the check for repeats is skipped.
    bool sameNotes = folderId == m_folderId && notes.size() == m_rows.size();
    // The rows are the same only with the same folder and count and the same id at each position.
    // For example, with [a,b] shown, [a,b] skips the set and [b,a] builds it.
    for (qsizetype i = 0; sameNotes && i < notes.size(); ++i)
        sameNotes = notes.at(i).id == m_rows.at(i).id;
    QList<Row> rows;
    rows.reserve(notes.size());
    QSet<QString> ids;
    for (const Note &note : notes) {
        if (!sameNotes) {
            if (ids.contains(note.id))
                continue; // one row per id, even in a hand-edited file
            ids.insert(note.id);
        }
        rows.append(Row{note.id, note.title.isEmpty() ? QStringLiteral("Sin título") : note.title,
                        selectedNoteId && *selectedNoteId == note.id});
    }
    if (folderId != m_folderId) {
        m_folderId = folderId;
        replaceRows(std::move(rows));
        return;
    }
    mergeRows(rows, [](const Row &row) { return row.id; });
}

// ---------------------------------------------------------------------------------------------

int NoteRowDelegate::rowHeight()
{
    // The font's line height, at least 10 for the 10-pixel symbol, plus 3 pixels above and below;
    // fitHeight uses it too, so every row shares it.
    return 6 + std::max(10, QFontMetrics(NotesStyle::font(11)).height());
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight());
}

void NoteRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect rect = option.rect;
    p->save();
    if (index.data(NoteListModel::SelectedRole).toBool())
        p->fillRect(rect, NotesStyle::withOpacity(NotesStyle::accent(), 0.25));
    // The pixmap is made on the first paint and kept; since paint is const, m_symbol has to be a
    // mutable member.
    if (m_symbol.isNull())
        m_symbol = SymbolIcon::icon(QStringLiteral("doc.text"), 10, NotesStyle::secondary()).pixmap(10, 10);
    // There is a 24-pixel indent, the 10-pixel symbol and a 6-pixel gap, then the title, ending 10
    // pixels from the right. For example, a row spanning x 0 to 199 draws its text from x 40 with
    // width 149.
    int x = rect.left() + 24;
    p->drawPixmap(x, rect.center().y() - 5, m_symbol);
    x += 10 + 6;
    const QRect text(x, rect.top() + 3, std::max(0, rect.right() - 10 - x), rect.height() - 6);
    const QFont font = NotesStyle::font(11);
    p->setFont(font);
    p->setPen(NotesStyle::primary());
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    // The row the arrows are on, while the list has the keyboard's focus.
    if ((option.state & QStyle::State_HasFocus) && option.widget && Accessibility::showsFocus(option.widget))
        Accessibility::paintFocusRing(*p, option.widget, QRectF(rect), 4);
    p->restore();
}

// ---------------------------------------------------------------------------------------------

NoteListView::NoteListView(QWidget *parent) : TapListView(parent), m_model(new NoteListModel(this))
{
    setObjectName(QStringLiteral("noteList"));
    setAccessibleName(QStringLiteral("Notas de la carpeta"));
    setModel(m_model);
    setItemDelegate(new NoteRowDelegate(this));
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &NoteListView::fitHeight);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &NoteListView::fitHeight);
    connect(m_model, &QAbstractItemModel::modelReset, this, &NoteListView::fitHeight);
    // The open note is the list's selected item (what assistive technology reads as selected)
    // and the keyboard's current row.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &NoteListView::showSelectedNote);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &NoteListView::showSelectedNote);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &NoteListView::showSelectedNote);
    connect(m_model, &QAbstractItemModel::modelReset, this, &NoteListView::showSelectedNote);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &NoteListView::showSelectedNote);
    fitHeight();
}

void NoteListView::showSelectedNote()
{
    QModelIndex selected;
    // The first row whose SelectedRole is true wins; with none, the selection is cleared.
    for (int row = 0; row < m_model->rowCount() && !selected.isValid(); ++row) {
        if (m_model->index(row).data(NoteListModel::SelectedRole).toBool())
            selected = m_model->index(row);
    }
    QItemSelectionModel *selection = selectionModel();
    if (!selected.isValid()) {
        if (selection->hasSelection())
            selection->clearSelection();
        return;
    }
    // The selection and current index are touched only when they differ, so a repeated model
    // signal changes nothing.
    if (!selection->isSelected(selected) || selection->selectedIndexes().size() != 1)
        selection->select(selected, QItemSelectionModel::ClearAndSelect);
    if (currentIndex() != selected)
        selection->setCurrentIndex(selected, QItemSelectionModel::NoUpdate);
}

void NoteListView::fitHeight()
{
    // With no rows the height is zero.
    setFixedHeight(m_model->rowCount() * NoteRowDelegate::rowHeight());
}

void NoteListView::rowPressed(const QModelIndex &index, const QPoint &)
{
    // The id comes from IdRole; without a callback a press does nothing.
    if (onPress)
        onPress(index.data(NoteListModel::IdRole).toString());
}

void NoteListView::rowMenuRequested(const QModelIndex &index, const QPoint &globalPos)
{
    if (onMenu)
        onMenu(index.data(NoteListModel::IdRole).toString(), globalPos);
}
