#include "notes/views/NoteContentMirror.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace {

constexpr QChar blockBreak = QChar::ParagraphSeparator;

// The kinds of break a block break can stand for, one byte each.
constexpr char lineFeed = 'n';
constexpr char carriageReturn = 'r';
constexpr char crLf = 'R';
constexpr char paragraphSeparator = 'p';
constexpr char frameStart = '[';
constexpr char frameEnd = ']';

// The characters a document starts a new block at when it is given text: a line feed, a
// carriage return (with the line feed after it, if any, in the same break), the paragraph
// separator, and a frame's beginning and end. The kind of the break at `text[at]`, and its
// length; 0 when no break starts there.
int breakAt(QStringView text, qsizetype at, char *kind)
{
    switch (text[at].unicode()) {
    case '\n':
        *kind = lineFeed;
        return 1;
    case '\r':
        if (at + 1 < text.size() && text[at + 1] == QLatin1Char('\n')) {
            *kind = crLf;
            return 2;
        }
        *kind = carriageReturn;
        return 1;
    case QChar::ParagraphSeparator:
        *kind = paragraphSeparator;
        return 1;
    case 0xfdd0:
        *kind = frameStart;
        return 1;
    case 0xfdd1:
        *kind = frameEnd;
        return 1;
    default:
        return 0;
    }
}

QStringView breakText(char kind)
{
    switch (kind) {
    case carriageReturn:
        return u"\r";
    case crLf:
        return u"\r\n";
    case paragraphSeparator:
        return u"\u2029";
    case frameStart:
        return u"\ufdd0";
    case frameEnd:
        return u"\ufdd1";
    default:
        return u"\n";
    }
}

// Calls `each(at, length, kind)` for every break of `text`, in order.
template <typename Each>
void forEachBreak(QStringView text, Each each)
{
    char kind = lineFeed;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (const int length = breakAt(text, at, &kind)) {
            each(at, length, kind);
            at += length - 1;
        }
    }
}

QByteArray breakKinds(QStringView text)
{
    QByteArray kinds;
    forEachBreak(text, [&](qsizetype, int, char kind) { kinds.append(kind); });
    return kinds;
}

qsizetype breaksIn(QStringView text)
{
    return std::count(text.begin(), text.end(), blockBreak);
}

} // namespace

NoteContentMirror::NoteContentMirror(QTextDocument *document, QObject *parent)
    : QObject(parent), m_document(document)
{
    // A new edit adds to the undo history before the document reports its change; a redo does not.
    connect(document, &QTextDocument::undoCommandAdded, this, [this] { m_commandAdded = true; });
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { follow(position, removed, added); });
}

QString NoteContentMirror::documentForm(const QString &text)
{
    QString form;
    form.reserve(text.size());
    qsizetype from = 0;
    forEachBreak(text, [&](qsizetype at, int length, char) {
        form.append(QStringView(text).mid(from, at - from));
        form.append(blockBreak);
        from = at + length;
    });
    form.append(QStringView(text).mid(from));
    return form;
}

void NoteContentMirror::reset(const QString &text)
{
    m_raw.assign(m_document->toRawText());
    m_breaks = breakKinds(text);
    // A document that did not take the text as expected still gives back all it holds.
    m_breaks.resize(breaksIn(m_raw.pieces(0, m_raw.size()).first), lineFeed);
    m_undoSteps = m_document->availableUndoSteps();
    m_commandAdded = false;
    m_removals.clear();
    m_moves.clear();
    m_inserting = {};
}

void NoteContentMirror::takeUp(const QString &text)
{
    QList<Removal> removals = std::move(m_removals);
    QList<Move> moves = std::move(m_moves);
    reset(text);
    m_removals = std::move(removals);
    m_moves = std::move(moves);
}

qsizetype NoteContentMirror::breaksBefore(qsizetype position) const
{
    // The document's blocks before the one holding `position`: its own index, not a count
    // through the text. Only the text before `position` has to be as last seen.
    return m_document->findBlock(int(position)).blockNumber();
}

QString NoteContentMirror::text() const
{
    return text(0, int(m_raw.size()));
}

