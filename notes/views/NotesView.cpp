#include "notes/views/NotesView.h"

#include "ui/Divider.h"
#include "notes/NotesStore.h"
#include "notes/views/NoteListView.h"
#include "notes/views/NoteEditor.h"
#include "notes/views/NotesStyle.h"
#include "ui/ListKeys.h"
#include "ui/MenuStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/ElidedLabel.h"
#include "ui/Accessibility.h"

#include <QApplication>

#include <QContextMenuEvent>
#include "ui/SaveFailureLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <limits>

namespace {

struct SplitFigures {
    const char *key;
    double defaultSize;
    double minList;
    double minEditor;
};

SplitFigures splitFigures(ResizableSplit::Axis orientation)
{
    if (orientation == ResizableSplit::Axis::horizontal)
        return {"Corvenmoor.notes.split.horizontal", 240, 180, 320};
    return {"Corvenmoor.notes.split.vertical", 220, 120, 160};
}

// A list row: its whole rectangle takes taps and context-menu requests; the callbacks only
// hand the request on, since acting on it may rebuild the list this row belongs to.
class TapRow : public QWidget {
public:
    explicit TapRow(QWidget *parent = nullptr) : QWidget(parent)
    {
        // A list item that takes the focus and is pressed with Return or Space, as with a tap.
        Accessibility::setRole(this, QAccessible::ListItem);
        Accessibility::setPressAction(this, [this] {
            if (onTap)
                onTap();
        });
        setFocusPolicy(Qt::StrongFocus);
    }
    std::function<void()> onTap;
    std::function<void(const QPoint &)> onMenu;
    // Up, Down, Home and End along the list of rows this one belongs to; true when taken.
    std::function<bool(int key)> onArrow;
    std::function<void()> onFocusIn;
    QColor background;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (background.isValid() && background.alpha() != 0)
            painter.fillRect(rect(), background);
        if (Accessibility::showsFocus(this))
            Accessibility::paintFocusRing(painter, this, QRectF(rect()), 4);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
            event->accept();
            if (onTap)
                onTap();
            return;
        }
        if (event->key() == Qt::Key_Menu && onMenu) {
            event->accept();
            onMenu(mapToGlobal(QPoint(0, height())));
            return;
        }
        const int key = event->key();
        if (plain && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) && onArrow
            && onArrow(key)) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        update();
        if (onFocusIn)
            onFocusIn();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onTap)
            onTap();
        QWidget::mousePressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (onMenu)
            onMenu(event->globalPos());
    }
};

} // namespace

// One folder's row, kept for as long as the folder exists and updated in place; while the
// folder is renamed it holds the rename field instead of the name and the count.
class NotesFolderRow : public TapRow {
public:
    NotesFolderRow(const QString &folderId, bool isGlobal) : m_isGlobal(isGlobal)
    {
        setObjectName(QStringLiteral("folderRow"));
        setProperty("folderId", folderId);
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(10, 5, 10, 5);
        m_layout->setSpacing(6);
        m_layout->addWidget(SymbolIcon::label(isGlobal ? QStringLiteral("globe") : QStringLiteral("folder.fill"),
                                                    11, NotesStyle::secondary(), this));
        // A long name gives way (cut at the end) so the count stays in sight.
        m_name = new ElidedLabel(this, Qt::ElideRight);
        m_name->setObjectName(QStringLiteral("name"));
        NotesStyle::setTextColor(m_name, NotesStyle::primary());
        m_name->setFont(NotesStyle::font(12));
        m_layout->addWidget(m_name, 1);
        m_count = NotesStyle::plainLabel(QString(), NotesStyle::font(10), NotesStyle::secondary(), this);
        m_count->setObjectName(QStringLiteral("count"));
        m_layout->addWidget(m_count);
    }

    // The symbol is chosen once: a folder that became global or stopped being so needs a new row.
    bool isGlobal() const { return m_isGlobal; }

