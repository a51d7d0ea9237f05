#pragma once

#include "companion/HttpProtocol.h"
#include "companion/ServerSnapshot.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <vector>

// The "/snapshot" answer, encoded once per change of what the snapshot shows and shared by
// every request until the next change. The time stamp is the snapshot's last member and the
// only part that moves on its own: an encoded answer is kept as one front up to the time stamp
// and a tail of a few bytes per second, so the same bytes as a fresh encoding cost a new tail
// once a second, and a thousand answers in flight share one front.
//
// Main thread only. Encoding runs through `offMain`; its result comes back through `toMain`.
// Requests that arrive while their snapshot is being encoded wait for that one encoding.
class SnapshotAnswerCache {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Deliver = std::function<void(const HttpProtocol::Answer &)>;

    SnapshotAnswerCache(Post offMain, Post toMain);
    ~SnapshotAnswerCache();
    SnapshotAnswerCache(const SnapshotAnswerCache &) = delete;
    SnapshotAnswerCache &operator=(const SnapshotAnswerCache &) = delete;

    // The complete 200 answer for `snapshot` (its time stamp included), given to `deliver` now
    // or once its encoding is done.
    void answer(ServerSnapshot snapshot, Deliver deliver);

    // Lets go of the answer kept for the next request (one being encoded still reaches the
    // requests waiting for it).
    void forget() { m_current.reset(); }

    // Snapshots encoded so far.
    quint64 encodings() const { return m_encodings; }

private:
    struct Entry;

    Post m_offMain;
    Post m_toMain;
    std::shared_ptr<Entry> m_current;
    quint64 m_encodings = 0;
};
