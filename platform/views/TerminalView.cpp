/*
 * A Qt widget that runs a program on a pseudo-terminal, feeds its output into a TerminalScreen and
 * draws the screen, its history and the selection, while turning keys, mouse and wheel into input
 * for the program. Pty output goes through m_screen.write, and the screen's onChanged callback
 * reaches screenChanged. That keeps a scrolled-back view on its lines, throttles repaints and
 * wakes the screen-reader timer. Painting and scrolling work in screen lines, meaning scrollback
 * first and then live rows, shifted by m_scrollOffset. The selection keeps absolute lines, and
 * toAbsolute and toLine convert between the two. Mouse events go to the program when it asked for
 * them, and otherwise make selections.
 */
#include "platform/views/TerminalView.h"

#include "common/Utf8Locale.h"
#include "platform/Pty.h"
#include "platform/views/TerminalFindBar.h"
#include "platform/views/TerminalInput.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <optional>
#include <vterm_keycodes.h>

namespace {
// Time handed to Pty::end for the old program to stop on its own.
constexpr int killGraceMs = 1500;
// The usual least gap between repaints, about sixty a second.
constexpr qint64 frameMs = 16;
// A program that pours output without a pause (more than floodAfterMs of it, never quiet for
// quietMs) is drawn every floodFrameMs only: the screen scrolls faster than anyone reads, and
// each frame drawn is time taken from the output. Output after a pause is drawn at once.
constexpr qint64 quietMs = 50;
constexpr qint64 floodAfterMs = 250;
constexpr qint64 floodFrameMs = 100;
// A screen reader is told of changes at most this often: each telling reads the whole screen.
constexpr int accessibleIntervalMs = 200;
} // namespace

// The screen starts at 24 by 80. setTerminalFont, called at the end, sizes it to the widget.
TerminalView::TerminalView(QWidget *parent) : QWidget(parent), m_screen(24, 80)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    setMinimumSize(80, 40);

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setCursor(Qt::ArrowCursor);
    m_scrollBar->setRange(0, 0);
    // It moves through the lines that left the screen; a screen reader offers it as a slider.
    m_scrollBar->setAccessibleName(QStringLiteral("Historial"));
    // The bar's value counts from the top and the offset from the bottom. m_updatingScrollBar
    // keeps syncScrollBar's own setValue from feeding back into setScrollOffset.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_updatingScrollBar)
            setScrollOffset(m_scrollBar->maximum() - value);
    });

    // A function-local static runs the lambda once per process, so the factory is installed once
    // however many views exist.
    static const bool accessibleFactory = [] {
        QAccessible::installFactory(&TerminalAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessibleFactory);
    m_accessibleTimer = new QTimer(this);
    m_accessibleTimer->setSingleShot(true);
    m_accessibleTimer->setInterval(accessibleIntervalMs);
    // Single-shot and not restarted while pending, so changes within one interval are announced
    // together.
    connect(m_accessibleTimer, &QTimer::timeout, this,
            [this] { TerminalAccessible::announce(this, m_toldAccessible); });

    m_repaintTimer = new QTimer(this);
    m_repaintTimer->setSingleShot(true);
    connect(m_repaintTimer, &QTimer::timeout, this, &TerminalView::repaintOutput);
    // The screen reports changes, replies to the program, title changes and bells through these
    // callbacks.
    m_screen.onChanged = [this] { screenChanged(); };
    m_screen.onOutput = [this](const QByteArray &bytes) { send(bytes); };
    m_screen.onTitle = [this](const QString &title) { Q_EMIT titleChanged(title); };
    m_screen.onBell = [] { QApplication::beep(); };
    m_screen.setDefaultColors(m_foreground, m_background);

    setTerminalFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

TerminalView::~TerminalView()
{
    // A Pty deleted with its program running ends and reaps it in the background.
    delete m_pty;
}

QStringList TerminalView::defaultEnvironment(const QString &terminalName, bool trueColor)
{
    // The environment is built from scratch. Only the listed variables pass through from this
    // process, and only when set.
    QStringList env{QStringLiteral("TERM=") + terminalName};
    if (trueColor)
        env << QStringLiteral("COLORTERM=truecolor");
    env << QStringLiteral("LANG=") + QString::fromLatin1(Utf8Locale::name());
    for (const char *name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "HOME"}) {
        if (qEnvironmentVariableIsSet(name))
            env << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    }
    return env;
}