    void display(const NoteFolder &folder, bool selected)
    {
        Accessibility::setSelected(this, selected);
        if (selected != m_selected) {
            m_selected = selected;
            m_name->setFont(NotesStyle::font(12, selected ? QFont::DemiBold : QFont::Normal));
            background = selected ? NotesStyle::withOpacity(NotesStyle::accent(), 0.18) : QColor();
            update();
        }
        m_name->setText(folder.name);
        // Nothing is counted for a folder without notes.
        m_count->setText(folder.notes.isEmpty() ? QString() : QString::number(folder.notes.size()));
        const bool renaming = m_field != nullptr;
        m_name->setVisible(!renaming);
        m_count->setVisible(!renaming && !folder.notes.isEmpty());
        setAccessibleName(folder.name);
    }

    QLineEdit *field() const { return m_field; }
    QLineEdit *beginRename(const QString &draft)
    {
        if (!m_field) {
            m_field = new QLineEdit(this);
            m_field->setAccessibleName(QStringLiteral("Renombrar carpeta"));
            m_field->setMaxLength(std::numeric_limits<int>::max()); // a long name is renamed whole, never cut
            m_field->setText(draft);
            m_field->setFont(NotesStyle::font(12));
            m_layout->insertWidget(1, m_field, 1);
        }
        m_name->hide();
        m_count->hide();
        m_field->show();
        return m_field;
    }
    void endRename()
    {
        if (!m_field)
            return;
        // The field may be in the middle of delivering its Return key.
        m_field->hide();
        m_field->deleteLater();
        m_field = nullptr;
        m_name->show();
        m_count->setVisible(!m_count->text().isEmpty());
    }

private:
    bool m_isGlobal;
    QHBoxLayout *m_layout;
    ElidedLabel *m_name;
    QLabel *m_count;
    QLineEdit *m_field = nullptr;
    bool m_selected = false;
};

namespace {

// Trims spaces (any Unicode space separator, so a name of no-break spaces counts as blank)
// and tabs only: the new-folder field cannot hold line breaks anyway, and the store trims
// line breaks itself.
QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QToolButton *borderlessButton(const QString &symbol, int size, const QColor &color, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, size, color));
    button->setIconSize(QSize(size, size));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("symbol", symbol);
    return button;
}

QWidget *headerRow(const QString &title, QWidget *trailing, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);
    layout->addWidget(SymbolIcon::label(QStringLiteral("chevron.down"), 9, NotesStyle::secondary(), row));
    layout->addWidget(NotesStyle::plainLabel(title, NotesStyle::font(10, QFont::Bold), NotesStyle::secondary(), row));
    layout->addStretch(1);
    if (trailing)
        layout->addWidget(trailing);
    return row;
}

} // namespace

NotesView::NotesView(NotesStore *store, ResizableSplit::Axis orientation, QWidget *parent, UserDefaults *defaults)
    : QWidget(parent), m_store(store), m_orientation(orientation)
{
    const SplitFigures figures = splitFigures(orientation);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SaveFailureLabel(store, this));
    QWidget *listPane = makeListPane();
    QWidget *editorPane = makeEditorPane();
    m_split = new ResizableSplit(orientation, QString::fromLatin1(figures.key), figures.defaultSize, figures.minList,
                                 figures.minEditor, listPane, editorPane, this, defaults);
    layout->addWidget(m_split);
    Accessibility::setPanes(this, {listPane, editorPane});

    if (m_store)
        connect(m_store, &NotesStore::dataChanged, this, &NotesView::refresh);
    refresh();
}

NotesView::~NotesView()
{
    // The editor's waiting save lands in the store, which announces it: this view must no
    // longer listen by then, since it is half gone.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    delete m_editor.data();
}

QString NotesView::storageKey(ResizableSplit::Axis orientation)
{
    return QString::fromLatin1(splitFigures(orientation).key);
}

