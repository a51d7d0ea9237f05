#include "notes/views/NoteContentMirror.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace {

constexpr QChar blockBreak = QChar::ParagraphSeparator;

// The characters a document starts a new block at when it is given text: a line feed, a
// carriage return (with the line feed after it, if any, in the same break), the paragraph
// separator, and a frame's beginning and end.
bool breaksBlock(QChar c)
{
    switch (c.unicode()) {
    case '\n':
    case '\r':
    case QChar::ParagraphSeparator:
    case 0xfdd0:
    case 0xfdd1:
        return true;
    default:
        return false;
    }
}

// Calls `each(at, length)` for every break of `text`, in order.
template <typename Each>
void forEachBreak(const QString &text, Each each)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!breaksBlock(text[at]))
            continue;
        const bool crLf = text[at] == QLatin1Char('\r') && at + 1 < text.size() && text[at + 1] == QLatin1Char('\n');
        each(at, crLf ? 2 : 1);
        if (crLf)
            ++at;
    }
}

qsizetype breaksIn(QStringView text)
{
    return std::count(text.begin(), text.end(), blockBreak);
}

} // namespace

NoteContentMirror::NoteContentMirror(QTextDocument *document, QObject *parent)
    : QObject(parent), m_document(document)
{
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { follow(position, removed, added); });
}

QString NoteContentMirror::documentForm(const QString &text)
{
    QString form;
    form.reserve(text.size());
    qsizetype from = 0;
    forEachBreak(text, [&](qsizetype at, int length) {
        form.append(QStringView(text).mid(from, at - from));
        form.append(blockBreak);
        from = at + length;
    });
    form.append(QStringView(text).mid(from));
    return form;
}

void NoteContentMirror::reset(const QString &text)
{
    m_raw = m_document->toRawText();
    m_breaks.clear();
    forEachBreak(text, [&](qsizetype at, int length) { m_breaks.append(text.mid(at, length)); });
    // A document that did not take the text as expected still gives back all it holds.
    const qsizetype held = breaksIn(m_raw);
    while (m_breaks.size() < held)
        m_breaks.append(QStringLiteral("\n"));
    m_breaks.resize(held);
    m_undoSteps = m_document->availableUndoSteps();
    m_redoSteps = m_document->availableRedoSteps();
    m_removals.clear();
}

void NoteContentMirror::takeUp(const QString &text)
{
    QList<Removal> removals = std::move(m_removals);
    reset(text);
    m_removals = std::move(removals);
}

QString NoteContentMirror::text() const
{
    if (m_breaks.isEmpty())
        return m_raw;
    // Into a text of its final size: appending piece by piece costs more than the rest of a
    // keystroke in a long note of short lines.
    qsizetype size = m_raw.size();
    for (const QString &lineBreak : m_breaks)
        size += lineBreak.size() - 1;
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    const QChar *raw = m_raw.constData();
    qsizetype from = 0;
    qsizetype next = 0;
    for (qsizetype at = m_raw.indexOf(blockBreak); at >= 0; at = m_raw.indexOf(blockBreak, from)) {
        out = std::copy(raw + from, raw + at, out);
        const QString &lineBreak = m_breaks.at(next++);
        out = std::copy(lineBreak.cbegin(), lineBreak.cend(), out);
        from = at + 1;
    }
    std::copy(raw + from, raw + m_raw.size(), out);
    return text;
}

