/*
 * Tests for StationsData, the JSON document of stations, and StationStore, which loads
 * stations.json from TempHome's data folder, applies edits and writes the file back. Reading is
 * split into two kinds of member. Top-level keys and each station's id, name and order are strict:
 * one bad value makes the whole document unreadable. Watched folders, exclusions and concurrency
 * fall back to defaults, and entries that cannot be read are skipped with the result marked lossy.
 * The store writes sorted, indented JSON with whole-second UTC times, writes a default station
 * when there is none, and sets an unreadable or lossy file aside on its first save instead of
 * overwriting it. Edits that change nothing neither save nor emit changed.
 */
#include "git/StationStore.h"

#include "common/IsoDate.h"
#include "BlockedFolder.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace {

// The file StationStore reads and writes.
QString stationsPath(const TempHome &home)
{
    return home.dataFolder() + QStringLiteral("/stations.json");
}

QStringList setAsideFiles(const TempHome &home)
{
    // A set-aside file keeps the name stations.json plus an ".unreadable-" suffix; counting these
    // shows whether a save moved the original away.
    return QDir(home.dataFolder()).entryList({QStringLiteral("stations.json.unreadable-*")}, QDir::Files);
}

json documentWith(json station)
{
    // A minimal readable document with one station, marked active by its id s1.
    return json{{"version", 1}, {"activeStationId", "s1"}, {"stations", json::array({std::move(station)})}};
}

json stationWith(std::initializer_list<std::pair<const char *, json>> extra)
{
    // Starts from the three strict station members; each extra pair adds a member or overwrites
    // one.
    json station{{"id", "s1"}, {"name", "One"}, {"order", 0}};
    for (const auto &[key, value] : extra)
        station[key] = value;
    return station;
}

// Three stations ordered a, b, c with b active; a starts with three exclusions, two of whose texts
// begin with "/work".
QByteArray threeStations()
{
    return R"({"version":1,"activeStationId":"b","stations":[
        {"id":"a","name":"A","order":0,"excludedRepos":["/work/app","/workshop/x","/other"]},
        {"id":"b","name":"B","order":1},
        {"id":"c","name":"C","order":2}]})";
}

} // namespace

