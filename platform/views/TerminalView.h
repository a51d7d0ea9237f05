#pragma once

#include "platform/views/TerminalAccessible.h"
#include "platform/views/TerminalPainter.h"
#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalSelection.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

#include <sys/types.h>

class Pty;
class QMenu;
class QScrollBar;
class QTimer;
class TerminalFindBar;

// A terminal emulator widget: a program on a pseudo-terminal (platform/Pty), its emulation
// and history (TerminalScreen), drawn on its grid (TerminalPainter), keys (TerminalInput),
// selection with the clipboard (TerminalSelection), a scroll-back bar and a find bar
// (TerminalFindBar, Ctrl+Shift+F). The widget routes events between them.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    // The default environment for a terminal name: TERM, COLORTERM (with true colour), LANG,
    // then LOGNAME, USER, DISPLAY, LC_TYPE and HOME of this process where they are set.
    static QStringList defaultEnvironment(const QString &terminalName, bool trueColor);

    // Starts a program. A program still running is ended first (see terminateProcess) and the
    // new one runs on a fresh pty, so the start never waits for the old one to wind down.
    bool startProcess(const QString &executable, const QStringList &arguments, const QStringList &environment,
                      const QString &workingDirectory);
    // The pid of the current or last program; 0 when none was ever started.
    pid_t processId() const { return m_lastPid; }
    bool isProcessRunning() const;
    // The folder the running program is in now (the shell's after a cd); empty when none runs.
    QString processWorkingDirectory() const;
    // SIGTERM to the program's process group and a hang-up of its pty, SIGKILL after a short
    // grace; the program is always reaped. Never signals a program that has been reaped.
    void terminateProcess();
    // Bytes for the program, as if typed. Nothing happens while no program runs.
    void send(const QByteArray &bytes);

    void setTerminalFont(const QFont &font);
    QFont terminalFont() const { return m_painter.font(); }
    void setBackgroundColor(const QColor &color);
    void setForegroundColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    QColor foregroundColor() const { return m_foreground; }

    TerminalScreen &screen() { return m_screen; }
    const TerminalScreen &screen() const { return m_screen; }
    // Where the cells are: column n starts at grid().x(n).
    const TerminalGrid &grid() const { return m_painter.grid(); }

    // Counts changes of what the view shows (output, scrolling, size).
    quint64 contentGeneration() const { return m_contentGeneration; }

    // Lines scrolled back from the live screen (0 = following the output).
    int scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(int lines);

    // Selection between two positions of the whole list of lines (history then screen).
    void setSelection(int fromLine, int fromColumn, int toLine, int toColumn);
    void clearSelection();
    bool hasSelection() const { return m_selection.active(); }
    // Where the selection starts and ends (the end column exclusive), in reading order.
    bool selectionBounds(int &startLine, int &startColumn, int &endLine, int &endColumn) const;
    QString selectedText() const;

    // Looks for `text` (case-insensitive) from the current match or the bottom, upwards or
    // downwards; selects and shows the match. False when there is none.
    bool find(const QString &text, bool backwards = true);
    void showFindBar();
    // Says a text to assistive technology without moving the focus (the find bar's "no
    // match"): the window's own way of announcing, given by whoever places the view.
    void setAnnouncer(std::function<void(const QString &)> announce);

public Q_SLOTS:
    void copy();
    void paste();
    void selectAll();

Q_SIGNALS:
    // The current program has ended and been reaped.
    void processFinished(int waitStatus);
    void titleChanged(const QString &title);

protected:
    // The menu for a right click; a subclass supplies its own. The caller owns and deletes it.
    virtual QMenu *createContextMenu();

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    using Position = TerminalSelection::Position;

    void updateGeometryOfGrid();
    void syncScrollBar();
    void screenChanged();
    void repaintOutput();
    int firstVisibleLine() const;
    Position positionAt(const QPoint &point) const;
    int toLine(qint64 absolute) const { return int(absolute - m_screen.droppedLines()); }
    qint64 toAbsolute(int line) const { return line + m_screen.droppedLines(); }
    void typed(); // back to the live screen
    // Hands a mouse event to a program that asked for mouse reports; false when it did not
    // (or Shift is held, which keeps selection with the view).
    bool reportMouse(QMouseEvent *event, bool pressed);
    int screenRowAt(const QPoint &point) const;
    int screenColumnAt(const QPoint &point) const;
    // The selection is complete (a drag ended, a word or line was taken): it becomes the
    // primary selection.
    void selectionMade();
    void selectLineAt(const QPoint &point);

    TerminalScreen m_screen;
    TerminalPainter m_painter;
    Pty *m_pty = nullptr;
    pid_t m_lastPid = 0;
    QColor m_background{26, 26, 31};
    QColor m_foreground{235, 235, 235};
    QScrollBar *m_scrollBar = nullptr;
    int m_scrollOffset = 0;
    // Output repaints at most once a frame: a flood of output is drawn as it stands each frame
    // instead of once per read.
    QTimer *m_repaintTimer = nullptr;
    QElapsedTimer m_sincePaint;
    QElapsedTimer m_outputStreak; // since output began after a pause
    QElapsedTimer m_outputEnded;  // since the last piece of output was taken in
    bool m_flooding = false;      // the output being taken in continues a long streak
    int m_lastScrollback = 0;
    qint64 m_lastDropped = 0;
    bool m_updatingScrollBar = false;
    TerminalSelection m_selection;
    bool m_selecting = false;
    QElapsedTimer m_sinceDoubleClick; // a press soon after, on the same cell, is a triple click
    Position m_doubleClickAt;
    int m_wheelDelta = 0; // the part of a wheel notch not acted on yet
    TerminalFindBar *m_findBar = nullptr;
    std::function<void(const QString &)> m_announce;
    quint64 m_contentGeneration = 0;
    // Assistive technology hears of new output at most every accessibleIntervalMs, as the
    // difference from what it was told last.
    QTimer *m_accessibleTimer = nullptr;
    TerminalAccessible::Snapshot m_toldAccessible;
    void contentChanged();
};
