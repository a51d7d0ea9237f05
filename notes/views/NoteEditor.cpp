#include "notes/views/NoteEditor.h"

#include "ui/Divider.h"
#include "notes/NotesStore.h"
#include "notes/views/NotesStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/ElidedLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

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

    m_titleField = new QLineEdit(m_title, this);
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

    m_contentEditor = new QPlainTextEdit(this);
    m_contentEditor->setAccessibleName(QStringLiteral("Contenido de la nota"));
    m_contentEditor->setPlainText(m_content);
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
        const QString text = m_contentEditor->toPlainText();
        if (text == m_content)
            return; // format-only changes of the document are no edits
        m_content = text;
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
        showText(note);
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
    m_contentEditor->setPlainText(m_content);
}

void NoteEditor::flushPendingSaves(const QString &noteId)
{
    const QList<NoteEditor *> editors = liveEditors(); // a save may close editors
    for (NoteEditor *editor : editors) {
        if (liveEditors().contains(editor) && editor->noteId() == noteId)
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
