#include "companion/HttpProtocol.h"
#include "companion/SnapshotAnswerCache.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <deque>

namespace {

// The cache with its two hops played by hand: work sent off the main thread waits in `offMain`
// until run, and what comes back runs at once.
struct Harness {
    std::deque<std::function<void()>> offMain;
    SnapshotAnswerCache cache{[this](std::function<void()> work) { offMain.push_back(std::move(work)); },
                              [](std::function<void()> work) { work(); }};
    std::vector<HttpProtocol::Answer> answers;

    void ask(const ServerSnapshot &snapshot)
    {
        cache.answer(snapshot, [this](const HttpProtocol::Answer &answer) { answers.push_back(answer); });
    }
    void encode()
    {
        while (!offMain.empty()) {
            auto work = std::move(offMain.front());
            offMain.pop_front();
            work();
        }
    }
};

QDateTime at(int second)
{
    return QDateTime(QDate(2024, 3, 5), QTime(14, 7, second), QTimeZone::utc());
}

ServerSnapshot workspace()
{
    ServerSnapshot snapshot;
    snapshot.stations = {Station(QStringLiteral("s1"), QStringLiteral("Trabajo"), 0)};
    snapshot.activeStationId = QStringLiteral("s1");
    for (int i = 0; i < 50; ++i) {
        RepoInfo repo;
        repo.path = QStringLiteral("/home/u/src/repo-%1").arg(i);
        repo.name = QStringLiteral("repo-%1").arg(i);
        repo.branch = QStringLiteral("main");
        repo.modified = {FileChange{QStringLiteral("caf\u00e9.txt"), QStringLiteral("M")}};
        snapshot.repos.push_back(repo);
    }
    snapshot.hostname = QStringLiteral("box");
    snapshot.version = QStringLiteral("1.0.0");
    snapshot.generatedAt = at(9);
    return snapshot;
}

QByteArray joined(const HttpProtocol::Answer &answer)
{
    return answer.front + answer.tail;
}

// What the server sent before answers were cached: the snapshot encoded afresh.
QByteArray fresh(const ServerSnapshot &snapshot)
{
    return HttpProtocol::jsonResponse(200, snapshot.encode());
}

TEST(SnapshotAnswerCache, OneEncodingPerChangeOfWhatTheSnapshotShows)
{
    const ServerSnapshot base = workspace();
    // Each change, applied to a copy of the workspace as it stands, must give a new encoding;
    // every other request is answered from the last one.
    const std::vector<std::pair<const char *, std::function<void(ServerSnapshot &)>>> changes = {
        {"a branch", [](ServerSnapshot &s) { s.repos[7].branch = QStringLiteral("dev"); }},
        {"a count", [](ServerSnapshot &s) { s.repos[7].behind = 2; }},
        {"a file's status", [](ServerSnapshot &s) { s.repos[3].modified[0].status = QStringLiteral("D"); }},
        // Canonically the same text, written with other bytes: still a change on the wire.
        {"a name spelled decomposed",
         [](ServerSnapshot &s) { s.repos[3].modified[0].file = QStringLiteral("cafe\u0301.txt"); }},
        {"an untracked file", [](ServerSnapshot &s) { s.repos[0].untracked << QStringLiteral("new.txt"); }},
        {"the loading flag", [](ServerSnapshot &s) { s.loading = true; }},
        {"the active station", [](ServerSnapshot &s) { s.activeStationId = QStringLiteral("s2"); }},
        {"a station", [](ServerSnapshot &s) { s.stations[0].name = QStringLiteral("Casa"); }},
        {"the host name", [](ServerSnapshot &s) { s.hostname = QStringLiteral("other"); }},
        {"a repository fewer", [](ServerSnapshot &s) { s.repos.removeLast(); }},
    };

    Harness h;
    ServerSnapshot current = base;
    h.ask(current);
    h.encode();
    quint64 expected = 1;
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        // Unchanged, in lists that are equal copies rather than shared ones: nothing is encoded.
        ServerSnapshot same = current;
        same.repos.detach();
        h.ask(same);
        EXPECT_EQ(h.cache.encodings(), expected);
        change(current);
        h.ask(current);
        h.encode();
        EXPECT_EQ(h.cache.encodings(), ++expected);
        ASSERT_FALSE(h.answers.empty());
        EXPECT_EQ(joined(h.answers.back()), fresh(current));
    }
}

TEST(SnapshotAnswerCache, TheTimeStampFollowsEachRequestAndTheRestIsShared)
{
    Harness h;
    ServerSnapshot snapshot = workspace();
    const std::vector<int> seconds = {9, 9, 10, 10, 9, 59};
    for (int second : seconds) {
        snapshot.generatedAt = at(second);
        h.ask(snapshot);
        h.encode();
    }
    EXPECT_EQ(h.cache.encodings(), 1u);
    ASSERT_EQ(h.answers.size(), seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        SCOPED_TRACE(seconds[i]);
        snapshot.generatedAt = at(seconds[i]);
        EXPECT_EQ(joined(h.answers[i]), fresh(snapshot));
        // One front for every answer: a second costs a tail, not a copy.
        EXPECT_EQ(h.answers[i].front.constData(), h.answers[0].front.constData());
        EXPECT_LT(h.answers[i].tail.size(), 32);
    }
}

TEST(SnapshotAnswerCache, RequestsDuringAnEncodingWaitForItAndGetWhatTheyAskedFor)
{
    Harness h;
    ServerSnapshot first = workspace();
    h.ask(first);
    first.generatedAt = at(10); // same content, a second later, while the encoding runs
    h.ask(first);
    ServerSnapshot second = first;
    second.repos[0].ahead = 4; // a change before the first encoding is done
    h.ask(second);
    EXPECT_TRUE(h.answers.empty());
    EXPECT_EQ(h.cache.encodings(), 2u);

    h.encode();
    ASSERT_EQ(h.answers.size(), 3u);
    ServerSnapshot firstAtNine = first;
    firstAtNine.generatedAt = at(9);
    EXPECT_EQ(joined(h.answers[0]), fresh(firstAtNine));
    EXPECT_EQ(joined(h.answers[1]), fresh(first));
    EXPECT_EQ(joined(h.answers[2]), fresh(second));
}

} // namespace