void NoteContentMirror::follow(int position, int charsRemoved, int charsAdded)
{
    // Only the stretch the change covers is read from the document (reading a long note whole
    // at every keystroke costs many times the keystroke itself); all of it when the change
    // reported does not fit the text last seen.
    const qsizetype size = m_document->characterCount() - 1; // not the last block's end
    const qsizetype removedHere = std::min<qsizetype>(charsRemoved, m_raw.size() - position);
    const qsizetype addedHere = std::min<qsizetype>(charsAdded, size - position);
    qsizetype same = 0; // characters the same at the start
    qsizetype kept = 0; // and at the end
    QString now;
    if (position >= 0 && position <= m_raw.size() && removedHere >= 0 && addedHere >= 0
        && m_raw.size() - removedHere + addedHere == size) {
        QTextCursor stretch(m_document);
        stretch.setPosition(position);
        stretch.setPosition(int(position + addedHere), QTextCursor::KeepAnchor);
        now.reserve(size);
        now.append(QStringView(m_raw).left(position)).append(stretch.selectedText());
        now.append(QStringView(m_raw).mid(position + removedHere));
        same = position;
        kept = m_raw.size() - position - removedHere;
    } else {
        now = m_document->toRawText();
    }
    // The stretch that changed. Where it could lie in several places (a break deleted between
    // two breaks), the document's own position says which; the position is only a hint, as the
    // document reports some changes wider than they are.
    const qsizetype shorter = std::min(m_raw.size(), now.size());
    qsizetype prefix = same;
    while (prefix < shorter && m_raw[prefix] == now[prefix])
        ++prefix;
    // An undo makes fewer undo steps; a redo more, and fewer redo steps.
    const int undoStepsBefore = std::exchange(m_undoSteps, m_document->availableUndoSteps());
    const int redoStepsBefore = std::exchange(m_redoSteps, m_document->availableRedoSteps());
    const bool undone = m_undoSteps < undoStepsBefore;
    const bool redone = m_undoSteps > undoStepsBefore && m_redoSteps < redoStepsBefore;
    if (prefix == shorter && m_raw.size() == now.size())
        return; // a change of formats only
    qsizetype suffix = std::min(kept, shorter);
    while (suffix < shorter && m_raw[m_raw.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const qsizetype earliest = std::min(prefix, std::max<qsizetype>(0, shorter - suffix));
    qsizetype start = std::clamp<qsizetype>(position, earliest, prefix);
    qsizetype end = std::min(suffix, shorter - start); // characters kept at the end

    // Text moved within the note (a drop that moves it) is one change that takes a stretch from
    // one place and puts it at another: the changed stretch comes back turned around, and the
    // breaks in it, both those moved and those passed over, are the ones it had. The stretch
    // the document reports is the one to turn where the moved text begins or ends as the text it
    // passes over does.
    const auto turnOf = [&](qsizetype from, qsizetype atEnd) -> qsizetype {
        const QStringView was = QStringView(m_raw).mid(from, m_raw.size() - from - atEnd);
        const QStringView is = QStringView(now).mid(from, now.size() - from - atEnd);
        if (was.size() != is.size() || breaksIn(was) == 0)
            return -1;
        const qsizetype turn = was.toString().append(was).indexOf(is, 1);
        return turn > 0 && turn < was.size() ? turn : -1;
    };
    qsizetype turn = -1;
    if (m_raw.size() == now.size()) {
        turn = turnOf(start, end);
        const qsizetype reported = std::min<qsizetype>(charsRemoved, m_raw.size() - position);
        if (turn < 0 && charsRemoved == charsAdded && position <= start && position + reported >= m_raw.size() - end) {
            turn = turnOf(position, m_raw.size() - position - reported);
            if (turn >= 0) {
                start = position;
                end = m_raw.size() - position - reported;
            }
        }
    }

    const QStringView removed = QStringView(m_raw).mid(start, m_raw.size() - start - end);
    const QStringView added = QStringView(now).mid(start, now.size() - start - end);

    const qsizetype first = breaksIn(QStringView(m_raw).left(start));
    const qsizetype gone = breaksIn(removed);
    const QStringList taken = m_breaks.mid(first, gone);
    if (gone > 0) {
        // Kept as long as the document's own undo history, which has no bound either: an undo
        // far back still brings back the breaks it had.
        m_removals.append({start, removed.toString(), taken, undone});
        m_breaks.remove(first, gone);
    }
    const qsizetype made = breaksIn(added);
    QStringList breaks(made, QStringLiteral("\n"));
    if (turn >= 0) {
        const qsizetype before = breaksIn(removed.left(turn));
        breaks = taken.mid(before) + taken.mid(0, before);
    }
    // Undoing an edit puts back the very text it removed at the very place (every later edit is
    // undone by then): its breaks come back as they were. Redoing an edit puts back what its undo
    // removed, such as the breaks of a text another window gave the note.
    if (made > 0 && (undone || redone)) {
        for (qsizetype i = m_removals.size() - 1; i >= 0; --i) {
            const Removal &removal = m_removals.at(i);
            if (removal.byUndo == redone && removal.at == start && removal.raw == added) {
                breaks = m_removals.takeAt(i).breaks;
                break;
            }
        }
    }
    if (made > 0) {
        // In one go: a paste of many lines is one insertion, not one per line.
        m_breaks.insert(first, made, QString());
        std::move(breaks.begin(), breaks.end(), m_breaks.begin() + first);
    }
    m_raw = now;
}