QString NoteContentMirror::text(int from, int to) const
{
    from = std::clamp<int>(from, 0, int(m_raw.size()));
    to = std::clamp<int>(to, from, int(m_raw.size()));
    qsizetype next = from > 0 ? breaksBefore(from) : 0;
    const auto [head, tail] = m_raw.pieces(from, to);
    QString text;
    text.reserve(head.size() + tail.size() + std::count(m_breaks.cbegin() + next, m_breaks.cend(), crLf));
    bool afterLoneCr = false;
    for (const QStringView raw : {head, tail}) {
        qsizetype copied = 0;
        for (qsizetype at = raw.indexOf(blockBreak); at >= 0; at = raw.indexOf(blockBreak, copied)) {
            if (at > copied) {
                text.append(raw.mid(copied, at - copied));
                afterLoneCr = false;
            }
            const char kind = m_breaks.at(next++);
            // A lone CR right before a LF would read back as one CR LF: the line the editor shows
            // between them would be lost. The LF goes out as a CR LF of its own.
            text.append(breakText(kind == lineFeed && afterLoneCr ? crLf : kind));
            afterLoneCr = kind == carriageReturn;
            copied = at + 1;
        }
        if (copied < raw.size()) {
            text.append(raw.mid(copied));
            afterLoneCr = false;
        }
    }
    return text;
}

void NoteContentMirror::insert(QTextCursor &cursor, const QString &text)
{
    const QString form = documentForm(text);
    if (!form.isEmpty())
        m_inserting = {cursor.selectionStart(), form, breakKinds(text)};
    cursor.insertText(form);
}