QWidget *NotesView::makeListPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("notesListPane"));
    pane->setAutoFillBackground(true);
    pane->setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A borderless button tints its symbol with the accent colour.
    auto *newFolder = borderlessButton(QStringLiteral("folder.badge.plus"), 14, NotesStyle::accent(), pane);
    Accessibility::setHelp(newFolder, QStringLiteral("Nueva carpeta"));
    connect(newFolder, &QToolButton::clicked, this, &NotesView::openNewFolderRow);
    m_newFolderButton = newFolder;
    layout->addWidget(headerRow(QStringLiteral("LIST"), newFolder, pane));
    layout->addWidget(new Divider(pane));

    auto *scroll = new QScrollArea(pane);
    // Its rows take the focus and are scrolled to it; the area itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(content);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);

    // The new-folder row stays one widget for the view's life, so a redraw caused by the
    // store (an editor's save in the other window) never takes the focus from its field.
    m_newFolderRow = new QWidget(content);
    auto *row = new QHBoxLayout(m_newFolderRow);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    row->addWidget(SymbolIcon::label(QStringLiteral("folder.fill.badge.plus"), 11, NotesStyle::accent(),
                                           m_newFolderRow));
    m_newFolderField = new QLineEdit(m_newFolderRow);
    m_newFolderField->setMaxLength(std::numeric_limits<int>::max()); // a pasted name is kept whole
    m_newFolderField->setPlaceholderText(QStringLiteral("Nombre de carpeta"));
    m_newFolderField->setAccessibleName(QStringLiteral("Nombre de carpeta"));
    m_newFolderField->setFont(NotesStyle::font(12));
    m_newFolderField->installEventFilter(this);
    row->addWidget(m_newFolderField, 1);
    m_newFolderCommit = borderlessButton(QStringLiteral("checkmark.circle.fill"), 14, NotesStyle::accent(),
                                         m_newFolderRow);
    m_newFolderCancel = borderlessButton(QStringLiteral("xmark.circle.fill"), 14, NotesStyle::secondary(),
                                         m_newFolderRow);
    Accessibility::setHelp(m_newFolderCommit, QStringLiteral("Crear carpeta"));
    Accessibility::setHelp(m_newFolderCancel, QStringLiteral("Cancelar"));
    row->addWidget(m_newFolderCommit);
    row->addWidget(m_newFolderCancel);
    connect(m_newFolderField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_newFolderDraft = text;
        m_newFolderCommit->setEnabled(!trimmedSpacesAndTabs(text).isEmpty());
    });
    connect(m_newFolderField, &QLineEdit::returnPressed, this, &NotesView::commitNewFolderRow);
    connect(m_newFolderCommit, &QToolButton::clicked, this, &NotesView::commitNewFolderRow);
    connect(m_newFolderCancel, &QToolButton::clicked, this, &NotesView::cancelNewFolderRow);
    m_newFolderCommit->setEnabled(false);
    m_newFolderRow->setVisible(false);
    m_listLayout->addWidget(m_newFolderRow);

    // The folder rows, and under the selected folder its notes and "Nueva nota": each a widget
    // kept across updates, so the list keeps its scroll position, focus and rename field.
    auto *rows = new QWidget(content);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_noteList = new NoteListView(rows);
    m_noteList->onPress = [this](const QString &noteId) { tapNote(noteId); };
    m_noteList->onMenu = [this](const QString &noteId, const QPoint &pos) {
        showContextMenu(noteMenu(noteId, m_listedFolderId, this), pos);
    };
    m_noteList->hide();
    auto *newNote = new QToolButton(rows);
    newNote->setObjectName(QStringLiteral("newNoteButton"));
    newNote->setAutoRaise(true);
    newNote->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newNote->setIcon(SymbolIcon::icon(QStringLiteral("plus"), 11, NotesStyle::accent()));
    newNote->setIconSize(QSize(11, 11));
    newNote->setText(QStringLiteral("Nueva nota"));
    newNote->setFont(NotesStyle::font(11));
    NotesStyle::setTextColor(newNote, NotesStyle::accent());
    newNote->setCursor(Qt::PointingHandCursor);
    newNote->setStyleSheet(QStringLiteral("QToolButton { margin-left: 20px; padding: 4px 0px; }"));
    connect(newNote, &QToolButton::clicked, this, [this] {
        if (m_store && !m_listedFolderId.isEmpty())
            m_store->createNote(m_listedFolderId);
    });
    newNote->hide();
    m_newNoteButton = newNote;
    m_listLayout->addWidget(rows);
    m_listLayout->addStretch(1);

    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    return pane;
}