TEST(StationsDocument, ReadsLenientMembersWithDefaults)
{
    // Each case holds the concurrency, folder count and exclusion count that reading is expected
    // to produce.
    struct Case {
        const char *what;
        json station;
        qint64 concurrency;
        int folders;
        int excluded;
    };
    const json folder{{"path", "/src"}, {"addedAt", "2026-03-01T09:30:00Z"}};
    // 2, 5 and 10 are kept; 3, 0, -2, 20, a text and the float 10.0 all read as the default 5, and
    // a null reads like a missing member. None of these marks the document lossy.
    const std::vector<Case> cases = {
        {"all missing", stationWith({}), 5, 0, 0},
        {"nulls", stationWith({{"watchedFolders", nullptr}, {"excludedRepos", nullptr}, {"concurrency", nullptr}}), 5, 0, 0},
        {"present", stationWith({{"watchedFolders", json::array({folder})}, {"excludedRepos", {"/a"}}, {"concurrency", 2}}), 2, 1, 1},
        {"ten", stationWith({{"concurrency", 10}}), 10, 0, 0},
        {"five", stationWith({{"concurrency", 5}}), 5, 0, 0},
        {"three", stationWith({{"concurrency", 3}}), 5, 0, 0},
        {"zero", stationWith({{"concurrency", 0}}), 5, 0, 0},
        {"negative", stationWith({{"concurrency", -2}}), 5, 0, 0},
        {"twenty", stationWith({{"concurrency", 20}}), 5, 0, 0},
        {"string", stationWith({{"concurrency", "10"}}), 5, 0, 0},
        {"float", stationWith({{"concurrency", 10.0}}), 5, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // fromJson yields an optional holding the data together with the lossy flag.
        const auto decoded = StationsData::fromJson(documentWith(c.station));
        ASSERT_TRUE(decoded);
        EXPECT_FALSE(decoded->lossy);
        const Station &s = decoded->data.stations.at(0);
        EXPECT_EQ(s.concurrency, c.concurrency);
        EXPECT_EQ(s.watchedFolders.size(), c.folders);
        EXPECT_EQ(s.excludedRepos.size(), c.excluded);
    }
}

TEST(StationsDocument, StrictMembersMakeTheWholeDocumentUnreadable)
{
    const json good = documentWith(stationWith({}));
    std::vector<std::pair<const char *, json>> cases;
    // Each case is a copy of the good document with one change applied.
    auto without = [&](const char *what, auto change) {
        json doc = good;
        change(doc);
        cases.emplace_back(what, doc);
    };
    without("no activeStationId", [](json &d) { d.erase("activeStationId"); });
    without("null activeStationId", [](json &d) { d["activeStationId"] = nullptr; });
    without("no version", [](json &d) { d.erase("version"); });
    // version must be a whole number; 1.5 is refused.
    without("float version", [](json &d) { d["version"] = 1.5; });
    without("stations not an array", [](json &d) { d["stations"] = json::object(); });
    without("station without order", [](json &d) { d["stations"][0].erase("order"); });
    without("station with text order", [](json &d) { d["stations"][0]["order"] = "0"; });
    without("station without id", [](json &d) { d["stations"][0].erase("id"); });
    without("station with numeric name", [](json &d) { d["stations"][0]["name"] = 3; });
    without("not an object", [](json &d) { d = json::array(); });
    // Each of these defects makes fromJson return nothing at all, not a partial document.
    for (const auto &[what, doc] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(StationsData::fromJson(doc));
    }
}

TEST(StationsDocument, UnreadableEntriesAreSkippedButMarkTheDocumentLossy)
{
    const json goodFolder{{"path", "/src"}, {"addedAt", "2026-03-01T09:30:00Z"}};
    // Each case keeps one readable folder beside a broken entry; the broken part is dropped, the
    // good folder stays, and lossy is set. An addedAt must carry a time, so a date alone is
    // refused.
    const std::vector<std::pair<const char *, json>> cases = {
        {"folder without addedAt", stationWith({{"watchedFolders", json::array({goodFolder, {{"path", "/x"}}})}})},
        {"folder with a bare date", stationWith({{"watchedFolders", json::array({goodFolder, {{"path", "/x"}, {"addedAt", "2026-03-01"}}})}})},
        {"folder that is a string", stationWith({{"watchedFolders", json::array({goodFolder, "/x"})}})},
        {"excluded entry not a string", stationWith({{"watchedFolders", json::array({goodFolder})}, {"excludedRepos", json::array({"/a", 3})}})},
        {"excluded not an array", stationWith({{"watchedFolders", json::array({goodFolder})}, {"excludedRepos", "/a"}})},
    };
    for (const auto &[what, station] : cases) {
        SCOPED_TRACE(what);
        const auto decoded = StationsData::fromJson(documentWith(station));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->lossy);
        ASSERT_EQ(decoded->data.stations.at(0).watchedFolders.size(), 1);
        EXPECT_EQ(decoded->data.stations.at(0).watchedFolders.at(0).path, QStringLiteral("/src"));
    }
}

TEST(StationsDocument, ConstructionKeepsOnlyAllowedConcurrency)
{
    // The constructor applies the same allowed-values rule as reading: 3 and -1 both become 5.
    for (const auto &[given, kept] : std::vector<std::pair<qint64, qint64>>{{2, 2}, {5, 5}, {10, 10}, {3, 5}, {-1, 5}})
        EXPECT_EQ(Station(QStringLiteral("i"), QStringLiteral("n"), 0, {}, {}, given).concurrency, kept);
}

