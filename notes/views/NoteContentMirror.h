#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QTextDocument;

// A note's text exactly as stored, kept in step with the editor's document. The document keeps
// every character but the line breaks: "\r\n", "\r", "\n" and the paragraph separator each
// become one block break, and reading the document back as plain text would also turn
// no-break spaces into spaces and line separators into "\n". This reads the document's raw
// text instead and remembers which break each block break stands for, so that a note is saved
// with the characters it had plus what was typed; a break made in the editor is "\n", and one
// brought back by undoing its deletion is what it was.
class NoteContentMirror : public QObject {
    Q_OBJECT
public:
    explicit NoteContentMirror(QTextDocument *document, QObject *parent = nullptr);

    // After the document was given `text` (or made to show it): `text` is what it stands for.
    void reset(const QString &text);
    // After an edit of the document's own (one step of its undo history) made it show `text`:
    // `text` is what it stands for, and an undo of that edit or of any before it still brings
    // back the breaks it removed.
    void takeUp(const QString &text);
    // The text the document stands for.
    QString text() const;

    // `text` as the document holds it: every break one paragraph separator.
    static QString documentForm(const QString &text);

private:
    // A stretch with breaks that an edit removed, for an undo that puts it back (or, removed by
    // an undo, for a redo that puts it back).
    struct Removal {
        qsizetype at = 0;
        QString raw;
        QStringList breaks;
        bool byUndo = false;
    };

    void follow(int position, int charsRemoved, int charsAdded);

    QTextDocument *m_document;
    QString m_raw; // the document's raw text as last seen
    QStringList m_breaks; // what each paragraph separator of m_raw stands for, in order
    int m_undoSteps = 0; // the document's undo and redo steps as last seen
    int m_redoSteps = 0;
    QList<Removal> m_removals; // the latest last
};
