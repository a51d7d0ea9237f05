#pragma once

#include <QPlainTextEdit>

class NoteContentMirror;

// The body of a note. What it copies, cuts and drags is the note's own text (no-break spaces,
// line separators and each line break as the note holds them), for other programs too; text it
// gave out comes back in as it was. Text from elsewhere comes in as any plain text does.
class NoteTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NoteTextEdit(QWidget *parent = nullptr);

    // What the document's text stands for.
    NoteContentMirror *mirror() const { return m_mirror; }
    // Shows a note's text afresh, with no undo history.
    void showNoteText(const QString &text);

    // The format that carries a note's text exactly, beside the plain text other programs read.
    static QString noteTextFormat();

    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    NoteContentMirror *m_mirror;
};