TEST(StationStore, WritesSortedPrettyDocumentWithWholeSecondDates)
{
    TempHome home;
    // The input carries version 7, an unknown top-level key and an unknown station key; the
    // version is kept, and the expected output below has neither unknown key.
    EXPECT_TRUE(writeFileBytes(stationsPath(home), R"({"version":7,"activeStationId":"s1","extra":true,"stations":[
        {"watchedFolders":[],"name":"Home","id":"s1","order":0,"concurrency":10,"colour":"red"}]})"));
    StationStore store;
    EXPECT_EQ(store.data().version, 7);

    // A folder added at a moment with milliseconds is written at the whole second below it.
    store.addWatchedFolder(QStringLiteral("/src"));
    // The stored time may carry milliseconds; the expected bytes pass it through a seconds-only
    // UTC format, so they match only if the writer truncates the same way.
    const QDateTime added = store.data().stations.at(0).watchedFolders.at(0).addedAt;
    // Keys are sorted at every level with a two-space indent and a trailing newline, and
    // excludedRepos is written as an empty array although the input had none.
    const QByteArray expected = QByteArrayLiteral("{\n"
                                                  "  \"activeStationId\": \"s1\",\n"
                                                  "  \"stations\": [\n"
                                                  "    {\n"
                                                  "      \"concurrency\": 10,\n"
                                                  "      \"excludedRepos\": [],\n"
                                                  "      \"id\": \"s1\",\n"
                                                  "      \"name\": \"Home\",\n"
                                                  "      \"order\": 0,\n"
                                                  "      \"watchedFolders\": [\n"
                                                  "        {\n"
                                                  "          \"addedAt\": \"")
        + added.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toUtf8()
        + QByteArrayLiteral("\",\n"
                            "          \"path\": \"/src\"\n"
                            "        }\n"
                            "      ]\n"
                            "    }\n"
                            "  ],\n"
                            "  \"version\": 7\n"
                            "}\n");
    EXPECT_EQ(readFileBytes(stationsPath(home)), expected);

    StationsData fractional;
    fractional.stations.append(Station(QStringLiteral("x"), QStringLiteral("X"), 0,
                                       {WatchedFolder{QStringLiteral("/a"),
                                                      QDateTime::fromMSecsSinceEpoch(1767225600999, Qt::UTC)}}));
    // The 999 milliseconds past the second are dropped rather than rounded up.
    EXPECT_EQ(fractional.toJson()["stations"][0]["watchedFolders"][0]["addedAt"], "2026-01-01T00:00:00Z");
}

TEST(StationStore, FirstStartAndEmptyDocumentWriteTheDefault)
{
    // A missing file and a readable document with no stations must both end with one default
    // station, saved during construction.
    for (const QByteArray &initial : {QByteArray(), QByteArray(R"({"version":1,"activeStationId":"x","stations":[]})")}) {
        TempHome home;
        if (!initial.isEmpty()) {
            EXPECT_TRUE(writeFileBytes(stationsPath(home), initial));
        }
        StationStore store;
        // Reading the file back must give exactly the store's data, which shows that construction
        // saved it.
        const auto onDisk = StationsData::fromJson(json::parse(readFileBytes(stationsPath(home)).toStdString()));
        ASSERT_TRUE(onDisk);
        EXPECT_EQ(onDisk->data, store.data());
        ASSERT_EQ(store.data().stations.size(), 1);
        const Station &s = store.data().stations.at(0);
        EXPECT_EQ(s.name, QStringLiteral("Station #1"));
        EXPECT_EQ(s.concurrency, 5);
        EXPECT_EQ(s.order, 0);
        // Only the id's length of 16 characters is checked, not its contents.
        EXPECT_EQ(s.id.size(), 16);
        EXPECT_EQ(store.data().activeStationId, s.id);
        EXPECT_EQ(store.data().version, 1);
        // Writing the default replaces nothing unreadable, so no file is set aside.
        EXPECT_TRUE(setAsideFiles(home).isEmpty());
    }
}

TEST(StationStore, UnreadableOrLossyFileIsKeptAsideAndNeverOverwritten)
{
    const QByteArray lossy = R"({"version":1,"activeStationId":"a","stations":[
        {"id":"a","name":"A","order":0,"watchedFolders":[{"path":"/kept","addedAt":"2026-03-01T09:30:00Z"},{"path":"/lost"}]}]})";
    // The originals are text that is not JSON, a document without activeStationId, and the lossy
    // one.
    for (const QByteArray &original : {QByteArray("{not json"), QByteArray(R"({"version":1,"stations":[]})"), lossy}) {
        SCOPED_TRACE(original.toStdString());
        TempHome home;
        EXPECT_TRUE(writeFileBytes(stationsPath(home), original));
        StationStore store;
        EXPECT_EQ(readFileBytes(stationsPath(home)), original) << "loading must not write";
        // Even from an unreadable file, the store holds at least one station in memory.
        ASSERT_FALSE(store.data().stations.isEmpty());

        // The first save moves the original aside byte for byte and writes a readable file in its
        // place.
        store.createStation();
        const QStringList aside = setAsideFiles(home);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFileBytes(home.dataFolder() + QLatin1Char('/') + aside.first()), original);
        EXPECT_TRUE(StationsData::fromJson(json::parse(readFileBytes(stationsPath(home)).toStdString())));

        // Later saves replace only the new file.
        store.createStation();
        EXPECT_EQ(setAsideFiles(home).size(), 1);
    }
}

