#pragma once

#include <QByteArray>
#include <QByteArrayView>

// What a child wrote to one stream, kept within a fixed size however much it writes: the first
// `headBytes`, the last `tailBytes` and how many bytes lay between them. A hook that prints a
// gigabyte costs the same few hundred KiB as one that prints a page.
class BoundedCapture {
public:
    static constexpr qsizetype defaultHeadBytes = 64 * 1024;
    static constexpr qsizetype defaultTailBytes = 64 * 1024;

    // Negative `headBytes`: keep everything (output the program parses, never a hook's).
    explicit BoundedCapture(qsizetype headBytes = defaultHeadBytes, qsizetype tailBytes = defaultTailBytes);

    void append(QByteArrayView bytes);
    // Bytes written but not kept.
    qint64 leftOut() const;
    // The head, then, when something was left out, a line saying how much, then the tail.
    QByteArray bytes() const;
    // That line, for `count` bytes.
    static QByteArray leftOutLine(qint64 count);

private:
    qsizetype m_headBytes;
    qsizetype m_tailBytes;
    QByteArray m_head;
    // The last bytes seen after the head; grows to twice the tail before its front is dropped,
    // so each byte is moved at most once.
    QByteArray m_tail;
    qint64 m_leftOut = 0;
};
