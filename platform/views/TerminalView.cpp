#include "platform/views/TerminalView.h"

#include "common/Utf8Locale.h"
#include "platform/Pty.h"
#include "platform/views/TerminalInput.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

#include <optional>
#include <vterm_keycodes.h>

namespace {
constexpr int killGraceMs = 1500;
} // namespace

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
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_updatingScrollBar)
            setScrollOffset(m_scrollBar->maximum() - value);
    });

    m_screen.onChanged = [this] { screenChanged(); };
    m_screen.onOutput = [this](const QByteArray &bytes) {
        if (m_pty)
            m_pty->write(bytes);
    };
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
    connect(pty, &Pty::received, this, [this](const QByteArray &bytes) { m_screen.write(bytes); });
    connect(pty, &Pty::finished, this, [this, pty](int status) {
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
    if (!pty->start(options)) {
        delete pty;
        m_screen.write("Cannot open a pseudo-terminal\r\n");
        return false;
    }
    m_pty = pty;
    m_lastPid = pty->pid();
    return true;
}

bool TerminalView::isProcessRunning() const
{
    return m_pty && m_pty->isRunning();
}

void TerminalView::terminateProcess()
{
    if (!m_pty)
        return;
    Pty *old = m_pty;
    m_pty = nullptr;
    // The old program winds down on its own pty; the object goes once it is reaped.
    if (!old->isRunning()) {
        old->deleteLater();
        return;
    }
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
    m_font = font;
    m_font.setKerning(false);
    m_font.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(m_font);
    m_cell = QSize(qMax(1, metrics.horizontalAdvance(QLatin1Char('M'))), qMax(1, metrics.height()));
    m_ascent = metrics.ascent();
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
    const int columns = qMax(2, (width() - barWidth - 4) / m_cell.width());
    const int rows = qMax(1, (height() - 4) / m_cell.height());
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

void TerminalView::screenChanged()
{
    // Keep a scrolled-back view on the same lines while new output pushes lines into history.
    const qint64 grown = (m_screen.scrollbackLines() + m_screen.droppedLines()) - (m_lastScrollback + m_lastDropped);
    if (m_scrollOffset > 0 && grown > 0)
        m_scrollOffset = int(qMin<qint64>(m_scrollOffset + grown, m_screen.scrollbackLines()));
    m_scrollOffset = qMin(m_scrollOffset, m_screen.scrollbackLines());
    m_lastScrollback = m_screen.scrollbackLines();
    m_lastDropped = m_screen.droppedLines();
    // Moves without a button pressed only matter to a program that wants every move.
    if (hasMouseTracking() != (m_screen.mouseMode() == 3))
        setMouseTracking(m_screen.mouseMode() == 3);
    syncScrollBar();
    update();
}

void TerminalView::syncScrollBar()
{
    m_updatingScrollBar = true;
    const int history = m_screen.altScreen() ? 0 : m_screen.scrollbackLines();
    m_scrollBar->setRange(0, history);
    m_scrollBar->setPageStep(m_screen.rows());
    m_scrollBar->setValue(history - qMin(m_scrollOffset, history));
    m_updatingScrollBar = false;
}

void TerminalView::setScrollOffset(int lines)
{
    const int history = m_screen.altScreen() ? 0 : m_screen.scrollbackLines();
    lines = qBound(0, lines, history);
    if (lines == m_scrollOffset)
        return;
    m_scrollOffset = lines;
    syncScrollBar();
    update();
}

int TerminalView::firstVisibleLine() const
{
    return m_screen.scrollbackLines() - m_scrollOffset;
}

void TerminalView::typed()
{
    setScrollOffset(0);
}

TerminalView::Position TerminalView::positionAt(const QPoint &point) const
{
    const int row = qBound(0, (point.y() - 2) / m_cell.height(), m_screen.rows() - 1);
    const int column = qBound(0, (point.x() - 2 + m_cell.width() / 2) / m_cell.width(), m_screen.columns());
    return {toAbsolute(firstVisibleLine() + row), column};
}

void TerminalView::setSelection(int fromLine, int fromColumn, int toLine, int toColumn)
{
    m_anchor = {toAbsolute(fromLine), fromColumn};
    m_head = {toAbsolute(toLine), toColumn};
    m_hasSelection = true;
    update();
}

void TerminalView::clearSelection()
{
    if (!m_hasSelection)
        return;
    m_hasSelection = false;
    update();
}

QString TerminalView::selectedText() const
{
    if (!m_hasSelection)
        return {};
    Position a = m_anchor, b = m_head;
    if (b.line < a.line || (b.line == a.line && b.column < a.column))
        std::swap(a, b);
    const int from = qMax(0, toLine(a.line));
    const int fromColumn = toLine(a.line) < 0 ? 0 : a.column;
    return m_screen.text(from, fromColumn, toLine(b.line), b.column);
}

bool TerminalView::selected(int line, int column) const
{
    if (!m_hasSelection)
        return false;
    Position a = m_anchor, b = m_head;
    if (b.line < a.line || (b.line == a.line && b.column < a.column))
        std::swap(a, b);
    const qint64 abs = toAbsolute(line);
    if (abs < a.line || abs > b.line)
        return false;
    if (abs == a.line && column < a.column)
        return false;
    if (abs == b.line && column >= b.column)
        return false;
    return true;
}

void TerminalView::copy()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TerminalView::paste()
{
    QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // A pasted line break is Return, as when it is typed.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    typed();
    m_screen.paste(text.toUtf8());
}

void TerminalView::selectAll()
{
    setSelection(0, 0, m_screen.totalLines() - 1, m_screen.columns());
}

namespace {
// A line's text with, for each character, the cells it covers: wide characters take two
// cells and one character, so text positions and columns differ.
struct LineCells {
    QString text;
    QList<int> start; // first column of each character
    QList<int> end;   // one past its last column

    LineCells(const TerminalScreen &screen, int line)
    {
        for (int column = 0; column < screen.columns(); ++column) {
            const TerminalScreen::Cell cell = screen.cell(line, column);
            if (cell.text.isEmpty() && column > 0 && screen.cell(line, column - 1).width == 2)
                continue; // right half of a wide character
            const QString piece = cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
            for (qsizetype i = 0; i < piece.size(); ++i) {
                text += piece.at(i);
                start << column;
                end << column + qMax(1, cell.width);
            }
        }
    }
    // The first character at or after `column` (the text's length when none).
    int indexAt(int column) const
    {
        for (qsizetype i = 0; i < start.size(); ++i) {
            if (start.at(i) >= column)
                return int(i);
        }
        return int(text.size());
    }
    // The character covering `column`, or -1.
    int indexCovering(int column) const
    {
        for (qsizetype i = 0; i < start.size(); ++i) {
            if (start.at(i) <= column && column < end.at(i))
                return int(i);
        }
        return -1;
    }
};
} // namespace

bool TerminalView::find(const QString &text, bool backwards)
{
    if (text.isEmpty())
        return false;
    const int total = m_screen.totalLines();
    // Start beside the current match, else from the bottom (upwards) or top (downwards).
    int line = backwards ? total - 1 : 0;
    std::optional<int> fromColumn;
    if (m_hasSelection) {
        Position a = m_anchor, b = m_head;
        if (b.line < a.line || (b.line == a.line && b.column < a.column))
            std::swap(a, b);
        line = qBound(0, toLine(a.line), total - 1);
        fromColumn = a.column;
    }
    for (int step = 0; step < total; ++step) {
        const LineCells cells(m_screen, line);
        qsizetype at = -1;
        if (backwards) {
            const qsizetype from = fromColumn ? cells.indexAt(*fromColumn) - 1 : cells.text.size();
            at = from < 0 ? -1 : cells.text.lastIndexOf(text, from, Qt::CaseInsensitive);
        } else {
            const qsizetype from = fromColumn ? cells.indexAt(*fromColumn) + 1 : 0;
            at = cells.text.indexOf(text, from, Qt::CaseInsensitive);
        }
        if (at >= 0) {
            setSelection(line, cells.start.at(at), line, cells.end.at(at + text.size() - 1));
            // Bring the line on screen.
            const int first = firstVisibleLine();
            if (line < first || line >= first + m_screen.rows())
                setScrollOffset(m_screen.scrollbackLines() - qMax(0, line - m_screen.rows() / 2));
            return true;
        }
        line = backwards ? line - 1 : line + 1;
        if (line < 0 || line >= total)
            break;
        fromColumn.reset();
    }
    return false;
}

void TerminalView::showFindBar()
{
    if (!m_findBar) {
        m_findBar = new QWidget(this);
        m_findBar->setObjectName(QStringLiteral("terminalFindBar"));
        m_findBar->setAutoFillBackground(true);
        m_findBar->setCursor(Qt::ArrowCursor);
        auto *layout = new QHBoxLayout(m_findBar);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->setSpacing(4);
        m_findField = new QLineEdit(m_findBar);
        m_findField->setPlaceholderText(QStringLiteral("Find"));
        m_findField->setClearButtonEnabled(true);
        m_findField->setMinimumWidth(200);
        layout->addWidget(m_findField);
        auto addButton = [&](const QString &text, auto slot) {
            auto *button = new QToolButton(m_findBar);
            button->setText(text);
            button->setAutoRaise(true);
            connect(button, &QToolButton::clicked, this, slot);
            layout->addWidget(button);
        };
        addButton(QStringLiteral("↑"), [this] { find(m_findField->text(), true); });
        addButton(QStringLiteral("↓"), [this] { find(m_findField->text(), false); });
        addButton(QStringLiteral("✕"), [this] {
            m_findBar->hide();
            setFocus();
        });
        connect(m_findField, &QLineEdit::returnPressed, this, [this] {
            const bool down = QApplication::keyboardModifiers() & Qt::ShiftModifier;
            find(m_findField->text(), !down);
        });
        connect(m_findField, &QLineEdit::textEdited, this, [this](const QString &text) {
            clearSelection();
            find(text, true);
        });
        auto *close = new QAction(m_findBar);
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(close, &QAction::triggered, this, [this] {
            m_findBar->hide();
            setFocus();
        });
        m_findBar->addAction(close);
        m_findBar->adjustSize();
    }
    updateGeometryOfGrid();
    m_findBar->show();
    m_findBar->raise();
    m_findField->setFocus();
    m_findField->selectAll();
}

bool TerminalView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys meant for the program win over the window's shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        if (TerminalInput::map(key->key(), key->modifiers(), key->text()).action != TerminalInput::Action::None) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the shell
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    using TerminalInput::Action;
    const TerminalInput::Mapped mapped = TerminalInput::map(event->key(), event->modifiers(), event->text());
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
        for (const char32_t c : mapped.text.toUcs4())
            m_screen.keyboardChar(uint(c), mapped.modifiers);
        return;
    }
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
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
    if (m_screen.mouseMode() == 0 || (event->modifiers() & Qt::ShiftModifier) || m_scrollOffset != 0)
        return false;
    const QPoint point = event->position().toPoint();
    const int row = qBound(0, (point.y() - 2) / m_cell.height(), m_screen.rows() - 1);
    const int column = qBound(0, (point.x() - 2) / m_cell.width(), m_screen.columns() - 1);
    const int mods = TerminalInput::vtermModifiers(event->modifiers());
    m_screen.mouseMove(row, column, mods);
    if (event->type() != QEvent::MouseMove) {
        const int button = mouseButtonNumber(event->button());
        if (button == 0)
            return false;
        m_screen.mouseButton(button, pressed, mods);
    }
    return true;
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle)
        return QRect(2 + m_screen.cursorColumn() * m_cell.width(), 2 + m_screen.cursorRow() * m_cell.height(),
                     m_cell.width(), m_cell.height());
    if (query == Qt::ImFont)
        return m_font;
    return QWidget::inputMethodQuery(query);
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (reportMouse(event, true))
        return;
    if (event->button() == Qt::LeftButton) {
        m_anchor = m_head = positionAt(event->position().toPoint());
        m_hasSelection = false;
        m_selecting = true;
        update();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        const QString text = QApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            typed();
            m_screen.paste(QString(text).replace(QLatin1Char('\n'), QLatin1Char('\r')).toUtf8());
        }
        return;
    }
    QWidget::mousePressEvent(event);
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting && reportMouse(event, false))
        return;
    if (!m_selecting)
        return;
    const QPoint point = event->position().toPoint();
    if (point.y() < 0)
        setScrollOffset(m_scrollOffset + 1);
    else if (point.y() > height())
        setScrollOffset(m_scrollOffset - 1);
    m_head = positionAt(point);
    m_hasSelection = m_head.line != m_anchor.line || m_head.column != m_anchor.column;
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_selecting && reportMouse(event, false))
        return;
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        if (m_hasSelection && QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    }
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer (the cell itself, not the nearest boundary between cells): a
    // run of anything but blanks and common separators.
    const QPoint point = event->position().toPoint();
    const int line = toLine(positionAt(point).line);
    const LineCells cells(m_screen, line);
    const int index = cells.indexCovering(qBound(0, (point.x() - 2) / m_cell.width(), m_screen.columns() - 1));
    auto isWord = [&](int i) {
        if (i < 0 || i >= cells.text.size())
            return false;
        const QChar c = cells.text.at(i);
        return !c.isSpace() && !QStringLiteral("\"'`()[]{}<>|;,").contains(c);
    };
    if (!isWord(index))
        return;
    int first = index, last = index;
    while (isWord(first - 1))
        --first;
    while (isWord(last + 1))
        ++last;
    setSelection(line, cells.start.at(first), line, cells.end.at(last));
    m_selecting = false;
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y() / 40; // three lines per notch
    if (notches == 0)
        return;
    if (m_screen.mouseMode() != 0 && !(event->modifiers() & Qt::ShiftModifier) && m_scrollOffset == 0) {
        for (int i = 0; i < qAbs(notches); ++i) {
            m_screen.mouseButton(notches > 0 ? 4 : 5, true, TerminalInput::vtermModifiers(event->modifiers()));
        }
        return;
    }
    if (m_screen.altScreen()) {
        // Full-screen programs have no history of ours: they get arrow keys.
        for (int i = 0; i < qAbs(notches); ++i)
            m_screen.keyboardKey(notches > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, 0);
        return;
    }
    setScrollOffset(m_scrollOffset + notches);
}

