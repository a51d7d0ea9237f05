/*
 * Pins the wire format of the companion's JSON types by comparing hand-built values with literal
 * JSON, so member order, date precision and escaping are checked byte for byte. ActionRequest
 * bodies are run through decode to see which request or which error text each yields, and how
 * deeply nested bodies are refused. Every request kind must round-trip through its raw name and
 * through encode then decode. ActionResponse must carry an error key only when given one, and
 * ServerSnapshot::encode must give exact compact output, including for text that is not valid
 * Unicode.
 */
#include "companion/ActionRequest.h"
#include "companion/ActionResponse.h"
#include "companion/ServerSnapshot.h"
#include "common/JsonNesting.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Builds a UTC instant; the optional milliseconds let tests show that encoded dates drop the
// fraction, so 14:07:09.870 and 14:07:09.999 both print as 14:07:09Z.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// The only two descriptions a failed decode carries in these tests: kMissing when kind is absent
// or null, kFormat for every other failure.
const QString kMissing = QStringLiteral("The data couldn\u2019t be read because it is missing.");
const QString kFormat = QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");

} // namespace

TEST(ActionRequestDecode, Table)
{
    using Kind = ActionRequest::Kind;
    // One row of the table: the raw body, and either the request it must decode to or, when
    // expected is empty, the description its DecodeError must carry.
    struct Case {
        const char *body;
        std::optional<ActionRequest> expected; // nullopt: the decode fails
        // Read only for failing rows; left empty for the others.
        QString error = {};
    };
    // Builds an expected request whose optional fields stay unset unless given, so a row names
    // only what its body supplies.
    auto request = [](Kind kind, std::optional<QString> repo = {}, std::optional<QString> station = {},
                      std::optional<QString> message = {}) {
        return ActionRequest{kind, std::move(repo), std::move(station), std::move(message)};
    };
    // An empty repoPath decodes to an empty string while null decodes to unset, so the two stay
    // apart; a whitespace message is kept as is; unknown members are ignored and repoPath is kept
    // even for switchStation. In the failing rows a null kind beside a wrongly typed repoPath
    // still gives kMissing, so the kind is judged first; case matters in kind names, and wrong
    // types, non-object tops, empty or truncated bodies and an invalid UTF-8 byte all give
    // kFormat.
    const Case cases[] = {
        {R"({"kind":"refresh"})", request(Kind::refresh)},
        {R"({"kind":"fetchAll"})", request(Kind::fetchAll)},
        {R"({"kind":"pullAll"})", request(Kind::pullAll)},
        {R"({"kind":"pushAll"})", request(Kind::pushAll)},
        {R"({"kind":"fetchRepo","repoPath":"/r"})", request(Kind::fetchRepo, QStringLiteral("/r"))},
        {R"({"kind":"pullRepo","repoPath":""})", request(Kind::pullRepo, QString())},
        {R"({"kind":"pushRepo","repoPath":null})", request(Kind::pushRepo)},
        {R"({"kind":"undoCommit"})", request(Kind::undoCommit)},
        {R"({"kind":"commitRepo","repoPath":"/r","message":"   "})",
         request(Kind::commitRepo, QStringLiteral("/r"), {}, QStringLiteral("   "))},
        {R"({"kind":"switchStation","stationId":"abc","extra":[1,2],"repoPath":"/x"})",
         request(Kind::switchStation, QStringLiteral("/x"), QStringLiteral("abc"))},
        {"{\"kind\":\"commitRepo\",\"message\":\"caf\xc3\xa9\"}", request(Kind::commitRepo, {}, {}, QStringLiteral("café"))},
        // Failures: missing or null kind is "missing", everything else "not in the correct format".
        {R"({})", std::nullopt, kMissing},
        {R"({"kind":null,"repoPath":5})", std::nullopt, kMissing},
        {R"({"kind":"Refresh"})", std::nullopt, kFormat},
        {R"({"kind":""})", std::nullopt, kFormat},
        {R"({"kind":5})", std::nullopt, kFormat},
        {R"({"kind":"fetchRepo","repoPath":5})", std::nullopt, kFormat},
        {R"({"kind":"commitRepo","message":{}})", std::nullopt, kFormat},
        {R"({"kind":"switchStation","stationId":true})", std::nullopt, kFormat},
        {R"([{"kind":"refresh"}])", std::nullopt, kFormat},
        {R"("refresh")", std::nullopt, kFormat},
        {"", std::nullopt, kFormat},
        {"{\"kind\":\"refresh\"", std::nullopt, kFormat},
        {"{\"kind\":\"refresh\",\"message\":\"\xff\"}", std::nullopt, kFormat},
    };
    // The ASSERTs end the test at the first body whose decode lands in the wrong alternative,
    // before std::get could throw on it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const auto decoded = ActionRequest::decode(QByteArray(c.body));
        if (c.expected) {
            ASSERT_TRUE(std::holds_alternative<ActionRequest>(decoded));
            EXPECT_EQ(std::get<ActionRequest>(decoded), *c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<ActionRequest::DecodeError>(decoded));
            EXPECT_EQ(std::get<ActionRequest::DecodeError>(decoded).description, c.error);
        }
    }
}

