#pragma once

#include "notes/views/GapText.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTextCursor;
class QTextDocument;

// A note's text exactly as stored, kept in step with the editor's document. The document keeps
// every character but the line breaks: "\r\n", "\r", "\n" and the paragraph separator each
// become one block break, and reading the document back as plain text would also turn
// no-break spaces into spaces and line separators into "\n". This keeps the document's raw
// text and which break each block break stands for, so that a note is saved with the
// characters it had plus what was typed; a break made in the editor is "\n", one brought back
// by undoing its deletion is what it was, and one put in through `insert` is what it was there.
// Each change of the document costs what the change covers, not what the note holds.
class NoteContentMirror : public QObject {
    Q_OBJECT
public:
    explicit NoteContentMirror(QTextDocument *document, QObject *parent = nullptr);

    // After the document was given `text` (or made to show it): `text` is what it stands for.
    void reset(const QString &text);
    // Runs `show`, which gives the document `text` anew, without following it change by change,
    // then stands for `text`.
    template <typename Show>
    void load(const QString &text, Show show)
    {
        m_loading = true;
        show();
        m_loading = false;
        reset(text);
    }
    // After an edit of the document's own (one step of its undo history) made it show `text`:
    // `text` is what it stands for, and an undo of that edit or of any before it still brings
    // back the breaks it removed.
    void takeUp(const QString &text);
    // The text the document stands for.
    QString text() const;
    // The text that the document's positions [from, to) stand for.
    QString text(int from, int to) const;
    // Puts `text` in at `cursor` (over its selection) with its own line breaks, as one edit.
    void insert(QTextCursor &cursor, const QString &text);
    // Goes up by one at each change of the document that changed its text (not at a change of
    // formats alone).
    quint64 revision() const { return m_revision; }

    // `text` as the document holds it: every break one paragraph separator.
    static QString documentForm(const QString &text);

private:
    // A stretch with breaks that an edit removed, for an undo that puts it back (or, removed by
    // an undo, for a redo that puts it back).
    struct Removal {
        qsizetype at = 0;
        QString raw;
        QByteArray breaks;
        bool byUndo = false;
        int undoSteps = 0; // the document's undo steps right after the removal
    };
    // A stretch turned around by moving part of it, for the undo or redo that turns it back:
    // a stretch such as "a¶a¶" turns into itself more than one way.
    struct Move {
        qsizetype at = 0;
        qsizetype length = 0;
        qsizetype turn = 0;
        bool byUndo = false;
        int undoSteps = 0; // the document's undo steps right after the move
    };
    // Text being put in through `insert`, until the document reports the change.
    struct Insertion {
        qsizetype at = -1;
        QString raw;
        QByteArray breaks;
    };

    void follow(int position, int charsRemoved, int charsAdded);
    qsizetype breaksBefore(qsizetype position) const;

    QTextDocument *m_document;
    GapText m_raw; // the document's raw text as last seen
    QByteArray m_breaks; // the kind of each paragraph separator of m_raw, in order
    int m_undoSteps = 0; // the document's undo steps as last seen
    bool m_commandAdded = false; // an edit added a step since the last change seen
    QList<Removal> m_removals; // the latest last
    QList<Move> m_moves; // the latest last
    Insertion m_inserting;
    quint64 m_revision = 0;
    bool m_loading = false;
};