bool TerminalView::startProcess(const QString &executable, const QStringList &arguments,
                                const QStringList &environment, const QString &workingDirectory)
{
    terminateProcess();
    auto *pty = new Pty(this);
    connect(pty, &Pty::received, this, [this](const QByteArray &bytes) {
        // A pause longer than quietMs starts a new streak. For output every 10 ms over 300 ms, the
        // streak passes 250 ms, so writes from then on are flagged as flooding and screenChanged
        // waits 100 ms between frames.
        if (!m_outputEnded.isValid() || m_outputEnded.elapsed() > quietMs)
            m_outputStreak.start();
        m_flooding = m_outputStreak.elapsed() >= floodAfterMs;
        m_screen.write(bytes);
        // The flag is set only for the span of the write, so screen changes from other causes use
        // the normal frame time.
        m_flooding = false;
        m_outputEnded.start();
    });
    connect(pty, &Pty::finished, this, [this, pty](int status) {
        // A finish from a pty that was already replaced is not reported.
        if (pty == m_pty)
            Q_EMIT processFinished(status);
    });
    Pty::Options options;
    options.program = executable;
    options.arguments = arguments;
    options.environment = environment;
    options.workingDirectory = workingDirectory;
    options.rows = m_screen.rows();
    options.columns = m_screen.columns();
    // On failure the message is written to the screen, which stays usable without a program.
    if (!pty->start(options)) {
        delete pty;
        m_screen.write("Cannot open a pseudo-terminal\r\n");
        return false;
    }
    m_pty = pty;
    // The pid is kept for the /proc lookup in processWorkingDirectory.
    m_lastPid = pty->pid();
    return true;
}

bool TerminalView::isProcessRunning() const
{
    return m_pty && m_pty->isRunning();
}

QString TerminalView::processWorkingDirectory() const
{
    if (!isProcessRunning())
        return {};
    // Reads the program's /proc cwd link. It returns empty when the link is unreadable or not a
    // directory.
    const QFileInfo cwd(QStringLiteral("/proc/%1/cwd").arg(m_lastPid));
    const QString target = cwd.symLinkTarget();
    return !target.isEmpty() && QFileInfo(target).isDir() ? target : QString();
}

void TerminalView::terminateProcess()
{
    if (!m_pty)
        return;
    Pty *old = m_pty;
    // Cleared first, so send no longer reaches the old pty and its finished signal is no longer
    // reported.
    m_pty = nullptr;
    // The old program winds down on its own pty; the object goes once it is reaped.
    if (!old->isRunning()) {
        old->deleteLater();
        return;
    }
    // A running pty is deleted only after it emits finished.
    connect(old, &Pty::finished, old, &QObject::deleteLater);
    old->end(killGraceMs);
}

void TerminalView::send(const QByteArray &bytes)
{
    if (m_pty)
        m_pty->write(bytes);
}

void TerminalView::setTerminalFont(const QFont &font)
{
    m_painter.setFont(font);
    updateGeometryOfGrid();
    update();
}

void TerminalView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    m_screen.setDefaultColors(m_foreground, m_background);
    update();
}

void TerminalView::setForegroundColor(const QColor &color)
{
    m_foreground = color;
    m_screen.setDefaultColors(m_foreground, m_background);
    update();
}

void TerminalView::updateGeometryOfGrid()
{
    const int barWidth = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
    // The grid gets the width left of the scroll bar, with at least 2 columns and 1 row.
    const int columns = qMax(2, grid().columnsIn(width() - barWidth));
    const int rows = qMax(1, grid().rowsIn(height()));
    // The screen and the program's pty are resized only on a real change, so the program is not
    // disturbed when the size stays the same.
    if (columns != m_screen.columns() || rows != m_screen.rows()) {
        m_screen.resize(rows, columns);
        if (m_pty)
            m_pty->resize(rows, columns);
    }
    if (m_findBar)
        m_findBar->move(qMax(0, width() - barWidth - m_findBar->width() - 8), 6);
    syncScrollBar();
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateGeometryOfGrid();
}

void TerminalView::contentChanged()
{
    ++m_contentGeneration;
    // The timer starts only while a screen reader is announcing and none is pending.
    if (TerminalAccessible::announcing() && !m_accessibleTimer->isActive())
        m_accessibleTimer->start();
}