QMenu *TerminalView::createContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *copyAction = menu->addAction(QStringLiteral("Copy"), this, &TerminalView::copy);
    copyAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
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
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TerminalView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    painter.setFont(m_font);
    const int first = firstVisibleLine();
    for (int row = 0; row < m_screen.rows(); ++row)
        paintLine(painter, first + row, 2 + row * m_cell.height());

    // The cursor, on the live screen only.
    if (m_scrollOffset == 0 && m_screen.cursorVisible()) {
        const QRect cursorRect(2 + m_screen.cursorColumn() * m_cell.width(), 2 + m_screen.cursorRow() * m_cell.height(),
                               m_cell.width(), m_cell.height());
        const QColor color = m_foreground;
        if (hasFocus()) {
            // A block cursor with the character under it in the background colour.
            painter.fillRect(cursorRect, color);
            const TerminalScreen::Cell under =
                m_screen.cell(m_screen.scrollbackLines() + m_screen.cursorRow(), m_screen.cursorColumn());
            if (!under.text.isEmpty()) {
                painter.setPen(m_background);
                painter.drawText(cursorRect.x(), cursorRect.y() + m_ascent, under.text);
            }
        } else {
            painter.setPen(color);
            painter.drawRect(cursorRect.adjusted(0, 0, -1, -1));
        }
    }
}