QWidget *NotesView::makeEditorPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("notesEditorPane"));
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(headerRow(QStringLiteral("EDITOR"), nullptr, pane));
    layout->addWidget(new Divider(pane));

    m_emptyState = new QWidget(pane);
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setSpacing(12);
    empty->addStretch(1);
    auto *symbol = SymbolIcon::label(QStringLiteral("doc.text"), 36,
                                           NotesStyle::secondary(0.4),
                                           m_emptyState);
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    m_emptyStateLabel = NotesStyle::plainLabel(QStringLiteral("Seleccioná una nota o creá una nueva"),
                                               NotesStyle::font(13), NotesStyle::secondary(), m_emptyState);
    m_emptyStateLabel->setAlignment(Qt::AlignCenter);
    m_emptyStateLabel->setWordWrap(true);
    empty->addWidget(m_emptyStateLabel); // full width, so a narrow panel wraps it rather than cutting it
    m_emptyStateButton = new QPushButton(m_emptyState);
    connect(m_emptyStateButton, &QPushButton::clicked, this, [this] {
        if (!m_store)
            return;
        if (const auto folder = m_store->selectedFolder())
            m_store->createNote(folder->id);
    });
    empty->addWidget(m_emptyStateButton, 0, Qt::AlignHCenter);
    empty->addStretch(1);

    m_editorSlot = new QVBoxLayout;
    m_editorSlot->setContentsMargins(0, 0, 0, 0);
    m_editorSlot->addWidget(m_emptyState, 1);
    layout->addLayout(m_editorSlot, 1);
    return pane;
}

