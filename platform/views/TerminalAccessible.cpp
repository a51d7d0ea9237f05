/*
 * Exposes a TerminalView to assistive technology as one text. snapshot() flattens the rows in view
 * into a string, with each row's offset and a caret, and current() caches that snapshot for each
 * content generation of the view. The QAccessibleTextInterface methods answer offsets, boxes and
 * the selection from the cached snapshot. announce() compares a snapshot the caller holds with a
 * fresh one and sends remove, insert, update and caret events through tell(). tell() hands each
 * event to the listener when one is set, and to Qt's accessibility otherwise.
 */
#include "platform/views/TerminalAccessible.h"

#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalSelection.h"
#include "platform/views/TerminalView.h"

#include <QStringList>

#include <algorithm>

namespace {
// Shared by every view; while it is set, events go only to it and QAccessible never hears of them.
TerminalAccessible::Listener listener;

void tell(QAccessibleEvent *event)
{
    if (listener)
        listener(event);
    else
        QAccessible::updateAccessibility(event);
}
} // namespace

bool TerminalAccessible::announcing()
{
    // A listener makes changes count even with no screen reader running, so a test still receives
    // the announcements.
    return listener || QAccessible::isActive();
}

void TerminalAccessible::setListener(Listener l)
{
    listener = std::move(l);
}

TerminalAccessible::TerminalAccessible(TerminalView *view) : QAccessibleWidget(view, QAccessible::Terminal) {}

QAccessibleInterface *TerminalAccessible::factory(const QString &className, QObject *object)
{
    // Asked with each class name of the object's class and its bases in turn.
    if (className == QLatin1String("TerminalView") && object && object->isWidgetType())
        return new TerminalAccessible(static_cast<TerminalView *>(object));
    return nullptr;
}

TerminalView *TerminalAccessible::view() const
{
    // The widget is the TerminalView given to the constructor.
    return static_cast<TerminalView *>(widget());
}

void *TerminalAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

TerminalAccessible::Snapshot TerminalAccessible::snapshot(const TerminalView &view)
{
    const TerminalScreen &screen = view.screen();
    Snapshot out;
    out.firstLine = screen.scrollbackLines() - view.scrollOffset();
    // The caret is placed on a row only when the view is at the bottom; when scrolled back,
    // cursorRow is -1 and the caret goes to the text's end below.
    const int cursorRow = view.scrollOffset() == 0 ? screen.cursorRow() : -1;
    QStringList rows;
    // Starting at cursorRow keeps the rows down to the cursor even when all of them are blank;
    // with no cursor it starts at -1, so an all-blank view gives empty text.
    int lastWithText = cursorRow;
    for (int row = 0; row < screen.rows(); ++row) {
        const int line = out.firstLine + row;
        if (row != cursorRow) {
            rows << screen.lineText(line);
        } else {
            // Up to the cursor at least: the blank after a prompt is where typing goes.
            const TerminalLineText cells(screen, line);
            const QString text = screen.lineText(line);
            const qsizetype at = cells.indexAt(screen.cursorColumn());
            rows << cells.text.left(qMax(at, text.size()));
        }
        // The cursor's row stays in even when it is empty and text stands above it.
        if (!rows.constLast().isEmpty())
            lastWithText = qMax(lastWithText, row);
    }
    rows = rows.mid(0, lastWithText + 1);
    for (int row = 0; row < rows.size(); ++row) {
        out.rowStarts << int(out.text.size());
        if (row == cursorRow)
            out.cursor = int(out.text.size() + TerminalLineText(screen, out.firstLine + row).indexAt(screen.cursorColumn()));
        out.text += rows.at(row);
        if (row + 1 < rows.size())
            out.text += QLatin1Char('\n');
    }
    // With no cursor row in view, the caret sits after the last character.
    if (cursorRow < 0)
        out.cursor = int(out.text.size());
    return out;
}

