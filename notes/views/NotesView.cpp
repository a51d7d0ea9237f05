#include "notes/views/NotesView.h"

#include "ui/Divider.h"
#include "ui/MenuStyle.h"
#include "notes/NotesStore.h"
#include "notes/views/ElidingLabel.h"
#include "notes/views/NoteEditor.h"
#include "notes/views/NotesStyle.h"
#include "ui/SymbolIcon.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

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
    using QWidget::QWidget;
    std::function<void()> onTap;
    std::function<void(const QPoint &)> onMenu;
    QColor background;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!background.isValid() || background.alpha() == 0)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), background);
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
    button->setFocusPolicy(Qt::NoFocus);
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
    m_split = new ResizableSplit(orientation, QString::fromLatin1(figures.key), figures.defaultSize, figures.minList,
                                 figures.minEditor, makeListPane(), makeEditorPane(), this, defaults);
    layout->addWidget(m_split);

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
    newFolder->setToolTip(QStringLiteral("Nueva carpeta"));
    connect(newFolder, &QToolButton::clicked, this, &NotesView::openNewFolderRow);
    m_newFolderButton = newFolder;
    layout->addWidget(headerRow(QStringLiteral("LIST"), newFolder, pane));
    layout->addWidget(new Divider(pane));

    auto *scroll = new QScrollArea(pane);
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
    m_newFolderField->setPlaceholderText(QStringLiteral("Nombre de carpeta"));
    m_newFolderField->setFont(NotesStyle::font(12));
    m_newFolderField->installEventFilter(this);
    row->addWidget(m_newFolderField, 1);
    m_newFolderCommit = borderlessButton(QStringLiteral("checkmark.circle.fill"), 14, NotesStyle::accent(),
                                         m_newFolderRow);
    m_newFolderCancel = borderlessButton(QStringLiteral("xmark.circle.fill"), 14, NotesStyle::secondary(),
                                         m_newFolderRow);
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
        rebuildList();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void NotesView::rebuildList()
{
    const bool renameHadFocus = m_renameField && m_renameField->hasFocus();
    const int renameCursor = m_renameField ? m_renameField->cursorPosition() : 0;
    // The old rows go later: the row that was tapped may still be handling its event.
    if (m_rows) {
        m_rows->hide();
        m_listLayout->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    m_renameField = nullptr;
    m_newNoteButton = nullptr;
    if (!m_store)
        return;

    auto *rows = new QWidget;
    m_rows = rows;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    const NotesData &data = m_store->data();

    for (const NoteFolder &folder : m_store->sortedFolders()) {
        const bool selected = data.selectedFolderId && *data.selectedFolderId == folder.id;
        auto *row = new TapRow(rows);
        row->setObjectName(QStringLiteral("folderRow"));
        row->setProperty("folderId", folder.id);
        row->background = selected ? NotesStyle::withOpacity(NotesStyle::accent(), 0.18) : QColor();
        const QString folderId = folder.id;
        row->onTap = [this, folderId] { tapFolder(folderId); };
        row->onMenu = [this, folderId](const QPoint &pos) { showContextMenu(folderMenu(folderId, this), pos); };
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 5, 10, 5);
        layout->setSpacing(6);
        layout->addWidget(SymbolIcon::label(folder.isGlobal ? QStringLiteral("globe")
                                                                  : QStringLiteral("folder.fill"),
                                                  11, NotesStyle::secondary(), row));
        if (m_renamingFolderId && *m_renamingFolderId == folder.id) {
            auto *field = new QLineEdit(m_folderRenameDraft, row);
            field->setFont(NotesStyle::font(12));
            field->installEventFilter(this);
            connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_folderRenameDraft = text; });
            connect(field, &QLineEdit::returnPressed, this, &NotesView::commitRename);
            layout->addWidget(field, 1);
            m_renameField = field;
        } else {
            // A long name gives way (cut at the end) so the count stays in sight.
            auto *name = new ElidingLabel(folder.name, row);
            name->setFont(NotesStyle::font(12, selected ? QFont::DemiBold : QFont::Normal));
            NotesStyle::setTextColor(name, NotesStyle::primary());
            name->setObjectName(QStringLiteral("name"));
            layout->addWidget(name, 1);
            if (!folder.notes.isEmpty()) {
                auto *count = NotesStyle::plainLabel(QString::number(folder.notes.size()), NotesStyle::font(10),
                                                     NotesStyle::secondary(), row);
                count->setObjectName(QStringLiteral("count"));
                layout->addWidget(count);
            }
        }
        rowsLayout->addWidget(row);
        if (!selected)
            continue;

        for (const Note &note : folder.notes) {
            auto *noteRow = new TapRow(rows);
            noteRow->setObjectName(QStringLiteral("noteRow"));
            noteRow->setProperty("noteId", note.id);
            const bool noteSelected = data.selectedNoteId && *data.selectedNoteId == note.id;
            noteRow->background = noteSelected ? NotesStyle::withOpacity(NotesStyle::accent(), 0.25) : QColor();
            const QString noteId = note.id;
            noteRow->onTap = [this, noteId] { tapNote(noteId); };
            noteRow->onMenu = [this, noteId, folderId](const QPoint &pos) {
                showContextMenu(noteMenu(noteId, folderId, this), pos);
            };
            auto *noteLayout = new QHBoxLayout(noteRow);
            noteLayout->setContentsMargins(24, 3, 10, 3);
            noteLayout->setSpacing(6);
            noteLayout->addWidget(SymbolIcon::label(QStringLiteral("doc.text"), 10, NotesStyle::secondary(),
                                                          noteRow));
            const QString title = note.title.isEmpty() ? QStringLiteral("Sin título") : note.title;
            auto *titleLabel = new ElidingLabel(title, noteRow);
            titleLabel->setFont(NotesStyle::font(11));
            NotesStyle::setTextColor(titleLabel, NotesStyle::primary());
            titleLabel->setObjectName(QStringLiteral("title"));
            noteLayout->addWidget(titleLabel, 1);
            rowsLayout->addWidget(noteRow);
        }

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
        connect(newNote, &QToolButton::clicked, this, [this, folderId] {
            if (m_store)
                m_store->createNote(folderId);
        });
        rowsLayout->addWidget(newNote, 0, Qt::AlignLeft);
        m_newNoteButton = newNote;
    }

    // After the new-folder row, before the trailing stretch.
    m_listLayout->insertWidget(1, rows);
    if (renameHadFocus && m_renameField) {
        m_renameField->setFocus();
        m_renameField->setCursorPosition(renameCursor);
    }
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

    if (m_editor && (!showNote || m_editor->noteId() != note->id || m_editor->folderId() != folder->id)) {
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
    m_newFolderField->setFocus();
}

