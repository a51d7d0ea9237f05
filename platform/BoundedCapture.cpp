/*
 * Keeps a stream's first headBytes bytes and its last tailBytes bytes, counting the bytes dropped
 * between them, so bytes() can join head, a count line and tail; a negative head size keeps
 * everything.
 */
#include "platform/BoundedCapture.h"

#include <algorithm>

BoundedCapture::BoundedCapture(qsizetype headBytes, qsizetype tailBytes)
    : m_headBytes(headBytes), m_tailBytes(std::max<qsizetype>(0, tailBytes))
{
}

void BoundedCapture::append(QByteArrayView bytes)
{
    if (m_headBytes < 0) {
        m_head.append(bytes);
        return;
    }
    if (m_head.size() < m_headBytes) {
        const qsizetype taken = std::min(bytes.size(), m_headBytes - m_head.size());
        m_head.append(bytes.first(taken));
        bytes = bytes.sliced(taken);
    }
    if (bytes.isEmpty())
        return;
    // With head 4 and tail 3, appending "abcdefghij" fills the head with "abcd", then the 6 left
    // drop 3 and keep "hij".
    if (bytes.size() >= m_tailBytes) {
        // Everything kept so far in the tail, and the front of these, fall out at once.
        m_leftOut += m_tail.size() + (bytes.size() - m_tailBytes);
        m_tail = bytes.last(m_tailBytes).toByteArray();
        return;
    }
    m_tail.append(bytes);
    // The tail may grow to twice its limit before trimming, so its front is cut at most once per
    // tailBytes appended; leftOut() counts the untrimmed excess.
    if (m_tail.size() >= 2 * m_tailBytes) {
        const qsizetype dropped = m_tail.size() - m_tailBytes;
        m_leftOut += dropped;
        m_tail.remove(0, dropped);
    }
}

QByteArray BoundedCapture::leftOutLine(qint64 count)
{
    return "\n[... " + QByteArray::number(count) + " bytes left out ...]\n";
}

qint64 BoundedCapture::leftOut() const
{
    return m_leftOut + std::max<qsizetype>(0, m_tail.size() - m_tailBytes);
}

QByteArray BoundedCapture::bytes() const
{
    if (m_headBytes < 0)
        return m_head;
    const qint64 count = leftOut();
    if (count == 0)
        return m_head + m_tail;
    return m_head + leftOutLine(count) + m_tail.last(m_tailBytes);
}
