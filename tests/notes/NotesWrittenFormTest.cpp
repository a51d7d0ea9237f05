/*
 * Pins the bytes the store writes: they must equal the general serializer's output (sorted keys,
 * pretty, slashes escaped) plus a trailing newline. Every date must come out as IsoDate::format
 * gives it.
 */
#include "common/IsoDate.h"
#include "common/JsonDocumentFile.h"
#include "notes/NotesStore.h"

#include "TempHome.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The store writes the notebook as built; these pin that down to the bytes the general
// path (every object's keys sorted, dates by IsoDate) gives for the same notebook.

TEST(NotesWrittenForm, TheFileHoldsTheSortedDocumentByteForByte)
{
    TempHome home;
    NotesStore store;
    const NoteFolder folder = store.createFolder(QStringLiteral("Ñandú / \"citas\""));
    // The texts cover escapes, a control character, non-ASCII letters, an empty string and a slash
    // inside "</script>".
    for (const QString &text : {QStringLiteral("a/b \\ \"c\"\n\ttab \u0001 ünï €"), QString(), QStringLiteral("</script>")}) {
        const auto note = store.createNote(folder.id);
        ASSERT_TRUE(note);
        // Each note's title is the text, and its content is the text with " // más" appended.
        store.updateNote(note->id, folder.id, text, text + QStringLiteral(" // más"));
    }
    // Clearing the note selection leaves selectedNoteId out, as the default document does.
    store.selectNote(std::nullopt);

    JsonDocumentFile::Options sorted;
    sorted.keyOrder = JsonDocumentFile::KeyOrder::Sorted;
    sorted.pretty = true;
    sorted.escapeSlashes = true;
    // The expected file is the sorted, pretty serialization followed by exactly one '\n'.
    const std::string expected = JsonDocumentFile::serialize(store.data().toJson(), sorted) + '\n';
    EXPECT_EQ(readFileBytes(store.filePath()).toStdString(), expected);
}

TEST(NotesWrittenForm, DatesAreWrittenAsIsoDateFormatsThem)
{
    // The dates include an offset zone, years outside 1 to 9999, a year before year 1 and an
    // invalid date.
    const QDateTime dates[] = {
        QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2026, 12, 12), QTime(17, 5, 9, 999), Qt::UTC), // milliseconds dropped
        QDateTime(QDate(2026, 3, 1), QTime(1, 30), QTimeZone(3 * 3600)), // the day before in UTC
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
        QDateTime(),
    };
    NotesData data = NotesData::makeDefault();
    for (const QDateTime &date : dates)
        data.folders[0].notes.append(Note{QStringLiteral("n"), QString(), QString(), date, date});
    const auto notes = data.toJson()["folders"][0]["notes"];
    // Each of the eight dates produced one note, in the order they were appended.
    ASSERT_EQ(notes.size(), std::size(dates));
    for (size_t i = 0; i < std::size(dates); ++i) {
        SCOPED_TRACE(dates[i].toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(notes[i]["created"].get<std::string>(), IsoDate::format(dates[i]).toStdString());
        EXPECT_EQ(notes[i]["modified"].get<std::string>(), IsoDate::format(dates[i]).toStdString());
    }
}

} // namespace