void NotesView::refresh()
{
    // An editor that goes away during a refresh saves what it still holds, and the store
    // announces that save: run the refresh again afterwards instead of inside itself.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        updateEditorPane();
        syncList();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void NotesView::syncList()
{
    QList<NoteFolder> folders;
    std::optional<QString> selectedFolderId, selectedNoteId;
    if (m_store) {
        folders = m_store->sortedFolders();
        selectedFolderId = m_store->data().selectedFolderId;
        selectedNoteId = m_store->data().selectedNoteId;
    }

    QList<QWidget *> sequence;
    QSet<QString> kept;
    const NoteFolder *listed = nullptr;
    for (const NoteFolder &folder : std::as_const(folders)) {
        if (kept.contains(folder.id))
            continue; // one row per id, even in a hand-edited file
        kept.insert(folder.id);
        NotesFolderRow *row = m_folderRows.value(folder.id);
        if (row && row->isGlobal() != folder.isGlobal) {
            row->hide();
            m_rowsLayout->removeWidget(row);
            row->deleteLater();
            row = nullptr;
        }
        if (!row) {
            row = new NotesFolderRow(folder.id, folder.isGlobal);
            const QString folderId = folder.id;
            row->onTap = [this, folderId] { tapFolder(folderId); };
            row->onMenu = [this, folderId](const QPoint &pos) { showContextMenu(folderMenu(folderId, this), pos); };
            row->onArrow = [this, folderId](int key) { return moveAlongFolders(folderId, key); };
            row->onFocusIn = [this, folderId] {
                m_rovingFolderId = folderId;
                applyFolderTabStop();
            };
            m_folderRows.insert(folder.id, row);
        }
        const bool selected = selectedFolderId && *selectedFolderId == folder.id;
        const bool renaming = m_renamingFolderId && *m_renamingFolderId == folder.id;
        if (renaming && !row->field()) {
            QLineEdit *field = row->beginRename(m_folderRenameDraft);
            field->installEventFilter(this);
            connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_folderRenameDraft = text; });
            connect(field, &QLineEdit::returnPressed, this, &NotesView::commitRename);
        } else if (!renaming && row->field()) {
            row->endRename();
        }
        if (renaming)
            m_renameField = row->field();
        row->display(folder, selected);
        sequence << row;
        if (selected) {
            listed = &folder;
            sequence << m_noteList << m_newNoteButton;
        }
    }
    if (!m_renamingFolderId)
        m_renameField = nullptr;
    // A folder that went takes its row along (later: the row may be handling the tap).
    for (auto it = m_folderRows.begin(); it != m_folderRows.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        m_rowsLayout->removeWidget(it.value());
        it.value()->deleteLater();
        it = m_folderRows.erase(it);
    }

    m_listedFolderId = listed ? listed->id : QString();
    m_noteList->noteModel()->setNotes(m_listedFolderId, listed ? listed->notes : QList<Note>{}, selectedNoteId);
    if (!listed)
        sequence << m_noteList << m_newNoteButton; // kept in the layout, hidden
    if (sequence != m_rowSequence) {
        for (int i = 0; i < sequence.size(); ++i) {
            QWidget *w = sequence.at(i);
            if (m_rowsLayout->indexOf(w) == i)
                continue;
            m_rowsLayout->removeWidget(w);
            m_rowsLayout->insertWidget(i, w, 0, w == m_newNoteButton ? Qt::AlignLeft : Qt::Alignment());
        }
        m_rowSequence = sequence;
    }
    // Tab reads the column as it stands. A widget joins the window's focus chain at its end, so
    // the folder rows (made after the note list, and any added later) and a rename field would
    // otherwise come after the list, "Nueva nota" and the editor.
    QWidget *previous = nullptr;
    for (QWidget *w : m_newFolderRow->findChildren<QWidget *>()) {
        if (w->focusPolicy() & Qt::TabFocus)
            previous = w;
    }
    for (QWidget *w : std::as_const(sequence)) {
        QList<QWidget *> focusable = w->findChildren<QWidget *>();
        focusable.prepend(w);
        for (QWidget *f : std::as_const(focusable)) {
            // Folder rows other than the list's stop keep their place, for when they become it.
            if (!(f->focusPolicy() & Qt::TabFocus) && f->objectName() != QLatin1String("folderRow"))
                continue;
            if (previous)
                QWidget::setTabOrder(previous, f);
            previous = f;
        }
    }
    for (NotesFolderRow *row : std::as_const(m_folderRows))
        row->setVisible(true);
    applyFolderTabStop();
    m_noteList->setVisible(listed && !listed->notes.isEmpty());
    m_newNoteButton->setVisible(listed != nullptr);
}

void NotesView::updateEditorPane()
{
    std::optional<NoteFolder> folder;
    std::optional<Note> note;
    if (m_store) {
        folder = m_store->selectedFolder();
        note = m_store->selectedNote();
    }
    const bool showNote = folder && note;

    if (m_editor && showNote && (m_editor->noteId() != note->id || m_editor->folderId() != folder->id)) {
        // Another note: the same editor shows it, once the old note's typing is saved here
        // and the new note's in any other window.
        m_editor->flushPendingSave();
        NoteEditor::flushPendingSaves(note->id);
        folder = m_store->selectedFolder();
        note = m_store->selectedNote();
        if (folder && note)
            m_editor->openNote(*folder, *note);
    }
    if (m_editor && (!folder || !note || m_editor->noteId() != note->id || m_editor->folderId() != folder->id)) {
        // Save what the old editor still holds before a new editor reads the store, so the
        // same note opened again starts from the typed text.
        NoteEditor *old = m_editor;
        m_editor = nullptr;
        m_editorSlot->removeWidget(old);
        old->hide();
        old->flushPendingSave();
        old->deleteLater();
        if (m_store) {
            folder = m_store->selectedFolder();
            note = m_store->selectedNote();
        }
    }
    if (folder && note && !m_editor && m_store) {
        // The other window's editor may still hold typing for this note.
        NoteEditor::flushPendingSaves(note->id);
        folder = m_store->selectedFolder();
        note = m_store->selectedNote();
    }
    if (folder && note) {
        if (m_editor) {
            m_editor->setNote(*folder, *note);
        } else {
            m_editor = new NoteEditor(m_store, *folder, *note);
            m_editorSlot->addWidget(m_editor, 1);
        }
        m_emptyState->hide();
        m_editor->show();
        return;
    }
    m_emptyState->show();
    m_emptyStateButton->setVisible(folder.has_value());
    if (folder) {
        // A button takes "&" as a shortcut mark; the folder's name is shown as stored.
        QString name = folder->name;
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        m_emptyStateButton->setText(QStringLiteral("Nueva nota en ") + name);
    }
}

