#include "notes/views/NoteEditor.h"

#include "ui/Divider.h"
#include "notes/NotesStore.h"
#include "notes/views/NoteContentMirror.h"
#include "notes/views/NoteTextEdit.h"
#include "notes/views/NotesStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/ElidedLabel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Every editor alive, in every window.
QList<NoteEditor *> &liveEditors()
{
    static QList<NoteEditor *> editors;
    return editors;
}

} // namespace

NoteEditor::NoteEditor(NotesStore *store, const NoteFolder &folder, const Note &note, QWidget *parent)
    : QWidget(parent), m_store(store), m_folder(folder), m_note(note), m_title(note.title), m_content(note.content)
{
    liveEditors().append(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleField = new QLineEdit(this);
    // Any title is shown and saved whole: the field's default limit would cut a long one, and
    // the next save would store it cut.
    m_titleField->setMaxLength(std::numeric_limits<int>::max());
    m_titleField->setText(m_title);
    m_titleField->setPlaceholderText(QStringLiteral("Título"));
    m_titleField->setAccessibleName(QStringLiteral("Título"));
    m_titleField->setFont(NotesStyle::font(16, QFont::DemiBold));
    m_titleField->setFrame(false);
    m_titleField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(16, 12, 16, 6);
    titleRow->addWidget(m_titleField);
    layout->addLayout(titleRow);

    auto *meta = new QHBoxLayout;
    meta->setContentsMargins(16, 0, 16, 8);
    meta->setSpacing(8);
    meta->addWidget(SymbolIcon::label(QStringLiteral("folder"), 10, NotesStyle::secondary(), this));
    // The folder's name gives way to the time when the pane is narrow.
    m_folderLabel = new ElidedLabel(this, Qt::ElideRight);
    m_folderLabel->setFont(NotesStyle::font(11));
    NotesStyle::setTextColor(m_folderLabel, NotesStyle::secondary());
    meta->addWidget(m_folderLabel, 1);
    m_modifiedLabel = NotesStyle::plainLabel(QString(), NotesStyle::font(10), NotesStyle::secondary(), this);
    meta->addWidget(m_modifiedLabel);
    layout->addLayout(meta);

    layout->addWidget(new Divider(this));

    m_contentEditor = new NoteTextEdit(this);
    m_contentEditor->setAccessibleName(QStringLiteral("Contenido de la nota"));
    m_contentEditor->showNoteText(m_content);
    m_contentText = m_contentEditor->mirror();
    m_contentRevision = m_contentText->revision();
    m_contentEditor->installEventFilter(this);
    m_contentEditor->setFont(NotesStyle::font(13));
    m_contentEditor->setFrameShape(QFrame::NoFrame);
    auto *contentBox = new QVBoxLayout;
    contentBox->setContentsMargins(12, 8, 12, 0);
    contentBox->addWidget(m_contentEditor, 1);
    layout->addLayout(contentBox, 1);

    showMeta();

    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &NoteEditor::saveNow);

    // Connected after the fields hold the note's text: opening a note is no change.
    connect(m_titleField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == m_title)
            return;
        m_title = text;
        scheduleSave();
    });
    connect(m_contentEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_contentText->revision() == m_contentRevision)
            return; // format-only changes of the document are no edits
        m_contentRevision = m_contentText->revision();
        m_contentEdited = true;
        scheduleSave();
    });
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &NoteEditor::flushPendingSave);
}

NoteEditor::~NoteEditor()
{
    liveEditors().removeOne(this);
    flushPendingSave();
}

void NoteEditor::setNote(const NoteFolder &folder, const Note &note)
{
    const bool nothingUnsaved = !m_saveTimer.isActive() && m_title == m_note.title && m_content == m_note.content;
    m_folder = folder;
    m_note = note;
    if (nothingUnsaved && (m_title != note.title || m_content != note.content))
        takeUpText(note);
    showMeta();
}

void NoteEditor::openNote(const NoteFolder &folder, const Note &note)
{
    flushPendingSave();
    m_folder = folder;
    m_note = note;
    showText(note);
    showMeta();
}

void NoteEditor::showText(const Note &note)
{
    // Taken up from the store, not typed: no save follows.
    m_title = note.title;
    m_content = note.content;
    const QSignalBlocker blockTitle(m_titleField);
    const QSignalBlocker blockContent(m_contentEditor);
    m_titleField->setText(m_title);
    m_contentEditor->showNoteText(m_content);
    m_contentRevision = m_contentText->revision();
    m_contentEdited = false;
}

