#include "database/views/SQLEditor.h"

#include "database/views/CompletionPopup.h"
#include "database/views/SQLCompletion.h"
#include "database/views/SQLHighlighter.h"
#include "ui/Accessibility.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextBoundaryFinder>

namespace {

bool isCommandReturn(const QKeyEvent *e)
{
    // The keypad's Enter is a different key and never runs anything.
    return e->key() == Qt::Key_Return && (e->modifiers() & Qt::ControlModifier);
}

// Tab types a tab in the editor; Ctrl+Tab and Ctrl+Shift+Tab move the keyboard on, as in
// every text editor of the toolkit. Returns +1 (forward), -1 (back) or 0 (another key).
int focusStep(const QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (!ctrl || (e->modifiers() & Qt::AltModifier))
        return 0;
    if (e->key() == Qt::Key_Backtab || (e->key() == Qt::Key_Tab && (e->modifiers() & Qt::ShiftModifier)))
        return -1;
    return e->key() == Qt::Key_Tab ? 1 : 0;
}

} // namespace

SQLEditor::SQLEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(8);
    setUndoRedoEnabled(true);
    m_popup = new CompletionPopup(this);
    m_highlighter = new SQLHighlighter(document());
    // The text is re-read once the edit has settled, as the cursor signal below fires mid-edit.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        QMetaObject::invokeMethod(this, [this] { updateCompletions(false); }, Qt::QueuedConnection);
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { updateCompletions(false); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            hideCompletions();
    });
}

SQLEditor::~SQLEditor() = default;

void SQLEditor::setSchema(const QStringList &tables, const QStringList &columns)
{
    m_tables = tables;
    m_columns = columns;
    m_highlighter->setSchema(tables, columns);
}

void SQLEditor::setSqlText(const QString &text)
{
    if (toPlainText() == text)
        return;
    QTextCursor cursor = textCursor();
    const int anchor = std::min<int>(cursor.anchor(), int(text.size()));
    const int position = std::min<int>(cursor.position(), int(text.size()));
    setPlainText(text);
    cursor = textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void SQLEditor::hideCompletions()
{
    m_popup->hide();
    m_announced.reset();
}

void SQLEditor::announceSuggestion()
{
    // The keyboard and the screen reader's focus stay here while the list is open, so the
    // suggestion that Return or Tab would take is said once each time it changes.
    if (!QAccessible::isActive())
        return; // nobody to tell: no notification object made at every key
    const std::optional<QString> current = m_popup->selectedCompletion();
    if (!current || current == m_announced)
        return;
    m_announced = current;
    Accessibility::announce(this, *current);
}

void SQLEditor::updateCompletions(bool manual)
{
    // The list belongs to typing here: text put in from elsewhere (another profile's query, a
    // database chosen in the sidebar) must not open it under a keyboard that is not here, nor
    // have its current row read out as if it had the focus.
    if (!hasFocus()) {
        hideCompletions();
        return;
    }
    const QString text = toPlainText();
    const auto range = SQLCompletion::wordRangeBeforeCaret(text, textCursor().selectionStart());
    const QString word = range ? text.mid(range->first, range->second - range->first) : QString();
    // User-perceived characters: a letter with a combining mark is one.
    int characters = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    while (finder.toNextBoundary() != -1)
        ++characters;
    if (!(characters > 1 || manual)) {
        hideCompletions();
        return;
    }
    const QStringList matches = SQLCompletion::completionsForPrefix(word, m_tables, m_columns);
    if (matches.isEmpty()) {
        hideCompletions();
        return;
    }
    if (!window())
        return;
    QTextCursor start = textCursor();
    start.setPosition(textCursor().selectionStart());
    const QRect caret = cursorRect(start);
    const QPoint topLeft = viewport()->mapToGlobal(QPoint(caret.left(), caret.bottom() + 1)) + QPoint(0, 4);
    m_popup->present(matches, topLeft);
    announceSuggestion();
}

bool SQLEditor::acceptCompletion()
{
    const auto match = m_popup->selectedCompletion();
    if (!match)
        return false;
    const QString text = toPlainText();
    const auto range = SQLCompletion::wordRangeBeforeCaret(text, textCursor().selectionStart());
    if (!range)
        return false;
    QTextCursor cursor = textCursor();
    const int selStart = cursor.selectionStart(), selEnd = cursor.selectionEnd();
    const bool hadSelection = cursor.hasSelection();
    QTextCursor edit(document());
    edit.setPosition(range->first);
    edit.setPosition(range->second, QTextCursor::KeepAnchor);
    edit.insertText(*match);
    if (hadSelection) {
        // The selected text stays selected, shifted by the replacement.
        const int shift = int(match->size()) - (range->second - range->first);
        cursor.setPosition(selStart + shift);
        cursor.setPosition(selEnd + shift, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(range->first + int(match->size()));
    }
    setTextCursor(cursor);
    hideCompletions();
    return true;
}

bool SQLEditor::event(QEvent *event)
{
    // Ctrl+Return belongs to the editor while it has the keyboard, ahead of window shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isCommandReturn(key) || focusStep(key) != 0
            || (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void SQLEditor::keyPressEvent(QKeyEvent *e)
{
    if (const int step = focusStep(e)) {
        // The text editor's own answer is "Tab is text"; the widget's moves the focus.
        QWidget::focusNextPrevChild(step > 0);
        e->accept();
        return;
    }
    if (isCommandReturn(e)) {
        if (onCommandReturn) {
            const QString selected = textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
            onCommandReturn(selected.isEmpty() ? std::nullopt : std::optional<QString>(selected));
        }
        e->accept();
        return;
    }
    const bool shown = m_popup->isVisible();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Tab:
        if (shown && acceptCompletion()) {
            e->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (shown)
            hideCompletions();
        else
            updateCompletions(true);
        e->accept();
        return;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (shown) {
            m_popup->moveSelection(e->key() == Qt::Key_Down ? 1 : -1);
            announceSuggestion();
            e->accept();
            return;
        }
        break;
    default:
        break;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void SQLEditor::focusOutEvent(QFocusEvent *event)
{
    hideCompletions();
    QPlainTextEdit::focusOutEvent(event);
}
