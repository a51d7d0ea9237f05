/*
 * Copies out the note's own text, read from the mirror between the selection's bounds, as plain
 * text and as raw UTF-16 bytes under a private format. Pasting that format turns the bytes back
 * into text and inserts it through the mirror; other data takes the plain editor's usual paste.
 */
#include "notes/views/NoteTextEdit.h"

#include "notes/views/NoteContentMirror.h"

#include <QMimeData>
#include <QTextCursor>

#include <cstring>

NoteTextEdit::NoteTextEdit(QWidget *parent)
    : QPlainTextEdit(parent), m_mirror(new NoteContentMirror(document(), this))
{
}

void NoteTextEdit::showNoteText(const QString &text)
{
    // The lambda captures by reference, so it holds only while load runs.
    m_mirror->load(text, [&] { setPlainText(text); });
}

QString NoteTextEdit::noteTextFormat()
{
    return QStringLiteral("application/x-corvenmoor-note-text");
}

QMimeData *NoteTextEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const QString text = m_mirror->text(cursor.selectionStart(), cursor.selectionEnd());
    auto *data = new QMimeData;
    data->setText(text);
    // UTF-16 as held, so that nothing in it is changed on the way.
    data->setData(noteTextFormat(),
                  QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))));
    return data;
}

void NoteTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly())
        return;
    if (!source->hasFormat(noteTextFormat())) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QByteArray bytes = source->data(noteTextFormat());
    // An odd byte count loses its last byte: 7 bytes make 3 characters, and 6 bytes are copied.
    QString text(bytes.size() / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    std::memcpy(text.data(), bytes.constData(), size_t(text.size()) * sizeof(char16_t));
    QTextCursor cursor = textCursor();
    m_mirror->insert(cursor, text);
    // The cursor is a copy, so its place after the insert is handed back to the widget.
    setTextCursor(cursor);
    ensureCursorVisible();
}