TEST(StationStore, DanglingActiveIdActsOnTheFirstStation)
{
    TempHome home;
    EXPECT_TRUE(writeFileBytes(stationsPath(home), R"({"version":1,"activeStationId":"gone","stations":[
        {"id":"a","name":"A","order":0},{"id":"b","name":"B","order":1}]})"));
    StationStore store;
    // activeStationId names no station, so activeStation() and the edits below act on the first
    // station in the list.
    EXPECT_EQ(store.activeStation().id, QStringLiteral("a"));

    store.addWatchedFolder(QStringLiteral("/src"));
    EXPECT_EQ(store.data().stations.at(0).watchedFolders.size(), 1);
    store.excludeRepo(QStringLiteral("/src/app"));
    EXPECT_EQ(store.data().stations.at(0).excludedRepos, QStringList{QStringLiteral("/src/app")});
    // The save also writes a's id as the active one on disk.
    EXPECT_EQ(StationsData::fromJson(json::parse(readFileBytes(stationsPath(home)).toStdString()))->data.activeStationId,
              QStringLiteral("a"));
}

TEST(StationStore, AddWatchedFolderUsesAPlainPrefixAndNeverDuplicates)
{
    TempHome home;
    EXPECT_TRUE(writeFileBytes(stationsPath(home), threeStations()));
    StationStore store;
    // Makes a active, so the folder is added to the station that holds the exclusions.
    store.switchStation(QStringLiteral("a"));
    // The spy is created after loading and switching, so it counts only the two adds.
    QSignalSpy spy(&store, &StationStore::changed);

    // Adding /work drops every exclusion whose text starts with "/work", including /workshop/x,
    // which is not inside /work; only /other stays.
    store.addWatchedFolder(QStringLiteral("/work"));
    EXPECT_EQ(store.activeStation().excludedRepos, QStringList{QStringLiteral("/other")});
    const QByteArray afterFirst = readFileBytes(stationsPath(home));
    // Removing the file shows whether the repeated add writes it again.
    QFile::remove(stationsPath(home));

    store.addWatchedFolder(QStringLiteral("/work"));
    EXPECT_EQ(store.activeStation().watchedFolders.size(), 1);
    EXPECT_EQ(readFileBytes(stationsPath(home)), afterFirst) << "a repeated add still saves";
    // Both adds emit changed, although the second leaves the data as it was.
    EXPECT_EQ(spy.count(), 2);
}

TEST(StationStore, OperationsThatChangeNothingNeitherSaveNorNotify)
{
    TempHome home;
    EXPECT_TRUE(writeFileBytes(stationsPath(home), threeStations()));
    StationStore store;
    // Excludes /x once, so the same call below is a duplicate.
    store.excludeRepo(QStringLiteral("/x"));
    QFile::remove(stationsPath(home));
    QSignalSpy spy(&store, &StationStore::changed);

    // Each call here is a no-op: a duplicate exclusion, unknown ids, a name of spaces only, and
    // concurrency 3, which is not an allowed value.
    store.excludeRepo(QStringLiteral("/x"));
    store.switchStation(QStringLiteral("nope"));
    store.renameStation(QStringLiteral("a"), QStringLiteral("   "));
    store.renameStation(QStringLiteral("nope"), QStringLiteral("Name"));
    store.setStationConcurrency(QStringLiteral("a"), 3);
    store.setStationConcurrency(QStringLiteral("nope"), 10);

    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(stationsPath(home)));
    // The active station is still b, as loaded.
    EXPECT_EQ(store.activeStation().id, QStringLiteral("b"));
}

