#include "companion/HttpRequestFramer.h"

#include <algorithm>
#include <cstring>

HttpRequestFramer::Status HttpRequestFramer::take(const char *bytes, qsizetype size)
{
    if (m_status != Status::incomplete || size <= 0)
        return m_status;
    if (m_headDone) {
        takeBody(bytes, size);
        return m_status;
    }

    // Look for CR LF CR LF in the new bytes only, carrying over how much of it ended the bytes
    // before; a partial match that breaks may still start a new one at a CR.
    static constexpr char blank[] = "\r\n\r\n";
    qsizetype i = 0;
    int matched = m_blankMatched;
    while (i < size && matched < 4) {
        if (matched == 0) {
            // Nothing pending: skip straight to the next CR.
            const void *cr = std::memchr(bytes + i, '\r', size_t(size - i));
            if (!cr) {
                i = size;
                break;
            }
            i = static_cast<const char *>(cr) - bytes;
        }
        if (bytes[i] == blank[matched])
            ++matched;
        else
            matched = bytes[i] == '\r' ? 1 : 0;
        ++i;
    }
    m_blankMatched = matched;

    const qsizetype before = m_headBytes.size();
    if (matched < 4) {
        // Not yet: a head that cannot end within the limit any more is refused.
        if (before + size >= HttpProtocol::maxHeadBytes + 4) {
            m_status = Status::tooLarge;
            m_headBytes = QByteArray();
            return m_status;
        }
        m_headBytes.append(bytes, size);
        return m_status;
    }
    // The blank line ends at bytes[i - 1]; the head is everything before it.
    const qsizetype headSize = before + i - 4;
    if (headSize > HttpProtocol::maxHeadBytes) {
        m_status = Status::tooLarge;
        m_headBytes = QByteArray();
        return m_status;
    }
    m_headBytes.append(bytes, std::max<qsizetype>(i - 4, 0));
    if (headEnded(headSize) == Status::incomplete)
        takeBody(bytes + i, size - i);
    return m_status;
}

HttpRequestFramer::Status HttpRequestFramer::headEnded(qsizetype headSize)
{
    m_headBytes.truncate(headSize); // a blank line split across reads left part of it here
    m_headDone = true;
    m_head = HttpProtocol::decodeHead(m_headBytes);
    m_headBytes = QByteArray();
    m_bodyLeft = HttpProtocol::announcedBodyLength(m_head);
    if (m_bodyLeft > HttpProtocol::maxBodyBytes) {
        m_status = Status::tooLarge;
        return m_status;
    }
    m_route = HttpProtocol::route(m_head, m_token);
    m_keepBody = m_route == HttpProtocol::Route::action;
    if (m_keepBody)
        m_body.reserve(m_bodyLeft);
    if (m_bodyLeft == 0)
        m_status = Status::complete;
    return m_status;
}

void HttpRequestFramer::takeBody(const char *bytes, qsizetype size)
{
    if (m_status != Status::incomplete)
        return;
    const qsizetype part = qsizetype(std::min<qint64>(m_bodyLeft, size));
    if (m_keepBody)
        m_body.append(bytes, part);
    m_bodyLeft -= part;
    if (m_bodyLeft == 0)
        m_status = Status::complete;
}

HttpRequestFramer::Status HttpRequestFramer::skip(qint64 size)
{
    if (bodyToDrop() > 0 && size > 0) {
        m_bodyLeft -= std::min(m_bodyLeft, size);
        if (m_bodyLeft == 0)
            m_status = Status::complete;
    }
    return m_status;
}