void NotesView::showContextMenu(QMenu *menu, const QPoint &globalPos)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QMenu *NotesView::folderMenu(const QString &folderId, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    bool isGlobal = false;
    if (m_store) {
        for (const NoteFolder &folder : m_store->data().folders) {
            if (folder.id == folderId) {
                isGlobal = folder.isGlobal;
                break;
            }
        }
    }
    connect(menu->addAction(QStringLiteral("Nueva nota")), &QAction::triggered, this, [this, folderId] {
        if (m_store)
            m_store->createNote(folderId);
    });
    if (!isGlobal) {
        connect(menu->addAction(QStringLiteral("Renombrar")), &QAction::triggered, this,
                [this, folderId] { startRename(folderId); });
        QAction *remove = menu->addAction(QStringLiteral("Eliminar carpeta"));
        MenuStyle::markDestructive(remove);
        connect(remove, &QAction::triggered, this, [this, folderId] {
            if (m_store)
                m_store->deleteFolder(folderId);
        });
    }
    return menu;
}

QMenu *NotesView::noteMenu(const QString &noteId, const QString &folderId, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *remove = menu->addAction(QStringLiteral("Eliminar nota"));
    MenuStyle::markDestructive(remove);
    connect(remove, &QAction::triggered, this, [this, noteId, folderId] {
        if (m_store)
            m_store->deleteNote(noteId, folderId);
    });
    return menu;
}

void NotesView::openNewFolderRow()
{
    m_creatingFolder = true;
    m_newFolderField->clear();
    m_newFolderDraft.clear();
    m_newFolderRow->setVisible(true);
    // Left with Escape or the cross, the row gives the keyboard back to "Nueva carpeta".
    Accessibility::openForm(m_newFolderRow, m_newFolderField, m_newFolderButton);
}

void NotesView::commitNewFolderRow()
{
    const QString name = trimmedSpacesAndTabs(m_newFolderDraft);
    if (name.isEmpty())
        return; // the row stays open
    const bool typing = m_newFolderRow->isAncestorOf(QApplication::focusWidget());
    if (m_store) {
        m_store->createFolder(name);
        // The keyboard goes on with the new folder, which the store selected (before the row
        // closes, so that it never lands anywhere else on the way).
        if (typing)
            focusFolderRow(m_store->data().selectedFolderId.value_or(QString()));
    }
    m_creatingFolder = false;
    m_newFolderRow->setVisible(false);
    m_newFolderField->clear();
    m_newFolderDraft.clear();
}

void NotesView::cancelNewFolderRow()
{
    m_creatingFolder = false;
    m_newFolderRow->setVisible(false);
    m_newFolderField->clear();
    m_newFolderDraft.clear();
}

void NotesView::tapFolder(const QString &folderId)
{
    if (m_renamingFolderId && *m_renamingFolderId == folderId)
        return; // the row is a text field for now
    if (m_store)
        m_store->selectFolder(folderId);
}