void TerminalAccessible::announce(TerminalView *view, Snapshot &told)
{
    Snapshot now = snapshot(*view);
    QString before = told.text;
    // Output that scrolled the screen: the old text from one of its lines on starts the new text
    // (its last line may have grown since). The lines above that one left the screen.
    const QStringList oldLines = before.split(QLatin1Char('\n'));
    const QStringList newLines = now.text.split(QLatin1Char('\n'));
    auto scrolledBy = [&](int k) {
        const int n = int(oldLines.size());
        if (n - k > newLines.size())
            return false;
        for (int i = k; i < n - 1; ++i) {
            if (oldLines.at(i) != newLines.at(i - k))
                return false;
        }
        return newLines.at(n - 1 - k).startsWith(oldLines.at(n - 1));
    };
    // k = 0 is tried first so that an unscrolled screen reports no removal; the smallest k that
    // fits wins.
    if (!before.isEmpty() && !scrolledBy(0)) {
        for (int k = 1; k < oldLines.size(); ++k) {
            if (scrolledBy(k)) {
                // In the example, "a\n" is removed at offset 0, and before becomes "b\nc".
                QAccessibleTextRemoveEvent removed(view, 0, oldLines.mid(0, k).join(QLatin1Char('\n')) + QLatin1Char('\n'));
                tell(&removed);
                before = oldLines.mid(k).join(QLatin1Char('\n'));
                break;
            }
        }
    }
    // What changed is what lies between the common start and the common end.
    qsizetype start = 0;
    const qsizetype shorter = qMin(before.size(), now.text.size());
    while (start < shorter && before.at(start) == now.text.at(start))
        ++start;
    qsizetype end = 0;
    // Bounded by shorter - start so the common end never overlaps the common start; in the example
    // start is 3, end is 0 and "!\nd" is inserted at 3.
    while (end < shorter - start && before.at(before.size() - 1 - end) == now.text.at(now.text.size() - 1 - end))
        ++end;
    const QString removed = before.mid(start, before.size() - start - end);
    const QString inserted = now.text.mid(start, now.text.size() - start - end);
    const int offset = int(start);
    if (!removed.isEmpty() && !inserted.isEmpty()) {
        QAccessibleTextUpdateEvent event(view, offset, removed, inserted);
        tell(&event);
    } else if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(view, offset, removed);
        tell(&event);
    } else if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(view, offset, inserted);
        tell(&event);
    }
    // A change to the text also sends the caret again, since the text around it moved even when
    // its offset did not.
    if (now.cursor != told.cursor || !removed.isEmpty() || !inserted.isEmpty()) {
        QAccessibleTextCursorEvent event(view, now.cursor);
        tell(&event);
    }
    // told now matches what was announced, so the next call compares against it.
    told = std::move(now);
}

const TerminalAccessible::Snapshot &TerminalAccessible::current() const
{
    // Read again only after the screen or the scroll position changed.
    if (m_cacheGeneration != view()->contentGeneration()) {
        // m_cacheGeneration starts at all ones, so the first call reads the screen.
        m_cache = snapshot(*view());
        m_cacheGeneration = view()->contentGeneration();
    }
    return m_cache;
}

bool TerminalAccessible::selectedOffsets(int *startOffset, int *endOffset) const
{
    int fromLine = 0, fromColumn = 0, toLine = 0, toColumn = 0;
    if (!view()->selectionBounds(fromLine, fromColumn, toLine, toColumn))
        return false;
    const Snapshot &shot = current();
    const int rows = int(shot.rowStarts.size());
    // Selection bounds are screen lines; subtracting firstLine turns them into rows of the view,
    // which may be negative or past the rows kept.
    const int firstRow = fromLine - shot.firstLine, lastRow = toLine - shot.firstLine;
    // A selection wholly above the view or below the last row with text has no offsets.
    if (rows == 0 || lastRow < 0 || firstRow >= rows)
        return false;
    // A position on a row: its character's offset, within the row's text.
    auto offsetOf = [&](int row, int column) {
        // A row ends at its newline, or at the text's end for the last row, so a column past the
        // trailing blanks clamps there.
        const int rowEnd = row + 1 < rows ? shot.rowStarts.at(row + 1) - 1 : int(shot.text.size());
        const TerminalLineText cells(view()->screen(), shot.firstLine + row);
        return qMin(shot.rowStarts.at(row) + int(cells.indexAt(column)), rowEnd);
    };
    *startOffset = firstRow < 0 ? 0 : offsetOf(firstRow, fromColumn);
    *endOffset = lastRow >= rows ? int(shot.text.size()) : offsetOf(lastRow, toColumn);
    // An end clipped outside the view goes to 0 or to the text's length; an empty range counts as
    // no selection.
    return *endOffset > *startOffset;
}

