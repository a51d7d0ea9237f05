/*
 * Tests for turning notes JSON into NotesData and back. A valid document survives the round trip,
 * with unknown keys dropped on write. A missing or mistyped member rejects the whole document. A
 * missing or null selected note is left out when written. Timestamps are written as whole seconds
 * in UTC with a Z suffix. A default document holds a single global folder.
 */
#include "notes/NotesData.h"

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace {

// The document has an empty title and an unknown key, which test that empty values stay empty and
// that extra keys are dropped when written back.
json validDocument()
{
    return json::parse(R"({
      "folders": [{"id": "f1", "isGlobal": true, "name": "Globales", "order": 0, "notes": [
        {"content": "body", "created": "2024-03-05T12:00:00Z", "id": "n1",
         "modified": "2024-03-05T12:30:00Z", "title": ""}]}],
      "selectedFolderId": "f1", "selectedNoteId": "n1", "version": 3, "unknownKey": [1, 2]
    })");
}

} // namespace

TEST(NotesDataTest, DecodesAndWritesBackTheSameDocument)
{
    const auto data = NotesData::fromJson(validDocument());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->version, 3);
    ASSERT_EQ(data->folders.size(), 1);
    const Note &note = data->folders[0].notes[0];
    EXPECT_EQ(note.title, QString()); // an empty title stays empty
    EXPECT_EQ(note.created, QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC));

    // Only the unknown key is dropped, so every member that was read must be written back.
    json expected = validDocument();
    expected.erase("unknownKey");
    // Key order aside (the file's order is the document writer's business).
    EXPECT_EQ(nlohmann::json::parse(data->toJson().dump()), nlohmann::json::parse(expected.dump()));
}

TEST(NotesDataTest, AbsentOrNullSelectionIsLeftOutWhenWritten)
{
    // A missing key and an explicit null must read the same way: no note is selected.
    for (const bool asNull : {false, true}) {
        json document = validDocument();
        document.erase("selectedNoteId");
        if (asNull)
            document["selectedNoteId"] = nullptr;
        const auto data = NotesData::fromJson(document);
        ASSERT_TRUE(data) << asNull;
        EXPECT_FALSE(data->selectedNoteId);
        EXPECT_EQ(data->selectedFolderId, QStringLiteral("f1"));
        EXPECT_FALSE(data->toJson().contains("selectedNoteId")) << asNull;
    }
}

TEST(NotesDataTest, AnyMissingOrMistypedMemberFailsTheWholeDocument)
{
    // Each case changes one member of a fresh valid document, and any one of them must make the
    // whole decode fail.
    const std::vector<std::pair<const char *, std::function<void(json &)>>> cases{
        {"folder without isGlobal", [](json &d) { d["folders"][0].erase("isGlobal"); }},
        {"note without modified", [](json &d) { d["folders"][0]["notes"][0].erase("modified"); }},
        {"no version", [](json &d) { d.erase("version"); }},
        {"no folders", [](json &d) { d.erase("folders"); }},
        {"order as text", [](json &d) { d["folders"][0]["order"] = "0"; }},
        {"order with a fraction", [](json &d) { d["folders"][0]["order"] = 0.5; }},
        {"isGlobal as number", [](json &d) { d["folders"][0]["isGlobal"] = 1; }},
        {"title as null", [](json &d) { d["folders"][0]["notes"][0]["title"] = nullptr; }},
        {"selection as number", [](json &d) { d["selectedFolderId"] = 7; }},
        {"fractional seconds", [](json &d) { d["folders"][0]["notes"][0]["created"] = "2024-03-05T12:00:00.750Z"; }},
        {"offset instead of Z", [](json &d) { d["folders"][0]["notes"][0]["created"] = "2024-03-05T12:00:00+01:00"; }},
        {"date only", [](json &d) { d["folders"][0]["notes"][0]["created"] = "2024-03-05"; }},
        {"not an object", [](json &d) { d = json::array(); }},
    };
    for (const auto &[name, mutate] : cases) {
        json document = validDocument();
        mutate(document);
        EXPECT_FALSE(NotesData::fromJson(document)) << name;
    }
}

TEST(NotesDataTest, TimestampsAreWrittenInWholeUtcSeconds)
{
    NotesData data = NotesData::makeDefault();
    // The 750 ms part is dropped when written, and reading back gives the same time with zero
    // milliseconds.
    const QDateTime created(QDate(2024, 3, 5), QTime(12, 0, 0, 750), Qt::UTC);
    data.folders[0].notes.append(Note{"n", "t", "c", created, created});
    const json written = data.toJson();
    EXPECT_EQ(written["folders"][0]["notes"][0]["created"], "2024-03-05T12:00:00Z");
    const auto back = NotesData::fromJson(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folders[0].notes[0].created, QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC));
}

TEST(NotesDataTest, DefaultDocumentHasOneSelectedGlobalFolder)
{
    const NotesData data = NotesData::makeDefault();
    EXPECT_EQ(data.version, 1);
    ASSERT_EQ(data.folders.size(), 1);
    EXPECT_EQ(data.folders[0].name, "Globales");
    EXPECT_TRUE(data.folders[0].isGlobal);
    EXPECT_EQ(data.folders[0].order, 0);
    EXPECT_EQ(data.selectedFolderId, data.folders[0].id);
    EXPECT_FALSE(data.selectedNoteId);
    // Two default documents get different folder ids, so an id is made fresh on each call.
    EXPECT_NE(NotesData::makeDefault().folders[0].id, data.folders[0].id);
}