void TerminalView::screenChanged()
{
    contentChanged();
    // Keep a scrolled-back view on the same lines while new output pushes lines into history.
    const qint64 grown = (m_screen.scrollbackLines() + m_screen.droppedLines()) - (m_lastScrollback + m_lastDropped);
    if (m_scrollOffset > 0 && grown > 0)
        m_scrollOffset = int(qMin<qint64>(m_scrollOffset + grown, m_screen.scrollbackLines()));
    // Also clamps an offset left at the bottom when the history shrinks.
    m_scrollOffset = qMin(m_scrollOffset, m_screen.scrollbackLines());
    m_lastScrollback = m_screen.scrollbackLines();
    m_lastDropped = m_screen.droppedLines();
    // Moves without a button pressed only matter to a program that wants every move.
    if (hasMouseTracking() != (m_screen.mouseMode() == 3))
        setMouseTracking(m_screen.mouseMode() == 3);
    // A pending timer will repaint anyway.
    if (m_repaintTimer->isActive())
        return;
    const qint64 interval = m_flooding ? floodFrameMs : frameMs;
    // Paint now if a full interval has passed, else schedule the rest. When flooding with 30 ms
    // since the last paint, the timer is set for 70 ms.
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : interval;
    if (since >= interval)
        repaintOutput();
    else
        m_repaintTimer->start(int(interval - since));
}

void TerminalView::repaintOutput()
{
    syncScrollBar();
    update();
}

void TerminalView::syncScrollBar()
{
    m_updatingScrollBar = true;
    // The alternate screen shows no history. The value is history minus offset, so the live screen
    // sits at the bar's bottom.
    const int history = m_screen.altScreen() ? 0 : m_screen.scrollbackLines();
    m_scrollBar->setRange(0, history);
    m_scrollBar->setPageStep(m_screen.rows());
    m_scrollBar->setValue(history - qMin(m_scrollOffset, history));
    m_updatingScrollBar = false;
}

void TerminalView::setScrollOffset(int lines)
{
    const int history = m_screen.altScreen() ? 0 : m_screen.scrollbackLines();
    // Clamps to the history, so paging past either end stops there.
    lines = qBound(0, lines, history);
    if (lines == m_scrollOffset)
        return;
    m_scrollOffset = lines;
    contentChanged();
    syncScrollBar();
    update();
}

int TerminalView::firstVisibleLine() const
{
    // Gives a screen line index: with offset 0 it is the first live row.
    return m_screen.scrollbackLines() - m_scrollOffset;
}

void TerminalView::typed()
{
    // Any input snaps the view back to the live screen.
    setScrollOffset(0);
}

int TerminalView::screenRowAt(const QPoint &point) const
{
    return qBound(0, grid().rowAt(point.y()), m_screen.rows() - 1);
}

int TerminalView::screenColumnAt(const QPoint &point) const
{
    return qBound(0, grid().columnAt(point.x()), m_screen.columns() - 1);
}

TerminalView::Position TerminalView::positionAt(const QPoint &point) const
{
    // Uses the boundary between cells, up to and including the column count, so a selection can
    // end after the last column.
    const int column = qBound(0, grid().boundaryAt(point.x()), m_screen.columns());
    return {toAbsolute(firstVisibleLine() + screenRowAt(point)), column};
}

void TerminalView::setSelection(int fromLine, int fromColumn, int toLine, int toColumn)
{
    // Stored in absolute lines, so the selection stays on its text as old history is dropped.
    m_selection.set({toAbsolute(fromLine), fromColumn}, {toAbsolute(toLine), toColumn});
    update();
}

bool TerminalView::selectionBounds(int &startLine, int &startColumn, int &endLine, int &endColumn) const
{
    if (!m_selection.active())
        return false;
    const auto [from, to] = m_selection.ordered();
    // toLine can give a negative line for text that has left the history.
    startLine = toLine(from.line);
    startColumn = from.column;
    endLine = toLine(to.line);
    endColumn = to.column;
    return true;
}

void TerminalView::clearSelection()
{
    if (!m_selection.active())
        return;
    m_selection.clear();
    update();
}

QString TerminalView::selectedText() const
{
    return m_selection.text(m_screen);
}

