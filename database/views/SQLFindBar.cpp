/*
 * Ties a one-line find field to a plain text editor. Ctrl+F in the editor calls open. Each edit of
 * the field searches again from the start of the current selection, and Return or Shift+Return,
 * caught by the event filter, step forward or back. findNext uses the editor's own find and, on a
 * miss, retries once from the other end of the text. If that also misses, it restores the previous
 * cursor, so a failed search never moves the selection.
 */
#include "database/views/SQLFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

SQLFindBar::SQLFindBar(QPlainTextEdit *editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("sqlFindBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(QStringLiteral("Buscar"));
    m_field->setAccessibleName(QStringLiteral("Buscar"));
    m_field->setClearButtonEnabled(true);
    // The clear button is the field's own and carries no text: named here, it does not reach
    // assistive technology as a nameless button.
    for (QToolButton *button : m_field->findChildren<QToolButton *>())
        button->setAccessibleName(QStringLiteral("Borrar búsqueda"));
    m_field->installEventFilter(this);
    row->addWidget(m_field);
    hide();

    // Qt::WidgetShortcut fires only while the editor itself has focus, so Ctrl+F elsewhere in the
    // window leaves the bar alone.
    auto *shortcut = new QShortcut(QKeySequence::Find, editor, nullptr, nullptr, Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, &SQLFindBar::open);
    // Incremental: each edit looks again from the start of the current match.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        // Collapsing to the selection start lets a longer query match where the shorter one did:
        // "s" matched at 10, so typing "se" finds "se" at 10 again instead of skipping ahead.
        const QTextCursor before = m_editor->textCursor();
        QTextCursor from = before;
        from.setPosition(before.selectionStart());
        m_editor->setTextCursor(from);
        // On a miss the editor gets back its previous selection, not the collapsed cursor.
        if (!findNext())
            m_editor->setTextCursor(before);
    });
}

void SQLFindBar::open()
{
    const QString selected = m_editor->textCursor().selectedText();
    // A selection over several lines reports its breaks as U+2029, so such text is not put into
    // the one-line field, which keeps its previous query.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_field->setText(selected);
    show();
    m_field->selectAll();
    m_field->setFocus();
}

bool SQLFindBar::findNext(bool backward)
{
    const QString text = m_field->text();
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_editor->find(text, flags))
        return true;
    // Wrap around: look again from the other end.
    const QTextCursor kept = m_editor->textCursor();
    QTextCursor from = kept;
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    m_editor->setTextCursor(from);
    if (m_editor->find(text, flags))
        return true;
    m_editor->setTextCursor(kept);
    return false;
}

bool SQLFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift turns the step backward, and returning true consumes the key so the field
            // never sees Return.
            findNext(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            hide();
            m_editor->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
