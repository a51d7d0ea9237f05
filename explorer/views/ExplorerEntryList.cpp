/*
 * Shows the entries of the explorer's current folder as a painted list whose selection mirrors the
 * explorer state rather than the view's own clicks. ExplorerEntryModel keeps its own copy of the
 * state's entries. It replaces that copy when the folder changes and merges it by path otherwise,
 * and it repaints only the rows whose highlight changed. EntryDelegate paints each row from that
 * model and the state. ExplorerEntryList turns clicks, double clicks and keys into state calls
 * (select, open, menu), and syncSelection copies the state's selected entry back into the view's
 * selection model after resets, insertions and selection changes.
 */
#include "explorer/views/ExplorerEntryList.h"

#include "explorer/ExplorerListing.h"
#include "explorer/ExplorerState.h"
#include "ui/KeyedListModel.h"
#include "ui/SymbolIcon.h"
#include "ui/BaseStyle.h"
#include "ui/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

// The rows of the shown folder, kept as the model's own copy of the listing. A new listing of
// the same folder is merged in by identity (the item's path); only another folder replaces the
// rows wholesale.
class ExplorerEntryModel : public KeyedListModel<FileEntry> {
public:
    // The first selection and rows are read directly from the state, because the two connections
    // only react to later changes.
    explicit ExplorerEntryModel(ExplorerState *state, QObject *parent) : KeyedListModel(parent), m_state(state)
    {
        connect(state, &ExplorerState::entriesChanged, this, &ExplorerEntryModel::follow);
        connect(state, &ExplorerState::selectedIDChanged, this, [this] {
            // Only the rows whose highlight changes are repainted.
            for (const std::optional<FilePath> &path : {m_selected, m_state->selectedID()}) {
                if (path) {
                    if (const int row = rowOf(*path); row >= 0)
                        Q_EMIT dataChanged(index(row), index(row));
                }
            }
            // Stored only after the loop, which still needs the old value to find the row losing
            // its highlight.
            m_selected = m_state->selectedID();
        });
        m_selected = state->selectedID();
        follow();
    }
    // Answers only the display, accessible text and accessible description roles; every other
    // role, decoration included, gets an empty variant because the delegate draws the icon and
    // size itself.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const FileEntry *item = entry(index);
        if (!item)
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return item->displayName();
        // What the row shows besides its name: the folder icon, or a file's size.
        if (role == Qt::AccessibleDescriptionRole)
            return item->isDirectory    ? QStringLiteral("Carpeta")
                   : item->detailsKnown ? QStringLiteral("Archivo, ") + ExplorerListing::sizeText(item->byteSize)
                                        : QStringLiteral("Archivo");
        return {};
    }
    int rowOf(const FilePath &path) const
    {
        // A linear scan over the rows; with duplicate paths the first row wins, and -1 means the
        // path is not listed.
        for (qsizetype row = 0; row < m_rows.size(); ++row) {
            if (m_rows.at(row).path == path)
                return int(row);
        }
        return -1;
    }
    const FileEntry *entry(const QModelIndex &index) const
    {
        // Rejects invalid and out-of-range indexes, so callers such as the delegate and the view's
        // click and key handlers can pass any index and just test for null.
        if (!index.isValid() || index.row() >= rowCount())
            return nullptr;
        return &m_rows.at(index.row());
    }

private:
    // A different folder replaces the rows wholesale, while a new listing of the same folder is
    // merged keyed by path so rows that are still there keep their place.
    void follow()
    {
        if (m_state->currentPath() != m_folder) {
            m_folder = m_state->currentPath();
            replaceRows(m_state->entries());
            return;
        }
        mergeRows(m_state->entries(), [](const FileEntry &item) { return item.path; });
    }

    ExplorerState *m_state;
    // The folder whose listing the rows hold, compared against the state's current path in
    // follow().
    FilePath m_folder;
    // The last selected path, kept so the next selection change can repaint the row that loses its
    // highlight.
    std::optional<FilePath> m_selected;
};

namespace {

// Takes the font by value, so the caller's option font is left unchanged.
QFont pixelFont(QFont font, int px)
{
    font.setPixelSize(px);
    return font;
}

class EntryDelegate : public QStyledItemDelegate {
public:
    EntryDelegate(ExplorerState *state, ExplorerEntryModel *model, QObject *parent)
        : QStyledItemDelegate(parent), m_state(state), m_model(model)
    {
    }

