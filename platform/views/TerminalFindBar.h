#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class TerminalScreen;

// The find bar over a terminal (Ctrl+Shift+F), and the search it runs through history and
// screen. Return looks upwards, Shift+Return downwards, Escape closes and gives the focus back
// to the terminal; no key typed in the bar reaches the terminal's program.
class TerminalFindBar : public QWidget {
    Q_OBJECT
public:
    struct Match {
        int line = 0;
        int fromColumn = 0;
        int toLine = 0;   // a match may run on over rows the output wrapped
        int toColumn = 0; // one past the match's last cell
    };

    explicit TerminalFindBar(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    // Shows the bar with the focus in its field, its text selected.
    void open();
    // After a search: "Sin coincidencias" shows (and is announced) when nothing was found.
    void showFound(bool found);
    QLabel *noMatchLabel() const { return m_noMatch; }
    // Says a text to assistive technology; without it "Sin coincidencias" is only shown.
    std::function<void(const QString &)> announce;

    // Looks for `text` (case-insensitive) line by line, rows the output wrapped joined into one
    // line, from the given line and column (or from the bottom, or the top going down),
    // upwards or downwards.
    static std::optional<Match> search(const TerminalScreen &screen, const QString &text, std::optional<int> fromLine,
                                       std::optional<int> fromColumn, bool backwards);

Q_SIGNALS:
    void findRequested(const QString &text, bool backwards);
    // The text was edited: a new search from the bottom.
    void searchEdited(const QString &text);
    void closed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void close();

    QLineEdit *m_field = nullptr;
    QLabel *m_noMatch = nullptr;
};
