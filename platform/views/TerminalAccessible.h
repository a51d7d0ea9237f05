#pragma once

#include <QAccessibleWidget>
#include <QList>

#include <functional>
#include <QString>

class TerminalView;

// What a screen reader gets of a terminal: role terminal, the text of the lines in view (one
// line of text per row, trailing blanks dropped, the cursor's row up to the cursor) and the
// cursor as the caret. announce() tells assistive technology what changed since the text it
// was last told of; the view calls it at a bounded rate while output arrives.
class TerminalAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The text as a screen reader reads it, and where the caret is in it.
    struct Snapshot {
        QString text;
        int cursor = 0;
        QList<int> rowStarts; // offset of each row's text; rows below the last text are left out
        int firstLine = 0;    // the screen's line shown on the first row
    };

    explicit TerminalAccessible(TerminalView *view);

    // For QAccessible::installFactory.
    static QAccessibleInterface *factory(const QString &className, QObject *object);
    static Snapshot snapshot(const TerminalView &view);
    // Sends text and caret events for the change from `told` to the view's text now, and
    // updates `told`. A screen that scrolled is told as its top lines removed, then what is new.
    static void announce(TerminalView *view, Snapshot &told);
    // Whether changes are announced: while assistive technology listens, or to a listener of
    // our own that takes the events instead (a test, a benchmark); an empty one removes it.
    static bool announcing();
    // The view's selection changed (a match was found): assistive technology hears of the
    // text's new selection.
    static void selectionChanged(TerminalView *view);
    using Listener = std::function<void(QAccessibleEvent *)>;
    static void setListener(Listener listener);

    QAccessible::Role role() const override { return QAccessible::Terminal; }
    void *interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override;
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    using QAccessibleWidget::text;

private:
    TerminalView *view() const;
    const Snapshot &current() const;
    // The view's selection as offsets into the text, where it is on the rows in view.
    bool selectedOffsets(int *startOffset, int *endOffset) const;

    mutable Snapshot m_cache;
    mutable quint64 m_cacheGeneration = ~quint64(0);
};