TEST(StationStore, StationEdits)
{
    TempHome home;
    EXPECT_TRUE(writeFileBytes(stationsPath(home), threeStations()));
    StationStore store;

    // Renaming trims surrounding whitespace, the newline included.
    store.renameStation(QStringLiteral("a"), QStringLiteral(" Casa\n"));
    EXPECT_EQ(store.data().stations.at(0).name, QStringLiteral("Casa"));
    store.setStationConcurrency(QStringLiteral("a"), 10);
    EXPECT_EQ(store.data().stations.at(0).concurrency, 10);

    // Deleting the active middle station renumbers and falls back to the first.
    store.deleteStation(QStringLiteral("b"));
    ASSERT_EQ(store.data().stations.size(), 2);
    EXPECT_EQ(store.data().stations.at(1).id, QStringLiteral("c"));
    // c's order goes from 2 to 1, closing the gap left by b.
    EXPECT_EQ(store.data().stations.at(1).order, 1);
    EXPECT_EQ(store.activeStation().id, QStringLiteral("a"));

    const Station second = store.createStation();
    const Station third = store.createStation();
    // Two stations remain, so unnamed new ones are numbered from the count plus one, giving
    // Station #3 and then #4, with orders continuing at 2 and 3.
    EXPECT_EQ(second.name, QStringLiteral("Station #3"));
    EXPECT_EQ(third.name, QStringLiteral("Station #4"));
    EXPECT_EQ(third.order, 3);
    // Each new station becomes the active one.
    EXPECT_EQ(store.activeStation(), third);
    // A name given at creation is kept exactly, without the trimming renameStation applies.
    EXPECT_EQ(store.createStation(QStringLiteral(" padded ")).name, QStringLiteral(" padded "));

    store.addWatchedFolder(QStringLiteral("/src"));
    store.addWatchedFolder(QStringLiteral("/gone"));
    store.excludeRepo(QStringLiteral("/gone/app"));
    store.removeWatchedFolder(QStringLiteral("/gone"));
    EXPECT_EQ(store.activeStation().watchedFolders.size(), 1);
    EXPECT_EQ(store.activeStation().excludedRepos, QStringList{"/gone/app"}) << "exclusions stay";
    QFile::remove(stationsPath(home));
    store.removeWatchedFolder(QStringLiteral("/never"));
    EXPECT_TRUE(QFileInfo::exists(stationsPath(home))) << "saved even when nothing matched";
    const auto onDisk = StationsData::fromJson(json::parse(readFileBytes(stationsPath(home)).toStdString()));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->data, store.data()) << "what is read back equals what was saved";
}

TEST(StationStore, UnnamedStationsCountFromTheCurrentNumberAndTheLastStationStays)
{
    TempHome home;
    StationStore store;
    // The default station is Station #1, so the first unnamed new one is #2.
    EXPECT_EQ(store.createStation().name, QStringLiteral("Station #2"));
    const Station third = store.createStation();
    EXPECT_EQ(third.name, QStringLiteral("Station #3"));
    EXPECT_EQ(store.activeStation().id, third.id);

    // Two deletes leave only the newest station; deleting that last one leaves the data unchanged
    // and emits nothing.
    store.deleteStation(store.data().stations.at(0).id);
    store.deleteStation(store.data().stations.at(0).id);
    const StationsData before = store.data();
    QSignalSpy spy(&store, &StationStore::changed);
    store.deleteStation(before.stations.at(0).id);
    EXPECT_EQ(store.data(), before);
    EXPECT_EQ(spy.count(), 0);
}

TEST(StationStore, SortedStationsIsStableByOrder)
{
    TempHome home;
    EXPECT_TRUE(writeFileBytes(stationsPath(home), R"({"version":1,"activeStationId":"a","stations":[
        {"id":"a","name":"A","order":2},{"id":"b","name":"B","order":0},{"id":"c","name":"C","order":2},{"id":"d","name":"D","order":1}]})"));
    StationStore store;
    QStringList ids;
    for (const Station &s : store.sortedStations())
        ids << s.id;
    // Sorting follows order and keeps the file order for ties, so a stays ahead of c, both at 2.
    EXPECT_EQ(ids, (QStringList{"b", "d", "a", "c"}));
}

// A station renamed while the data folder cannot be written keeps its name in memory and says
// why it was not saved; the next change writes both.
TEST(StationStore, AFailedSaveIsPublishedAndTheNextChangeWritesEverything)
{
    TempHome home;
    StationStore store;
    // Counts each publication of a save failure.
    QSignalSpy failures(&store, &StationStore::saveFailureChanged);
    const QString id = store.activeStation().id;
    {
        // While blocked exists, the data folder cannot be written; leaving this scope lets saves
        // succeed again.
        BlockedFolder blocked(home.dataFolder());
        store.renameStation(id, QStringLiteral("Trabajo"));
        // The published text names the file and carries the system's reason.
        EXPECT_EQ(store.saveFailure(), QStringLiteral("No se pudo guardar stations.json: Not a directory"));
        EXPECT_EQ(failures.count(), 1);
        EXPECT_EQ(store.activeStation().name, QStringLiteral("Trabajo"));
    }
    // This successful save clears the failure and writes the earlier rename along with the new
    // station.
    store.createStation(QStringLiteral("Casa"));
    EXPECT_TRUE(store.saveFailure().isEmpty());
    // A second store reads what is now on disk.
    StationStore reopened;
    ASSERT_EQ(reopened.data().stations.size(), 2);
    EXPECT_EQ(reopened.data().stations[0].name, QStringLiteral("Trabajo"));
}