bool NoteEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Shift+Return would break the line inside its paragraph with a line separator, which the
    // note would then keep as that character: a line typed here ends as every other does.
    if (watched == m_contentEditor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier && !m_contentEditor->isReadOnly()) {
            QTextCursor cursor = m_contentEditor->textCursor();
            cursor.insertBlock();
            m_contentEditor->setTextCursor(cursor);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// The stretch where `now` differs from `before`: the characters they share at the start and at
// the end are left out, without splitting a surrogate pair.
struct Span {
    qsizetype start = 0;
    qsizetype removed = 0; // characters of `before` replaced
    qsizetype inserted = 0; // by this many of `now`
};

Span differingSpan(QStringView before, QStringView now)
{
    const qsizetype shorter = std::min(before.size(), now.size());
    qsizetype start = 0;
    while (start < shorter && before[start] == now[start])
        ++start;
    if (start > 0 && start < shorter && before[start - 1].isHighSurrogate())
        --start;
    qsizetype end = 0;
    while (end < shorter - start && before[before.size() - 1 - end] == now[now.size() - 1 - end])
        ++end;
    if (end > 0 && end < shorter - start && before[before.size() - end].isLowSurrogate())
        --end;
    return {start, before.size() - start - end, now.size() - start - end};
}

} // namespace

void NoteEditor::takeUpText(const Note &note)
{
    // Another window's edit of this note enters as an edit of the stretch that differs, so the
    // cursor, the selection, the scroll place and the undo history here stay as they were; a
    // text typed before the cursor moves it on, as any insertion there does.
    m_title = note.title;
    m_content = note.content;
    const QSignalBlocker blockTitle(m_titleField);
    const QSignalBlocker blockContent(m_contentEditor);

    const QString oldTitle = m_titleField->text();
    if (oldTitle != m_title) {
        const Span span = differingSpan(oldTitle, m_title);
        const int cursor = m_titleField->cursorPosition();
        const int selectionStart = m_titleField->selectionStart();
        const int selectionLength = int(m_titleField->selectedText().size());
        const auto moved = [&](int position) {
            if (position < span.start)
                return position;
            if (position >= span.start + span.removed)
                return int(position + span.inserted - span.removed);
            return int(span.start + span.inserted);
        };
        m_titleField->setSelection(int(span.start), int(span.removed));
        m_titleField->insert(m_title.mid(span.start, span.inserted));
        if (selectionStart >= 0 && selectionLength > 0) {
            const int from = moved(selectionStart);
            const int to = moved(selectionStart + selectionLength);
            if (cursor == selectionStart)
                m_titleField->setSelection(to, from - to);
            else
                m_titleField->setSelection(from, to - from);
        } else {
            m_titleField->setCursorPosition(moved(cursor));
        }
    }

    QTextDocument *document = m_contentEditor->document();
    const QString before = document->toRawText();
    const QString now = NoteContentMirror::documentForm(m_content);
    if (before != now) {
        const Span span = differingSpan(before, now);
        QTextCursor edit(document);
        edit.beginEditBlock(); // one step to undo
        edit.setPosition(int(span.start));
        edit.setPosition(int(span.start + span.removed), QTextCursor::KeepAnchor);
        edit.insertText(now.mid(span.start, span.inserted));
        edit.endEditBlock();
    }
    m_contentText->takeUp(m_content);
    m_contentRevision = m_contentText->revision();
    m_contentEdited = false;
}

void NoteEditor::flushPendingSaves(const QString &noteId)
{
    const QList<NoteEditor *> editors = liveEditors(); // a save may close editors
    for (NoteEditor *editor : editors) {
        if (liveEditors().contains(editor) && editor->noteId() == noteId)
            editor->flushPendingSave();
    }
}

void NoteEditor::flushAllPendingSaves()
{
    const QList<NoteEditor *> editors = liveEditors(); // a save may close editors
    for (NoteEditor *editor : editors) {
        if (liveEditors().contains(editor))
            editor->flushPendingSave();
    }
}

void NoteEditor::scheduleSave()
{
    m_saveTimer.start(); // restarting replaces the waiting save
}

void NoteEditor::flushPendingSave()
{
    if (!m_saveTimer.isActive())
        return;
    m_saveTimer.stop();
    saveNow();
}

void NoteEditor::saveNow()
{
    if (std::exchange(m_contentEdited, false))
        m_content = m_contentText->text();
    // By id, so a note or folder deleted meanwhile is simply not found.
    if (m_store)
        m_store->updateNote(m_note.id, m_folder.id, m_title, m_content);
}

void NoteEditor::showMeta()
{
    m_folderLabel->setText(m_folder.name);
    m_modifiedLabel->setText(modifiedText(m_note.modified, QLocale()));
}

QString NoteEditor::modifiedText(const QDateTime &modified, const QLocale &locale)
{
    // The locale's long date without the weekday and with the month abbreviated.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,\\s]*|[,\\s]*d{4}"));
    dateFormat.remove(weekday);
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = modified.toLocalTime();
    return QStringLiteral("Modificada: ") + locale.toString(local.date(), dateFormat.trimmed()) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}