void TerminalView::copy()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TerminalView::paste()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    typed();
    m_screen.paste(text.toUtf8());
}

void TerminalView::selectAll()
{
    // Everything down to the last line with text: the empty rows under the prompt are no text.
    int last = m_screen.totalLines() - 1;
    while (last > 0 && m_screen.lineText(last).isEmpty())
        --last;
    setSelection(0, 0, last, m_screen.columns());
    selectionMade();
}

bool TerminalView::find(const QString &text, bool backwards)
{
    // Start beside the current match, else from the bottom (upwards) or top (downwards).
    std::optional<int> line;
    std::optional<int> column;
    // A match whose line has left the history (cleared with it) is no place to start from.
    if (m_selection.active() && toLine(m_selection.ordered().first.line) >= 0) {
        const Position from = m_selection.ordered().first;
        line = toLine(from.line);
        column = from.column;
    }
    const std::optional<TerminalFindBar::Match> match = TerminalFindBar::search(m_screen, text, line, column, backwards);
    if (!match)
        return false;
    setSelection(match->line, match->fromColumn, match->toLine, match->toColumn);
    // Bring the line on screen.
    const int first = firstVisibleLine();
    if (match->line < first || match->toLine >= first + m_screen.rows())
        setScrollOffset(m_screen.scrollbackLines() - qMax(0, match->line - m_screen.rows() / 2));
    // A screen reader reads the match as the text's selection.
    TerminalAccessible::selectionChanged(this);
    return true;
}

void TerminalView::setAnnouncer(std::function<void(const QString &)> announce)
{
    m_announce = std::move(announce);
    if (m_findBar)
        m_findBar->announce = m_announce;
}

void TerminalView::showFindBar()
{
    if (!m_findBar) {
        m_findBar = new TerminalFindBar(this);
        m_findBar->announce = m_announce;
        connect(m_findBar, &TerminalFindBar::findRequested, this, [this](const QString &text, bool backwards) {
            // An empty search counts as found, so the bar shows no failure. The layout is redone
            // afterwards because the bar may change size.
            m_findBar->showFound(text.isEmpty() || find(text, backwards));
            updateGeometryOfGrid();
        });
        connect(m_findBar, &TerminalFindBar::searchEdited, this, [this](const QString &text) {
            clearSelection();
            // Clearing the selection first makes each edit search again from the bottom upwards,
            // not from the last match.
            m_findBar->showFound(text.isEmpty() || find(text, true));
            updateGeometryOfGrid();
        });
        connect(m_findBar, &TerminalFindBar::closed, this, [this] { setFocus(); });
    }
    updateGeometryOfGrid();
    m_findBar->open();
}

bool TerminalView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
        // Keys meant for the program win over the window's shortcuts (Ctrl+Q too); the window's
        // own (Ctrl+Shift with a letter) reach a shortcut that claims them, and come here as key
        // presses when none does. Keys typed in the find bar pass through here too and are left
        // to the bar.
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override makes Qt deliver the key here as a key press instead of firing a
        // shortcut.
        if (TerminalInput::keepsOverShortcuts(key->key(), key->modifiers(), key->text())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool)
{
    // Returning false keeps Tab and Shift+Tab from moving focus.
    return false; // Tab belongs to the shell
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    using TerminalInput::Action;
    const TerminalInput::Mapped mapped = TerminalInput::map(event->key(), event->modifiers(), event->text(),
                                                            TerminalInput::numLockOn(event->nativeModifiers()));
    switch (mapped.action) {
    case Action::None:
        QWidget::keyPressEvent(event);
        return;
    case Action::Copy:
        copy();
        return;
    case Action::Paste:
        paste();
        return;
    case Action::SelectAll:
        selectAll();
        return;
    case Action::Find:
        showFindBar();
        return;
    case Action::ScrollPageUp:
        // setScrollOffset clamps, so paging beyond the history stops at its ends.
        setScrollOffset(m_scrollOffset + m_screen.rows());
        return;
    case Action::ScrollPageDown:
        setScrollOffset(m_scrollOffset - m_screen.rows());
        return;
    case Action::Key:
        typed();
        clearSelection();
        m_screen.keyboardKey(mapped.key, mapped.modifiers);
        return;
    case Action::Text:
        typed();
        clearSelection();
        // Sent as UCS-4, so a character outside the BMP reaches the screen as one code point, not
        // two surrogates.
        for (const char32_t c : mapped.text.toUcs4())
            m_screen.keyboardChar(uint(c), mapped.modifiers);
        return;
    case Action::Bytes:
        typed();
        clearSelection();
        m_screen.keyboardBytes(mapped.bytes);
        return;
    case Action::Keypad:
        typed();
        clearSelection();
        m_screen.keypadKey(char(mapped.key), mapped.text, mapped.modifiers);
        return;
    }
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text is sent, with no modifiers; preedit text is not shown.
    if (!event->commitString().isEmpty()) {
        typed();
        for (const char32_t c : event->commitString().toUcs4())
            m_screen.keyboardChar(uint(c), 0);
    }
    event->accept();
}