void NotesView::startRename(const QString &folderId)
{
    if (!m_store)
        return;
    for (const NoteFolder &folder : m_store->data().folders) {
        if (folder.id == folderId) {
            m_folderRenameDraft = folder.name;
            m_renamingFolderId = folderId;
            refresh();
            return;
        }
    }
}

void NotesView::commitRename()
{
    if (!m_renamingFolderId)
        return;
    const QString folderId = *m_renamingFolderId;
    const bool hadFocus = m_renameField && m_renameField->hasFocus();
    // The new name first (the store's change redraws the row while the field is still open), then
    // the keyboard back on the folder's row before the field closes: a screen reader reads the
    // row by the name it now has as the focus reaches it.
    if (m_store)
        m_store->renameFolder(folderId, m_folderRenameDraft);
    if (hadFocus)
        if (QWidget *row = m_folderRows.value(folderId))
            row->setFocus(Qt::OtherFocusReason);
    m_renamingFolderId.reset();
    refresh(); // the field closes also when the store kept the old name
}

void NotesView::applyFolderTabStop()
{
    // The folders are one stop of Tab, with the arrows inside: the row the keyboard was last on,
    // else the selected folder's, else the first.
    QString stop;
    if (m_folderRows.contains(m_rovingFolderId))
        stop = m_rovingFolderId;
    else if (m_store && m_store->data().selectedFolderId && m_folderRows.contains(*m_store->data().selectedFolderId))
        stop = *m_store->data().selectedFolderId;
    else if (const QList<QWidget *> rows = folderRows(); !rows.isEmpty())
        stop = rows.first()->property("folderId").toString();
    for (auto it = m_folderRows.cbegin(); it != m_folderRows.cend(); ++it)
        it.value()->setFocusPolicy(it.key() == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool NotesView::moveAlongFolders(const QString &fromId, int key)
{
    const QList<QWidget *> rows = folderRows();
    const qsizetype at = rows.indexOf(m_folderRows.value(fromId));
    if (at < 0 || rows.isEmpty())
        return false;
    const std::optional<qsizetype> to = ListKeys::target(at, rows.size(), key);
    if (!to)
        return false;
    QWidget *target = rows.at(*to);
    target->setFocus(Qt::TabFocusReason);
    for (QWidget *w = target->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(target, 0, 0);
            break;
        }
    }
    return true;
}

void NotesView::focusFolderRow(const QString &folderId)
{
    refresh();
    if (QWidget *row = m_folderRows.value(folderId))
        row->setFocus(Qt::OtherFocusReason);
}

void NotesView::cancelRename()
{
    m_renamingFolderId.reset();
    refresh();
}

void NotesView::tapNote(const QString &noteId)
{
    if (m_store)
        m_store->selectNote(noteId);
}

bool NotesView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (watched == m_newFolderField) {
            cancelNewFolderRow();
            return true;
        }
        if (watched == m_renameField) {
            cancelRename();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QList<QWidget *> NotesView::folderRows() const
{
    QList<QWidget *> rows;
    for (QWidget *w : m_rowSequence) {
        if (w != m_noteList && w != m_newNoteButton)
            rows << w;
    }
    return rows;
}

QWidget *NotesView::folderRow(const QString &folderId) const
{
    return m_folderRows.value(folderId);
}

QListView *NotesView::noteList() const
{
    return m_noteList;
}

QStringList NotesView::noteIds() const
{
    QStringList ids;
    for (const NoteListModel::Row &row : m_noteList->noteModel()->rows())
        ids << row.id;
    return ids;
}

QModelIndex NotesView::noteIndex(const QString &noteId) const
{
    const int row = m_noteList->noteModel()->indexOf(noteId);
    return row < 0 ? QModelIndex() : m_noteList->noteModel()->index(row);
}

QString NotesView::noteTitle(const QString &noteId) const
{
    return noteIndex(noteId).data().toString();
}

QAbstractButton *NotesView::newNoteButton() const
{
    return m_listedFolderId.isEmpty() ? nullptr : m_newNoteButton;
}
