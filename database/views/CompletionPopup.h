#pragma once

#include <QFrame>
#include <QStringList>

#include <optional>

class QListWidget;

// The completion list that hangs under the caret: a frameless one-column list that never takes
// the keyboard, so the editor keeps typing while it is shown.
class CompletionPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    static constexpr int width = 320;
    static constexpr int maxHeight = 220;

    explicit CompletionPopup(QWidget *parent = nullptr);

    // Fills the list (row 0 selected) and shows it with its top-left corner at `topLeft`
    // (global coordinates).
    void present(const QStringList &matches, const QPoint &topLeft);
    // Moves the selection by `delta`, wrapping around both ways.
    void moveSelection(int delta);
    std::optional<QString> selectedCompletion() const;
    QStringList matches() const { return m_matches; }
    QListWidget *list() const { return m_list; }

private:
    QStringList m_matches;
    QListWidget *m_list;
};