namespace {
int mouseButtonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    default:
        return 0; // the right button keeps the context menu
    }
}
} // namespace

bool TerminalView::reportMouse(QMouseEvent *event, bool pressed)
{
    // Shift, an off mouse mode or a scrolled-back view keeps the mouse for selecting.
    if (m_screen.mouseMode() == 0 || (event->modifiers() & Qt::ShiftModifier) || m_scrollOffset != 0)
        return false;
    const QPoint point = event->position().toPoint();
    const int row = screenRowAt(point);
    const int column = screenColumnAt(point);
    const int mods = TerminalInput::vtermModifiers(event->modifiers());
    // The position is reported before the button, so the program knows where the press happened.
    m_screen.mouseMove(row, column, mods);
    if (event->type() != QEvent::MouseMove) {
        const int button = mouseButtonNumber(event->button());
        // Other buttons, the right one included, fall back to local handling.
        if (button == 0)
            return false;
        m_screen.mouseButton(button, pressed, mods);
    }
    return true;
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle)
        return grid().cellRect(m_screen.cursorRow(), m_screen.cursorColumn());
    if (query == Qt::ImFont)
        return terminalFont();
    return QWidget::inputMethodQuery(query);
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (reportMouse(event, true))
        return;
    if (event->button() == Qt::LeftButton) {
        // A press soon after a double click, on the same cell, is the third click: the line.
        const QPoint point = event->position().toPoint();
        // The third click must come within the double-click interval and land on the same
        // boundary.
        if (m_sinceDoubleClick.isValid() && m_sinceDoubleClick.elapsed() <= QApplication::doubleClickInterval() &&
            positionAt(point) == m_doubleClickAt) {
            m_sinceDoubleClick.invalidate();
            selectLineAt(point);
            return;
        }
        const Position at = positionAt(point);
        // Records the anchor without an active selection, so a plain click selects nothing and
        // removes any old selection.
        m_selection.set(at, at);
        m_selection.clear();
        m_selecting = true;
        update();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        // A middle click pastes the primary selection.
        const QString text = QApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            typed();
            m_screen.paste(text.toUtf8());
        }
        return;
    }
    QWidget::mousePressEvent(event);
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    // While a drag selection is under way, moves extend it even when the program wants the mouse.
    if (!m_selecting && reportMouse(event, false))
        return;
    if (!m_selecting)
        return;
    const QPoint point = event->position().toPoint();
    // Dragging above or below the widget scrolls one line per move event.
    if (point.y() < 0)
        setScrollOffset(m_scrollOffset + 1);
    else if (point.y() > height())
        setScrollOffset(m_scrollOffset - 1);
    const Position anchor = m_selection.anchor();
    const Position head = positionAt(point);
    m_selection.set(anchor, head);
    // A drag back to its start leaves no selection.
    if (head == anchor)
        m_selection.clear();
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_selecting && reportMouse(event, false))
        return;
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        selectionMade();
    }
}