    // Height is the taller of the 13 px name line and the 18 px icon column, plus 12 of padding
    // and 1 for the divider; e.g. a 16 px line gives max(16, 18) + 12 + 1 = 31. Uniform item sizes
    // make the view reuse this one hint for every row.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const QFontMetrics name(pixelFont(option.font, 13));
        return {200, std::max(name.height(), 18) + 12 + 1};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const FileEntry *entry = m_model->entry(index);
        if (!entry)
            return;
        const QPalette &palette = option.palette;
        QColor primary = palette.color(QPalette::WindowText);
        const QColor secondary = BaseStyle::withOpacity(primary, BaseStyle::secondaryOpacity);
        const QColor accent = palette.color(QPalette::Highlight);
        // The bottom pixel is left for the divider, so the tint, icon and text are laid out in the
        // row above it.
        const QRect row = option.rect.adjusted(0, 0, 0, -1);

        p->save();
        // The highlight comes from the explorer state rather than option.state, since the view's
        // selection is only a mirror that syncSelection sets.
        if (m_state->isSelected(*entry)) {
            QColor tint = accent;
            tint.setAlphaF(0.15f);
            p->fillRect(row, tint);
        }
        // The divider under every row: the shared divider's 15 % line, at 30 %.
        QColor line = primary;
        // The effective alpha is 0.15 × 0.3 = 0.045 of the primary colour.
        line.setAlphaF(0.15f * 0.3f);
        p->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), line);

        // Falls back to a ratio of 1.0 when the painter has no device.
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const QString symbol = entry->isDirectory ? QStringLiteral("folder.fill") : ExplorerListing::iconName(*entry);
        const QPixmap icon = SymbolIcon::pixmap(symbol, 14, entry->isDirectory ? accent : secondary, dpr);
        const int left = row.left() + 12;
        // Centres the 14 px icon in an 18 px column that starts 12 px in: x = left + 2, and y
        // centres it vertically, e.g. top + 8 in a 30 px row.
        p->drawPixmap(QPointF(left + (18 - 14) / 2.0, row.top() + (row.height() - 14) / 2.0), icon);

        // The name's right edge starts 12 px from the row's right and moves left past the size
        // text plus an 8 px gap when a size is drawn.
        int right = row.right() - 12;
        // Folders, and files whose details are not yet known, show no size.
        if (!entry->isDirectory && entry->detailsKnown) {
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(10);
            const QString size = ExplorerListing::sizeText(entry->byteSize);
            const QFontMetrics fm(mono);
            const int width = fm.horizontalAdvance(size);
            p->setFont(mono);
            p->setPen(secondary);
            p->drawText(QRect(right - width, row.top(), width, row.height()), Qt::AlignRight | Qt::AlignVCenter, size);
            right -= width + 8;
        }
        const QFont nameFont = pixelFont(option.font, 13);
        // The name starts after the 18 px icon column and an 8 px gap.
        const int nameLeft = left + 18 + 8;
        const QString name =
            QFontMetrics(nameFont).elidedText(entry->displayName(), Qt::ElideMiddle, std::max(0, right - nameLeft));
        p->setFont(nameFont);
        p->setPen(primary);
        p->drawText(QRect(nameLeft, row.top(), std::max(0, right - nameLeft), row.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        p->restore();
    }

private:
    ExplorerState *m_state;
    ExplorerEntryModel *m_model;
};

} // namespace

ExplorerEntryList::ExplorerEntryList(ExplorerState *state, QWidget *parent)
    : QListView(parent), m_state(state), m_model(new ExplorerEntryModel(state, this))
{
    setObjectName(QStringLiteral("explorerEntries"));
    setModel(m_model);
    setItemDelegate(new EntryDelegate(state, m_model, this));
    // All rows share one height, so the view can lay out the list without measuring each row.
    setUniformItemSizes(true);
    // The highlighted entry is the list's selection, so assistive technology reads it as
    // selected; only the explorer's own selection sets it (selectionCommand).
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Contenido de la carpeta"));
    viewport()->setAutoFillBackground(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A new folder is seen from its top; a new listing of the same one keeps the place.
    connect(m_model, &QAbstractItemModel::modelReset, this, &QAbstractItemView::scrollToTop);
    // The keyboard starts a folder it entered on its first item.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The current index goes to row 0 only when the new folder has rows; an empty folder
        // leaves no current item.
        if (m_model->rowCount() > 0)
            setCurrentIndex(m_model->index(0));
        // A reset empties the selection model, so the explorer's selection is applied again,
        // without accessibility notices.
        syncSelection(false);
    });
    // Newly inserted rows may include the selected entry, so the selection is read again.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { syncSelection(false); });
    // Only a change of the state's selection sends accessibility notices; resets and insertions
    // stay quiet.
    connect(state, &ExplorerState::selectedIDChanged, this, [this] { syncSelection(true); });
    syncSelection(false);

    // A click is held for the platform's double-click interval; a double click that arrives first
    // stops the timer, so only a lone click selects.
    m_singleClick.setSingleShot(true);
    connect(&m_singleClick, &QTimer::timeout, this, [this] {
        // m_pendingClick holds a copy of the entry, so it stays usable even if the model's rows
        // are replaced before the timer fires.
        if (m_pendingClick)
            m_state->selectEntry(*m_pendingClick);
        m_pendingClick.reset();
    });
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (const FileEntry *entry = m_model->entry(index)) {
            // Each new click restarts the timer with the latest entry, so of two quick clicks on
            // different rows only the last one selects.
            m_pendingClick = *entry;
            m_singleClick.start(QApplication::doubleClickInterval());
        }
    });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        m_singleClick.stop();
        m_pendingClick.reset();
        if (const FileEntry *entry = m_model->entry(index)) {
            const FileEntry copy = *entry; // opening a folder replaces the entries
            m_state->openEntry(copy);
        }
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A click on empty space gives an invalid index and no menu.
        if (const FileEntry *entry = m_model->entry(indexAt(pos)))
            Q_EMIT menuRequested(*entry, viewport()->mapToGlobal(pos));
    });
}

