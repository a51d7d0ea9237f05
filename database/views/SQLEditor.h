#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include <functional>
#include <optional>

class CompletionPopup;
class SQLHighlighter;

// The SQL text area: monospaced, coloured as typed, with schema and keyword completion under
// the caret. Ctrl+Return hands the selected text (or nothing) to `onCommandReturn`.
class SQLEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SQLEditor(QWidget *parent = nullptr);
    ~SQLEditor() override;

    // Names offered as completions and coloured as tables / columns.
    void setSchema(const QStringList &tables, const QStringList &columns);
    QStringList tables() const { return m_tables; }
    QStringList columns() const { return m_columns; }

    // Replaces the text when it differs, keeping the selection within the new text.
    void setSqlText(const QString &text);

    std::function<void(std::optional<QString>)> onCommandReturn;

    CompletionPopup *completionPopup() const { return m_popup; }
    SQLHighlighter *highlighter() const { return m_highlighter; }

    // Looks up the word before the caret; `manual` also asks for a single letter or none.
    void updateCompletions(bool manual);
    // Replaces the word before the caret by the selected completion; false when none is selected.
    bool acceptCompletion();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void hideCompletions();
    // Says the list's current suggestion when it differs from the one said last.
    void announceSuggestion();

    CompletionPopup *m_popup;
    SQLHighlighter *m_highlighter;
    QStringList m_tables;
    QStringList m_columns;
    // The suggestion last said while the list is open; none once it closes.
    std::optional<QString> m_announced;
};