// A body is up to 1 MiB: nested deep enough, its tree would cost far more than the request
// and take the stack of whatever recurses through it. It is refused from its bytes, before
// any tree is built; a body at the bound still decodes.
TEST(ActionRequestDecode, BodiesNestedPastTheBoundAreRefusedUnparsed)
{
    // Taken from the shared nesting limit, so these cases follow it if it changes.
    const int bound = JsonNesting::maxDepth;
    // withMember(d) nests an array d-1 deep inside the object, d levels in all; withMember(3)
    // gives {"kind":"refresh","x":[[]]}.
    auto withMember = [](int depth) {
        // The object itself is the first level.
        return "{\"kind\":\"refresh\",\"x\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    // Both sides of the bound, plus two huge bodies: one only open brackets and never well-formed,
    // the other a complete request, so the refusal cannot hinge on the body being malformed.
    const struct {
        const char *name;
        QByteArray body;
        bool decodes;
    } cases[] = {
        {"a member nested to the bound", withMember(bound), true},
        {"a member nested one level past it", withMember(bound + 1), false},
        {"300,000 open brackets", QByteArray(300000, '['), false},
        {"a well-formed request nested 300,000 deep", withMember(300000), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = ActionRequest::decode(c.body);
        if (c.decodes) {
            ASSERT_TRUE(std::holds_alternative<ActionRequest>(decoded));
            EXPECT_EQ(std::get<ActionRequest>(decoded).kind, ActionRequest::Kind::refresh);
        } else {
            ASSERT_TRUE(std::holds_alternative<ActionRequest::DecodeError>(decoded));
            // A refused nesting carries the same kFormat text as any malformed body, so callers
            // cannot tell the two apart.
            EXPECT_EQ(std::get<ActionRequest::DecodeError>(decoded).description, kFormat);
        }
    }
}

// Each raw name must map to a kind and back to the same name, and a request of that kind with
// repoPath and message set must come back equal from encode then decode, whatever the kind uses.
TEST(ActionRequestDecode, EveryKindRoundTripsThroughItsRawValue)
{
    const QStringList raw = {"fetchAll", "pullAll", "pushAll", "fetchRepo", "pullRepo",
                             "pushRepo", "undoCommit", "commitRepo", "switchStation", "refresh"};
    for (const QString &name : raw) {
        const auto kind = ActionRequest::kindFromRaw(name);
        ASSERT_TRUE(kind) << name.toStdString();
        EXPECT_EQ(ActionRequest::rawValue(*kind), name);
        const ActionRequest request{*kind, QStringLiteral("/p"), std::nullopt, QStringLiteral("m")};
        const auto decoded = ActionRequest::decode(request.encode());
        ASSERT_TRUE(std::holds_alternative<ActionRequest>(decoded));
        EXPECT_EQ(std::get<ActionRequest>(decoded), request);
    }
    // Unset optionals are left out of the encoding rather than written as null, and kind comes
    // first.
    EXPECT_EQ((ActionRequest{ActionRequest::Kind::fetchRepo, QStringLiteral("/p"), std::nullopt, std::nullopt}.encode()),
              QByteArray(R"({"kind":"fetchRepo","repoPath":"/p"})"));
}

TEST(ActionResponseEncode, ErrorKeyOnlyWhenThereIsAnError)
{
    EXPECT_EQ((ActionResponse{true, std::nullopt}.encode()), QByteArray(R"({"ok":true})"));
    EXPECT_EQ((ActionResponse{false, QStringLiteral("missing repoPath")}.encode()),
              QByteArray(R"({"ok":false,"error":"missing repoPath"})"));
    // The error text is escaped as JSON, so its quote and newline appear escaped in the output.
    EXPECT_EQ((ActionResponse{false, QStringLiteral("fatal: \"x\"\n")}.encode()),
              QByteArray(R"({"ok":false,"error":"fatal: \"x\"\n"})"));
}

// Pins the whole output: no whitespace, members in a fixed order, an empty conflicts list still
// written as [], counts as bare integers, and both dates cut to whole seconds rather than rounded
// up.
TEST(ServerSnapshotEncode, CompactMemberOrderWholeSecondDatesAndIntegers)
{
    ServerSnapshot snapshot;
    Station station(QStringLiteral("s1"), QStringLiteral("Trabajo"), 0,
                    {WatchedFolder{QStringLiteral("/home/u/src"), utc(2024, 3, 5, 14, 7, 9, 870)}}, {}, 5);
    Station other(QStringLiteral("s2"), QStringLiteral("Casa"), 3, {}, {QStringLiteral("/home/u/src/old")}, 10);
    snapshot.stations = {station, other};
    snapshot.activeStationId = QStringLiteral("s1");
    RepoInfo repo;
    repo.path = QStringLiteral("/home/u/src/app");
    repo.name = QStringLiteral("app");
    repo.watchedFolder = QStringLiteral("/home/u/src");
    repo.branch = QStringLiteral("main");
    repo.ahead = 0;
    repo.behind = 2;
    repo.modified = {FileChange{QStringLiteral("a.c"), QStringLiteral("M")}};
    repo.staged = {FileChange{QStringLiteral("b.c"), QStringLiteral("A")}};
    repo.untracked = {QStringLiteral("n.txt")};
    repo.conflicts = {};
    snapshot.repos = {repo};
    snapshot.loading = false;
    snapshot.hostname = QStringLiteral("box");
    snapshot.version = QStringLiteral("1.0.0");
    snapshot.generatedAt = utc(2024, 3, 5, 14, 7, 9, 999);

    EXPECT_EQ(snapshot.encode().toStdString(),
              R"({"stations":[{"id":"s1","name":"Trabajo","order":0,"watchedFolders":[{"path":"/home/u/src","addedAt":"2024-03-05T14:07:09Z"}],"excludedRepos":[],"concurrency":5},)"
              R"({"id":"s2","name":"Casa","order":3,"watchedFolders":[],"excludedRepos":["/home/u/src/old"],"concurrency":10}],)"
              R"("activeStationId":"s1",)"
              R"("repos":[{"path":"/home/u/src/app","name":"app","watchedFolder":"/home/u/src","branch":"main","ahead":0,"behind":2,)"
              R"("modified":[{"file":"a.c","status":"M"}],"staged":[{"file":"b.c","status":"A"}],"untracked":["n.txt"],"conflicts":[]}],)"
              R"("loading":false,"hostname":"box","version":"1.0.0","generatedAt":"2024-03-05T14:07:09Z"})");
}

// An empty repos list is still written as [], and loading and activeStationId appear as set.
TEST(ServerSnapshotEncode, EmptyWorkspaceStillListsStationsAndLocalTimesBecomeUtc)
{
    ServerSnapshot snapshot;
    snapshot.stations = {Station(QStringLiteral("only"), QStringLiteral("General"), 0)};
    snapshot.activeStationId = QStringLiteral("only");
    snapshot.loading = true;
    snapshot.hostname = QStringLiteral("Mac");
    snapshot.version = QStringLiteral("1.0.0");
    // A time at UTC+2 is converted on encoding: 16:07:09.500 there becomes 14:07:09Z, the half
    // second dropped.
    snapshot.generatedAt = QDateTime(QDate(2024, 3, 5), QTime(16, 7, 9, 500), QTimeZone(2 * 3600));
    const QByteArray json = snapshot.encode();
    EXPECT_TRUE(json.contains(R"("repos":[])"));
    EXPECT_TRUE(json.contains(R"("activeStationId":"only")"));
    EXPECT_TRUE(json.contains(R"("loading":true)"));
    EXPECT_TRUE(json.endsWith(R"("generatedAt":"2024-03-05T14:07:09Z"})")) << json.toStdString();
}

// Text that cannot be encoded as UTF-8 must still leave every other member in place; the first
// assertion checks the result is not an empty object.
TEST(ServerSnapshotEncode, TextThatIsNotUnicodeNeverEmptiesTheSnapshot)
{
    ServerSnapshot snapshot;
    RepoInfo repo;
    // A Linux path may hold any byte; decoded leniently it carries U+FFFD.
    repo.path = QString::fromUtf8("/srv/caf\xe9" "/x");
    // A lone surrogate is not encodable as UTF-8 either.
    repo.name = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    repo.branch = QString::fromUtf8("ma\xc3\xb1" "ana");
    snapshot.repos = {repo};
    snapshot.generatedAt = utc(2024, 1, 1, 0, 0, 0);
    const QByteArray json = snapshot.encode();
    ASSERT_NE(json, QByteArray("{}"));
    // The lenient decoding above has already put U+FFFD in place of the stray byte, and its UTF-8
    // bytes must pass through unchanged.
    EXPECT_TRUE(json.contains("\"path\":\"/srv/caf\xef\xbf\xbd" "/x\"")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"branch\":\"ma\xc3\xb1" "ana\""));
    // Checks only that the name is written and starts with a, leaving open how the lone surrogate
    // comes out.
    EXPECT_TRUE(QString::fromUtf8(json).contains(QStringLiteral("\"name\":\"a")));
    EXPECT_TRUE(json.contains("\"generatedAt\":\"2024-01-01T00:00:00Z\""));
}
