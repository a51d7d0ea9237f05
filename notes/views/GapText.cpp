/*
 * Implements a gap buffer: m_buffer holds the text with m_gapSize unused characters at m_gapAt, so
 * a logical position before the gap indexes the buffer directly and one after it is shifted by
 * m_gapSize. replace moves the gap to the edit, lets it swallow the removed characters and writes
 * the added ones into it. When the gap is too small it is widened first. stretch moves the gap out
 * of a range to return one view; pieces leaves the gap in place and returns two. The views stay
 * valid only until the next change.
 */
#include "notes/views/GapText.h"

#include <algorithm>

void GapText::assign(QString text)
{
    m_buffer = std::move(text);
    // Putting the gap at the end leaves the text where it is.
    m_gapAt = m_buffer.size();
    m_gapSize = 0;
    widenGap(0);
}

void GapText::widenGap(qsizetype needed)
{
    // Room for many more changes. Made by growing the buffer in place where the allocator can
    // (a long text's pages are remapped, not copied) and moving what follows the gap.
    const qsizetype extra = needed + std::max<qsizetype>(4096, size() / 16);
    const qsizetype oldSize = m_buffer.size();
    const qsizetype after = oldSize - m_gapAt - m_gapSize;
    m_buffer.resize(oldSize + extra);
    QChar *data = m_buffer.data();
    // The text after the gap is shifted to the new end, so the new room joins the gap.
    std::copy_backward(data + oldSize - after, data + oldSize, data + oldSize + extra);
    m_gapSize += extra;
}

void GapText::moveGap(qsizetype to)
{
    QChar *data = m_buffer.data();
    if (to < m_gapAt)
        std::copy_backward(data + to, data + m_gapAt, data + m_gapAt + m_gapSize);
    else if (to > m_gapAt)
        std::copy(data + m_gapAt + m_gapSize, data + to + m_gapSize, data + m_gapAt);
    m_gapAt = to;
}

QStringView GapText::stretch(qsizetype from, qsizetype length)
{
    moveGap(from);
    return QStringView(m_buffer).mid(from + m_gapSize, length);
}

void GapText::replace(qsizetype at, qsizetype removed, QStringView added)
{
    moveGap(at);
    // The removed characters lie just after the gap, so widening the gap over them deletes them
    // without moving any text.
    m_gapSize += removed;
    if (m_gapSize < added.size())
        widenGap(added.size() - m_gapSize);
    std::copy(added.begin(), added.end(), m_buffer.data() + m_gapAt);
    m_gapAt += added.size();
    m_gapSize -= added.size();
}

std::pair<QStringView, QStringView> GapText::pieces(qsizetype from, qsizetype to) const
{
    const QStringView head = QStringView(m_buffer).left(m_gapAt);
    const QStringView tail = QStringView(m_buffer).mid(m_gapAt + m_gapSize);
    const qsizetype headFrom = std::min(from, m_gapAt);
    const qsizetype headTo = std::min(to, m_gapAt);
    // For example, with the gap at 5, the range [3, 8) gives head [3, 5) and tail [0, 3), which is
    // logical [5, 8).
    const qsizetype tailFrom = std::max<qsizetype>(from - m_gapAt, 0);
    const qsizetype tailTo = std::max<qsizetype>(to - m_gapAt, 0);
    return {head.mid(headFrom, headTo - headFrom), tail.mid(tailFrom, tailTo - tailFrom)};
}
