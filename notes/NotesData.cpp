/*
 * Converts the notebook to and from an ordered JSON document. toJson builds every object with its
 * keys already in sorted order and its storage reserved. fromJson reads through small accessors
 * that give nothing for a missing or mistyped member. Each level returns nothing on the first
 * failure, so one bad note rejects its folder and then the whole document. The qHash overloads
 * cover the same members the defaulted == compares.
 */
#include "notes/NotesData.h"

#include "common/Identifier.h"
#include "common/IsoDate.h"

#include <QRegularExpression>

#include <cstdio>
#include <limits>

using json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// IsoDate::format's text, built without QDateTime::toString: a save writes two dates per
// note, and the formatter's generic pattern walk was a third of a save's time.
json dateJson(const QDateTime &date)
{
    // Converting first makes every written time UTC with a trailing Z; for example, 14:30:05 at
    // UTC+2 is written as 12:30:05Z. Sub-second parts are dropped.
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // Invalid dates and years that do not fit four digits take the slow path; %04d would print
    // 10000 as five digits, which dateMember's form rejects.
    if (!utc.isValid() || day.year() < 1 || day.year() > 9999)
        return utf8(IsoDate::format(date));
    // The text is 20 characters plus the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(), time.hour(),
                  time.minute(), time.second());
    return std::string(text);
}

const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    // A null pointer means absent, so callers can tell a missing member from one of the wrong
    // type.
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> stringMember(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> integerMember(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    // Signed integers are taken as they are. Unsigned ones are taken only up to qint64's maximum,
    // so 2^63 fails. Floating values such as 1.0 always fail.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned() && value->get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(value->get<quint64>());
    return std::nullopt;
}

// Only the form this program writes: a lenient reader would accept documents another reader
// of the same file rejects.
std::optional<QDateTime> dateMember(const json &object, const char *key)
{
    // Static, so the pattern is compiled once. The anchors demand the whole string: a value with
    // milliseconds or a numeric offset fails here even if IsoDate::parse could read it.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    const auto text = stringMember(object, key);
    if (!text || !form.match(*text).hasMatch())
        return std::nullopt;
    return IsoDate::parse(*text);
}

// Present and a string, or absent / null; anything else fails.
bool optionalStringMember(const json &object, const char *key, std::optional<QString> &out)
{
    const json *value = member(object, key);
    // A JSON null reads as no selection, the same as a missing key.
    if (!value || value->is_null()) {
        out.reset();
        return true;
    }
    if (!value->is_string())
        return false;
    out = QString::fromStdString(value->get<std::string>());
    return true;
}

std::optional<Note> noteFromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    auto id = stringMember(object, "id");
    auto title = stringMember(object, "title");
    auto content = stringMember(object, "content");
    auto created = dateMember(object, "created");
    auto modified = dateMember(object, "modified");
    // Any missing or mistyped member rejects the note; keys beyond these five are ignored.
    if (!id || !title || !content || !created || !modified)
        return std::nullopt;
    return Note{*id, *title, *content, *created, *modified};
}

std::optional<NoteFolder> folderFromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    auto id = stringMember(object, "id");
    auto name = stringMember(object, "name");
    auto order = integerMember(object, "order");
    const json *notes = member(object, "notes");
    const json *isGlobal = member(object, "isGlobal");
    // isGlobal must be a JSON boolean (0 and 1 fail), and notes must be an array, which may be
    // empty.
    if (!id || !name || !order || !notes || !notes->is_array() || !isGlobal || !isGlobal->is_boolean())
        return std::nullopt;
    NoteFolder folder{*id, *name, *order, {}, isGlobal->get<bool>()};
    for (const json &entry : *notes) {
        auto note = noteFromJson(entry);
        // One unreadable note rejects the folder; fromJson then rejects the document.
        if (!note)
            return std::nullopt;
        folder.notes.append(*note);
    }
    return folder;
}

} // namespace

