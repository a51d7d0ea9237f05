#include "companion/SnapshotAnswerCache.h"

#include "common/IsoDate.h"

namespace {

// What follows the time stamp's opening quote in an encoded snapshot: the time stamp, its
// closing quote and the end of the object.
QByteArray tailAt(const QDateTime &at)
{
    return IsoDate::format(at).toUtf8() + "\"}";
}

} // namespace

struct SnapshotAnswerCache::Entry {
    ServerSnapshot shown;
    bool ready = false;
    // The head and the body up to the time stamp; the whole answer when it carries no time
    // stamp (an encoding that failed is "{}" at any second).
    QByteArray front;
    qsizetype headSize = 0;
    bool stamped = false;
    qint64 tailSecond = 0;
    QByteArray tail;
    std::vector<std::pair<QDateTime, Deliver>> waiting;

    HttpProtocol::Answer answerAt(const QDateTime &at)
    {
        if (!stamped)
            return front;
        const qint64 second = at.toSecsSinceEpoch();
        if (second == tailSecond)
            return {front, tail};
        QByteArray later = tailAt(at);
        if (later.size() != tail.size()) {
            // Another width of time stamp (a year past 9999) changes the length: whole bytes.
            const QByteArray body = front.mid(headSize) + later;
            return HttpProtocol::jsonResponse(200, body);
        }
        tailSecond = second;
        tail = std::move(later);
        return {front, tail};
    }
};

SnapshotAnswerCache::SnapshotAnswerCache(Post offMain, Post toMain)
    : m_offMain(std::move(offMain)), m_toMain(std::move(toMain))
{
}

SnapshotAnswerCache::~SnapshotAnswerCache() = default;

void SnapshotAnswerCache::answer(ServerSnapshot snapshot, Deliver deliver)
{
    if (m_current && m_current->shown.showsSameAs(snapshot)) {
        const QDateTime at = snapshot.generatedAt;
        // Keep the latest lists: the next request's are usually these very ones, which
        // compare at once.
        m_current->shown = std::move(snapshot);
        if (m_current->ready)
            deliver(m_current->answerAt(at));
        else
            m_current->waiting.emplace_back(at, std::move(deliver));
        return;
    }

    auto entry = std::make_shared<Entry>();
    entry->shown = snapshot;
    entry->waiting.emplace_back(snapshot.generatedAt, std::move(deliver));
    m_current = entry;
    ++m_encodings;
    // The entry stays alive until its encoding is in, even once a newer one has replaced it:
    // the requests waiting for it are answered with what they asked for.
    m_offMain([snapshot = std::move(snapshot), entry, toMain = m_toMain] {
        const QByteArray body = snapshot.encode();
        const QByteArray tail = tailAt(snapshot.generatedAt);
        const bool stamped = body.endsWith("\"generatedAt\":\"" + tail);
        const qsizetype frontBody = body.size() - (stamped ? tail.size() : 0);
        QByteArray front = HttpProtocol::jsonHead(200, body.size());
        const qsizetype headSize = front.size();
        front.reserve(headSize + frontBody);
        front.append(body.constData(), frontBody);
        toMain([entry, front = std::move(front), headSize, stamped, tail,
                second = snapshot.generatedAt.toSecsSinceEpoch()]() mutable {
            entry->ready = true;
            entry->front = std::move(front);
            entry->headSize = headSize;
            entry->stamped = stamped;
            entry->tail = std::move(tail);
            entry->tailSecond = second;
            for (auto &[at, deliver] : std::exchange(entry->waiting, {}))
                deliver(entry->answerAt(at));
        });
    });
}