void TerminalView::selectionMade()
{
    // As in every X terminal, what is selected is at once the primary selection, for a
    // middle click here or in any other program.
    if (m_selection.active() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TerminalView::selectLineAt(const QPoint &point)
{
    // The line as the program wrote it: rows it wrapped across are one line.
    int first = firstVisibleLine() + screenRowAt(point);
    int last = first;
    // Walks up and down while rows wrap into the next, so the whole logical line is taken.
    while (first > 0 && m_screen.wrapsToNext(first - 1))
        --first;
    while (last < m_screen.totalLines() - 1 && m_screen.wrapsToNext(last))
        ++last;
    setSelection(first, 0, last, m_screen.columns());
    // The release that follows then does not reach selectionMade a second time through
    // m_selecting.
    m_selecting = false;
    selectionMade();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click comes as this event alone: a program that hears the
    // mouse gets it as the press it is.
    if (reportMouse(event, true))
        return;
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer: the cell itself, not the nearest boundary between cells.
    const QPoint point = event->position().toPoint();
    const int line = firstVisibleLine() + screenRowAt(point);
    // screenColumnAt picks the cell under the pointer, which is what wordAt expects.
    if (const auto word = TerminalSelection::wordAt(m_screen, line, screenColumnAt(point))) {
        setSelection(word->fromLine, word->fromColumn, word->toLine, word->toColumn);
        selectionMade();
    }
    m_selecting = false;
    // The place and time of this double click are what mousePressEvent checks for a third click.
    m_doubleClickAt = positionAt(point);
    m_sinceDoubleClick.start();
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    // A notch is 120; fine-grained wheels and touchpads send parts of one, which add up.
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    if ((delta > 0) != (m_wheelDelta > 0))
        m_wheelDelta = 0;
    m_wheelDelta += delta;
    const bool reports =
        m_screen.mouseMode() != 0 && !(event->modifiers() & Qt::ShiftModifier) && m_scrollOffset == 0;
    // A program hears one report per notch, as from xterm; our own scrolling moves three lines.
    const int unit = reports ? 120 : 40;
    // A touchpad sending 30 three times reaches 90: at 40 per line that scrolls 2 lines and keeps
    // 10. A full notch of 120 scrolls 3 lines.
    const int notches = m_wheelDelta / unit;
    m_wheelDelta -= notches * unit;
    if (notches == 0)
        return;
    if (reports) {
        const QPoint point = event->position().toPoint();
        const int mods = TerminalInput::vtermModifiers(event->modifiers());
        m_screen.mouseMove(screenRowAt(point), screenColumnAt(point), mods);
        for (int i = 0; i < qAbs(notches); ++i)
            m_screen.mouseButton(notches > 0 ? 4 : 5, true, mods);
        return;
    }
    if (m_screen.altScreen()) {
        // Full-screen programs have no history of ours: they get arrow keys.
        for (int i = 0; i < qAbs(notches); ++i)
            m_screen.keyboardKey(notches > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, 0);
        return;
    }
    // A positive delta scrolls back into history.
    setScrollOffset(m_scrollOffset + notches);
}

QMenu *TerminalView::createContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *copyAction = menu->addAction(QStringLiteral("Copy"), this, &TerminalView::copy);
    copyAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    // Copy is offered only when something is selected.
    copyAction->setEnabled(hasSelection());
    menu->addAction(QStringLiteral("Paste"), this, &TerminalView::paste)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Select All"), this, &TerminalView::selectAll)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    return menu;
}

void TerminalView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    if (!menu)
        return;
    // The menu deletes itself on close, so each popup is freed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repaints so the cursor is drawn for the new focus state, which paintCursor receives through
    // hasFocus.
    update();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TerminalView::paintEvent(QPaintEvent *)
{
    // The paint time feeds the repaint throttle in screenChanged.
    m_sincePaint.start();
    QPainter painter(this);
    // The fill swaps to the foreground colour when the screen is in reverse video.
    painter.fillRect(rect(), m_screen.reverseScreen() ? m_foreground : m_background);
    const TerminalPainter::Colors colors{m_foreground, m_background, palette().color(QPalette::Highlight)};
    const int first = firstVisibleLine();
    for (int row = 0; row < m_screen.rows(); ++row) {
        const int line = first + row;
        // The selection is kept in absolute lines, so each row is converted before its columns are
        // looked up.
        const auto [from, to] = m_selection.columnsOn(toAbsolute(line), m_screen.columns());
        m_painter.paintRow(painter, m_screen.lineCells(line), row, colors, from, to);
    }
    // The cursor, on the live screen only.
    if (m_scrollOffset == 0 && m_screen.cursorVisible()) {
        const TerminalScreen::Cell under =
            m_screen.cell(m_screen.scrollbackLines() + m_screen.cursorRow(), m_screen.cursorColumn());
        m_painter.paintCursor(painter, m_screen.cursorRow(), m_screen.cursorColumn(), under, hasFocus(), colors);
    }
}