void NotesView::commitNewFolderRow()
{
    const QString name = trimmedSpacesAndTabs(m_newFolderDraft);
    if (name.isEmpty())
        return; // the row stays open
    m_creatingFolder = false;
    m_newFolderRow->setVisible(false);
    m_newFolderField->clear();
    m_newFolderDraft.clear();
    if (m_store)
        m_store->createFolder(name);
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
    m_renamingFolderId.reset();
    if (m_store)
        m_store->renameFolder(folderId, m_folderRenameDraft);
    refresh(); // the field closes also when the store kept the old name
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
    return m_rows ? m_rows->findChildren<QWidget *>(QStringLiteral("folderRow"), Qt::FindDirectChildrenOnly)
                  : QList<QWidget *>{};
}

QList<QWidget *> NotesView::noteRows() const
{
    return m_rows ? m_rows->findChildren<QWidget *>(QStringLiteral("noteRow"), Qt::FindDirectChildrenOnly)
                  : QList<QWidget *>{};
}

QWidget *NotesView::folderRow(const QString &folderId) const
{
    for (QWidget *row : folderRows()) {
        if (row->property("folderId").toString() == folderId)
            return row;
    }
    return nullptr;
}

QWidget *NotesView::noteRow(const QString &noteId) const
{
    for (QWidget *row : noteRows()) {
        if (row->property("noteId").toString() == noteId)
            return row;
    }
    return nullptr;
}
