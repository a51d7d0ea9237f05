#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

// The editor's find bar: hidden until Ctrl+F in the editor, it finds the typed text as it is
// typed; Return goes to the next match and Shift+Return to the previous one, both wrapping
// around the text; Escape hides it and gives the keyboard back to the editor.
class SQLFindBar : public QWidget {
    Q_OBJECT
public:
    explicit SQLFindBar(QPlainTextEdit *editor, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    // Opens the bar with the editor's selection (when on one line) as the text to find.
    void open();
    // Selects the next (or previous) match in the editor; false when the text has none.
    bool findNext(bool backward = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *m_editor;
    QLineEdit *m_field;
};