int TerminalAccessible::selectionCount() const
{
    int start = 0, end = 0;
    return selectedOffsets(&start, &end) ? 1 : 0;
}

void TerminalAccessible::selection(int, int *startOffset, int *endOffset) const
{
    // There is at most one selection, so the index is ignored; no selection reads as 0, 0.
    if (!selectedOffsets(startOffset, endOffset))
        *startOffset = *endOffset = 0;
}

void TerminalAccessible::selectionChanged(TerminalView *view)
{
    if (!announcing())
        return;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    QAccessibleTextInterface *text = accessible ? accessible->textInterface() : nullptr;
    int start = 0, end = 0; // no selection: both 0, as selection() gives them
    if (text)
        text->selection(0, &start, &end);
    QAccessibleTextSelectionEvent event(view, start, end);
    tell(&event);
}

int TerminalAccessible::cursorPosition() const
{
    return current().cursor;
}

QString TerminalAccessible::text(int startOffset, int endOffset) const
{
    const QString &text = current().text;
    // A negative end, as -1, or one past the text means the text's end: text(3, -1) on "abcdef"
    // gives "def".
    if (endOffset < 0 || endOffset > text.size())
        endOffset = int(text.size());
    startOffset = qBound(0, startOffset, endOffset);
    return text.mid(startOffset, endOffset - startOffset);
}

int TerminalAccessible::characterCount() const
{
    return int(current().text.size());
}

QRect TerminalAccessible::characterRect(int offset) const
{
    const Snapshot &shot = current();
    // offset may equal the length: that is the caret after the last character.
    if (shot.rowStarts.isEmpty() || offset < 0 || offset > shot.text.size())
        return {};
    // upper_bound finds the first row that starts after offset, and the row before it holds
    // offset: with starts 0, 5, 9, offset 5 is on row 1.
    const int row = int(std::upper_bound(shot.rowStarts.begin(), shot.rowStarts.end(), offset) - shot.rowStarts.begin()) - 1;
    const TerminalLineText cells(view()->screen(), shot.firstLine + row);
    const int index = offset - shot.rowStarts.at(row);
    // Past the row's cells, at its newline or end, the index is used as a column and the box is
    // one cell wide.
    const int column = index < cells.start.size() ? cells.start.at(index) : index;
    const int width = index < cells.start.size() ? cells.end.at(index) - column : 1;
    const QRect local = view()->grid().cellRect(row, column, width);
    return QRect(view()->mapToGlobal(local.topLeft()), local.size());
}

int TerminalAccessible::offsetAtPoint(const QPoint &point) const
{
    const Snapshot &shot = current();
    const QPoint local = view()->mapFromGlobal(point);
    const int row = view()->grid().rowAt(local.y());
    // A point above the view or below the last row with text gives -1.
    if (row < 0 || row >= shot.rowStarts.size())
        return -1;
    const int rowEnd = row + 1 < shot.rowStarts.size() ? shot.rowStarts.at(row + 1) - 1 : int(shot.text.size());
    const TerminalLineText cells(view()->screen(), shot.firstLine + row);
    // A point left of the grid clamps to column 0, and the offset is clamped to the row's end as
    // in selectedOffsets().
    const int index = int(cells.indexAt(qMax(0, view()->grid().columnAt(local.x()))));
    return qMin(shot.rowStarts.at(row) + index, rowEnd);
}

QString TerminalAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}