size_t qHash(const Note &note, size_t seed) noexcept
{
    // Covers every member, so equal notes hash equally as the defaulted == requires.
    return qHashMulti(seed, note.id, note.title, note.content, note.created, note.modified);
}

size_t qHash(const NoteFolder &folder, size_t seed) noexcept
{
    // The notes are hashed as an ordered range, so the same notes in another order hash
    // differently, as == also tells them apart.
    return qHashMulti(seed, folder.id, folder.name, folder.order, qHashRange(folder.notes.begin(), folder.notes.end()),
                      folder.isGlobal);
}

NotesData NotesData::makeDefault()
{
    NotesData data;
    data.version = 1;
    NoteFolder global;
    // Each call makes a fresh id, so two defaults are never equal.
    global.id = Identifier::make();
    global.name = QStringLiteral("Globales");
    global.order = 0;
    global.isGlobal = true;
    data.folders.append(global);
    data.selectedFolderId = global.id;
    return data;
}

json NotesData::toJson() const
{
    // Keys go in in sorted order, the order the file has them in, so the document is written
    // as built (see NotesStore). Members are added in place: a braced list of pairs would copy
    // every value once more.
    json folderList = json::array();
    for (const NoteFolder &folder : folders) {
        json noteList = json::array();
        // Reserved so that appending the notes never reallocates and copies the entries built so
        // far.
        noteList.get_ref<json::array_t &>().reserve(size_t(folder.notes.size()));
        for (const Note &note : folder.notes) {
            json &entry = noteList.emplace_back(json::object());
            // Room for every member first: growing would copy each member made so far (its
            // key is const, so it cannot move), the note's whole text among them.
            entry.get_ref<json::object_t &>().reserve(5);
            // ordered_json keeps insertion order, so this order (content, created, id, modified,
            // title) is the order written.
            entry.emplace("content", utf8(note.content));
            entry.emplace("created", dateJson(note.created));
            entry.emplace("id", utf8(note.id));
            entry.emplace("modified", dateJson(note.modified));
            entry.emplace("title", utf8(note.title));
        }
        // The folder's keys also go in alphabetical order.
        json &entry = folderList.emplace_back(json::object());
        entry.get_ref<json::object_t &>().reserve(5);
        entry.emplace("id", utf8(folder.id));
        entry.emplace("isGlobal", folder.isGlobal);
        entry.emplace("name", utf8(folder.name));
        // Moved in, so the whole note list is not copied a second time.
        entry.emplace("notes", std::move(noteList));
        entry.emplace("order", folder.order);
    }
    json document = json::object();
    // Four at most: folders, the two optional selection ids and version.
    document.get_ref<json::object_t &>().reserve(4);
    document.emplace("folders", std::move(folderList));
    // A missing selection is left out, and fromJson reads a missing key back as no selection.
    if (selectedFolderId)
        document.emplace("selectedFolderId", utf8(*selectedFolderId));
    if (selectedNoteId)
        document.emplace("selectedNoteId", utf8(*selectedNoteId));
    document.emplace("version", version);
    return document;
}

std::optional<NotesData> NotesData::fromJson(const json &document)
{
    if (!document.is_object())
        return std::nullopt;
    NotesData data;
    const auto version = integerMember(document, "version");
    const json *folders = member(document, "folders");
    // The version only has to be an integer; its value is not checked.
    if (!version || !folders || !folders->is_array())
        return std::nullopt;
    data.version = *version;
    // An empty folder array is accepted here; NotesStore::load replaces such a document with the
    // default.
    for (const json &entry : *folders) {
        auto folder = folderFromJson(entry);
        if (!folder)
            return std::nullopt;
        data.folders.append(*folder);
    }
    // The ids are only type-checked; they need not name an existing folder or note.
    if (!optionalStringMember(document, "selectedFolderId", data.selectedFolderId)
        || !optionalStringMember(document, "selectedNoteId", data.selectedNoteId))
        return std::nullopt;
    return data;
}