// Return, Enter and the menu key are handled here and never reach QListView. Other keys go to
// QListView, and if they moved the current row, that row is selected in the state at once. Any
// pending click is cancelled, so it cannot later select a different row.
void ExplorerEntryList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (const FileEntry *entry = m_model->entry(current)) {
            const FileEntry copy = *entry; // opening a folder replaces the entries
            m_state->openEntry(copy);
        }
        return;
    }
    if (event->key() == Qt::Key_Menu) {
        event->accept();
        if (const FileEntry *entry = m_model->entry(current))
            Q_EMIT menuRequested(*entry, viewport()->mapToGlobal(visualRect(current).bottomLeft()));
        return;
    }
    QListView::keyPressEvent(event);
    if (currentIndex() != current) {
        m_singleClick.stop();
        m_pendingClick.reset();
        if (const FileEntry *entry = m_model->entry(currentIndex()))
            m_state->selectEntry(*entry);
    }
}

// Returning NoUpdate keeps clicks, key moves and setCurrentIndex from touching the selection
// model, so only syncSelection writes to it.
QItemSelectionModel::SelectionFlags ExplorerEntryList::selectionCommand(const QModelIndex &, const QEvent *) const
{
    return QItemSelectionModel::NoUpdate;
}

void ExplorerEntryList::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // Past QListView's own accessibility events: syncSelection tells which rows changed.
    QAbstractItemView::selectionChanged(selected, deselected);
}

void ExplorerEntryList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // A new listing puts the keyboard's place on the first row while the keyboard may be elsewhere
    // (the tab just switched to focuses its first control): QListView would tell a screen reader
    // that row took the focus, which it then reads after the control that has it.
    if (hasFocus())
        QListView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

// Compares the selection model with the state's selected row and returns early when they already
// agree. Otherwise it replaces the selection. When `tell` is set, it also sends a
// selection-changed notice, through the list's accessible table, for each previously selected row
// plus the newly selected one.
void ExplorerEntryList::syncSelection(bool tell)
{
    const std::optional<FilePath> id = m_state->selectedID();
    const int row = id ? m_model->rowOf(*id) : -1;
    const QModelIndexList before = selectionModel()->selectedIndexes();
    const QModelIndex now = row >= 0 ? m_model->index(row) : QModelIndex();
    // They agree when nothing is selected and the state's entry is not listed (row -1), or when
    // exactly one index is selected and it is that row; e.g. the state selects row 3 and the model
    // holds exactly row 3.
    if (before.size() == (now.isValid() ? 1 : 0) && (!now.isValid() || before.first() == now))
        return;
    if (now.isValid())
        selectionModel()->select(now, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clearSelection();
    if (!tell)
        return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    // Without an accessible table interface no notices are sent, but the selection has already
    // been updated.
    if (!table)
        return;
    QModelIndexList changed = before;
    // The new row is added only if it was not already among the old ones, so each row gets one
    // notice.
    if (now.isValid() && !before.contains(now))
        changed << now;
    for (const QModelIndex &index : changed) {
        if (index.isValid())
            Accessibility::selectedChanged(table->cellAt(index.row(), 0));
    }
}

// Clamps the row into range and does nothing on an empty list; e.g. row 5 with 5 rows left becomes
// 4, so trashing the last entry focuses the new last one. Only the current item moves, because
// selectionCommand leaves the selection alone.
void ExplorerEntryList::focusEntry(int row)
{
    if (m_model->rowCount() == 0)
        return;
    setCurrentIndex(m_model->index(std::clamp(row, 0, m_model->rowCount() - 1)));
    setFocus(Qt::OtherFocusReason);
}

int ExplorerEntryList::rowOf(const FilePath &path) const
{
    return m_model->rowOf(path);
}

QRect ExplorerEntryList::rowRect(int row) const
{
    return visualRect(m_model->index(row));
}