void TerminalView::paintLine(QPainter &painter, int line, int y)
{
    const QColor selection = palette().color(QPalette::Highlight);
    // Text is drawn in runs of cells that share their look; plain ASCII in a monospaced font
    // advances exactly one cell per character, anything else is placed cell by cell.
    QString run;
    int runStart = 0;
    QColor runColor;
    TerminalScreen::Cell runStyle;
    auto sameLook = [](const TerminalScreen::Cell &a, const TerminalScreen::Cell &b) {
        return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strike == b.strike;
    };
    auto flush = [&] {
        if (run.isEmpty())
            return;
        const bool styled = runStyle.bold || runStyle.italic || runStyle.underline || runStyle.strike;
        if (styled) {
            QFont font = m_font;
            font.setBold(runStyle.bold);
            font.setItalic(runStyle.italic);
            font.setUnderline(runStyle.underline);
            font.setStrikeOut(runStyle.strike);
            painter.setFont(font);
        }
        painter.setPen(runColor);
        painter.drawText(2 + runStart * m_cell.width(), y + m_ascent, run);
        if (styled)
            painter.setFont(m_font);
        run.clear();
    };
    for (int column = 0; column < m_screen.columns(); ++column) {
        const TerminalScreen::Cell cell = m_screen.cell(line, column);
        QColor fg = cell.foreground.isValid() ? cell.foreground : m_foreground;
        QColor bg = cell.background;
        if (cell.reverse) {
            const QColor back = bg.isValid() ? bg : m_background;
            bg = fg;
            fg = back;
        }
        const int width = m_cell.width() * qMax(1, cell.width);
        const QRect box(2 + column * m_cell.width(), y, width, m_cell.height());
        if (selected(line, column))
            bg = selection;
        if (bg.isValid())
            painter.fillRect(box, bg);
        if (cell.text.isEmpty() || cell.text == QStringLiteral(" ")) {
            flush();
            continue;
        }
        const bool ascii = cell.width == 1 && cell.text.size() == 1 && cell.text.at(0).unicode() < 0x7f;
        if (!ascii || (!run.isEmpty() && (fg != runColor || !sameLook(cell, runStyle))))
            flush();
        if (run.isEmpty()) {
            runStart = column;
            runColor = fg;
            runStyle = cell;
        }
        run += cell.text;
        if (!ascii)
            flush();
    }
    flush();
}