void NoteContentMirror::follow(int position, int charsRemoved, int charsAdded)
{
    if (m_loading)
        return; // taken up whole once loaded
    // Only the stretch the change covers is read from the document (reading a long note whole
    // at every keystroke costs many times the keystroke itself); all of it when the change
    // reported does not fit the text last seen.
    const qsizetype size = m_document->characterCount() - 1; // not the last block's end
    const qsizetype removedHere = std::min<qsizetype>(charsRemoved, m_raw.size() - position);
    const qsizetype addedHere = std::min<qsizetype>(charsAdded, size - position);
    qsizetype at = 0; // where the stretch begins
    QStringView was; // what it held
    QString is; // and what it holds
    if (position >= 0 && position <= m_raw.size() && removedHere >= 0 && addedHere >= 0
        && m_raw.size() - removedHere + addedHere == size) {
        at = position;
        was = m_raw.stretch(position, removedHere);
        if (addedHere > 0) {
            QTextCursor stretch(m_document);
            stretch.setPosition(position);
            stretch.setPosition(int(position + addedHere), QTextCursor::KeepAnchor);
            is = stretch.selectedText();
        }
    } else {
        was = m_raw.stretch(0, m_raw.size());
        is = m_document->toRawText();
    }
    const Insertion inserting = std::exchange(m_inserting, {});
    // An undo makes fewer undo steps; a redo more, without adding a step of its own.
    const int undoStepsBefore = std::exchange(m_undoSteps, m_document->availableUndoSteps());
    const bool undone = m_undoSteps < undoStepsBefore;
    const bool redone = m_undoSteps > undoStepsBefore && !m_commandAdded;
    if (std::exchange(m_commandAdded, false)) {
        // A new edit ends every redo, and every undo back to a step after this one.
        m_removals.removeIf([&](const Removal &removal) {
            return removal.byUndo || removal.undoSteps > undoStepsBefore;
        });
        m_moves.removeIf([&](const Move &move) { return move.byUndo || move.undoSteps > undoStepsBefore; });
    }

    // The stretch that changed. Where it could lie in several places (a break deleted between
    // two breaks), the document's own position says which; the position is only a hint, as the
    // document reports some changes wider than they are.
    const qsizetype shorter = std::min(was.size(), is.size());
    qsizetype prefix = 0;
    while (prefix < shorter && was[prefix] == is[prefix])
        ++prefix;
    if (prefix == shorter && was.size() == is.size())
        return; // a change of formats only
    qsizetype suffix = 0;
    while (suffix < shorter && was[was.size() - 1 - suffix] == is[is.size() - 1 - suffix])
        ++suffix;
    const qsizetype hint = std::clamp<qsizetype>(position - at, 0, shorter);
    const qsizetype earliest = std::min(prefix, shorter - suffix);
    qsizetype start = std::clamp<qsizetype>(hint, earliest, prefix);
    qsizetype end = std::min(suffix, shorter - start); // characters kept at the end

    // Text moved within the note (a drop that moves it) is one change that takes a stretch from
    // one place and puts it at another: the changed stretch comes back turned around, and the
    // breaks in it, both those moved and those passed over, are the ones it had. The stretch
    // the document reports is the one to turn where the moved text begins or ends as the text it
    // passes over does.
    const auto turnOf = [&](qsizetype from, qsizetype atEnd) -> qsizetype {
        const QStringView before = was.mid(from, was.size() - from - atEnd);
        const QStringView after = QStringView(is).mid(from, is.size() - from - atEnd);
        if (before.size() != after.size() || breaksIn(before) == 0)
            return -1;
        const qsizetype turn = before.toString().append(before).indexOf(after, 1);
        return turn > 0 && turn < before.size() ? turn : -1;
    };
    qsizetype turn = -1;
    if (was.size() == is.size()) {
        turn = turnOf(start, end);
        const qsizetype reportedAt = position - at;
        const qsizetype reported = std::min<qsizetype>(charsRemoved, was.size() - reportedAt);
        if (turn < 0 && charsRemoved == charsAdded && reportedAt >= 0 && reportedAt <= start
            && reportedAt + reported >= was.size() - end) {
            turn = turnOf(reportedAt, was.size() - reportedAt - reported);
            if (turn >= 0) {
                start = reportedAt;
                end = was.size() - reportedAt - reported;
            }
        }
    }
    if ((undone || redone) && was.size() == is.size()) {
        // Turned back the way the step this undoes (or redoes) turned it, over the same stretch.
        for (qsizetype i = m_moves.size() - 1; i >= 0; --i) {
            const Move &move = m_moves.at(i);
            if (move.byUndo != redone || move.undoSteps != undoStepsBefore)
                continue;
            const qsizetype from = move.at - at;
            if (from >= 0 && from + move.length <= std::min(was.size(), is.size())) {
                const QStringView before = was.mid(from, move.length);
                const qsizetype back = move.length - move.turn;
                if (QStringView(before.toString().append(before)).mid(back, move.length)
                    == QStringView(is).mid(from, move.length)) {
                    start = from;
                    end = was.size() - from - move.length;
                    turn = back;
                }
            }
            m_moves.removeAt(i);
            break;
        }
    }
    if (turn >= 0)
        m_moves.append({at + start, was.size() - start - end, turn, undone, m_undoSteps});
    // An undo or redo that puts back a whole stretch an edit took away takes back that stretch
    // as it was, even where it shares characters with what it replaces; so does text put in
    // through `insert`.
    qsizetype undoneRemoval = -1;
    if (turn < 0 && (undone || redone)) {
        for (qsizetype i = m_removals.size() - 1; i >= 0 && undoneRemoval < 0; --i) {
            // The removal of the very step this undoes (or redoes).
            const Removal &removal = m_removals.at(i);
            if (removal.byUndo != redone || removal.undoSteps != undoStepsBefore)
                continue;
            if (removal.at == at && removal.raw == is) {
                start = 0;
                end = 0;
                undoneRemoval = i;
            } else if (removal.at == at + start && removal.raw == QStringView(is).mid(start, is.size() - start - end)) {
                undoneRemoval = i;
            }
        }
    }
    qsizetype insertedAt = -1; // where `inserting` lies in the stretch now
    if (turn < 0 && undoneRemoval < 0 && !undone && !redone && inserting.at >= at) {
        const qsizetype offset = inserting.at - at;
        if (offset + inserting.raw.size() <= is.size() && QStringView(is).mid(offset, inserting.raw.size()) == inserting.raw) {
            start = std::min(start, offset);
            end = std::min(end, is.size() - offset - inserting.raw.size());
            insertedAt = offset - start;
        }
    }

    const QStringView removed = was.mid(start, was.size() - start - end);
    const QStringView added = QStringView(is).mid(start, is.size() - start - end);
    const qsizetype changedAt = at + start;

    const qsizetype first = breaksBefore(changedAt);
    const qsizetype gone = breaksIn(removed);
    const QByteArray taken = m_breaks.mid(first, gone);
    if (gone > 0 && turn < 0) {
        // Kept while the document's undo history can reach the step, which has no bound either:
        // an undo far back still brings back the breaks it had. (Moved text keeps its breaks by
        // itself, and so does the move's undo.)
        m_removals.append({changedAt, removed.toString(), taken, undone, m_undoSteps});
    }
    m_breaks.remove(first, gone);
    const qsizetype made = breaksIn(added);
    QByteArray breaks(made, lineFeed);
    if (turn >= 0) {
        const qsizetype before = breaksIn(removed.left(turn));
        breaks = taken.mid(before) + taken.left(before);
    } else if (undoneRemoval >= 0) {
        // Undoing an edit puts back the very text it removed at the very place (every later edit
        // is undone by then): its breaks come back as they were. Redoing an edit puts back what
        // its undo removed, such as the breaks of a text another window gave the note.
        breaks = m_removals.takeAt(undoneRemoval).breaks;
    } else if (insertedAt >= 0) {
        const qsizetype before = breaksIn(added.left(insertedAt));
        breaks.replace(before, inserting.breaks.size(), inserting.breaks);
    }
    m_breaks.insert(first, breaks);
    m_raw.replace(changedAt, removed.size(), added);
    ++m_revision;
}
