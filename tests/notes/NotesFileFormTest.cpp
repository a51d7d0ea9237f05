#include "notes/NotesStore.h"

#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

// The notes file writes a forward slash escaped ("\/") in every string, and reads either form.
TEST(NotesFileForm, SlashesAreWrittenEscapedAndReadInBothForms)
{
    TempHome home;
    const QString path = home.dataFolder() + QStringLiteral("/notes.json");
    {
        NotesStore store;
        const NoteFolder folder = store.createFolder(QStringLiteral("Trabajo / 2026"));
        store.updateNote(store.createNote(folder.id)->id, folder.id, QStringLiteral("a/b"),
                         QStringLiteral("http://x/y \\/ z"));
    }
    const QByteArray bytes = readFileBytes(path);
    EXPECT_TRUE(bytes.contains(R"("name": "Trabajo \/ 2026")")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains(R"("title": "a\/b")"));
    // A backslash before a slash stays a backslash of its own.
    EXPECT_TRUE(bytes.contains(R"("content": "http:\/\/x\/y \\\/ z")"));
    EXPECT_FALSE(bytes.contains("Trabajo / 2026"));

    // Read back as written, and as another writer would put it, unescaped.
    for (const QByteArray &form : {bytes, QByteArray(bytes).replace("\\/", "/")}) {
        ASSERT_TRUE(writeFileBytes(path, form));
        NotesStore store;
        const NoteFolder folder = store.sortedFolders().last();
        EXPECT_EQ(folder.name, QStringLiteral("Trabajo / 2026"));
        ASSERT_EQ(folder.notes.size(), 1);
        EXPECT_EQ(folder.notes[0].title, QStringLiteral("a/b"));
        EXPECT_EQ(folder.notes[0].content, QStringLiteral("http://x/y \\/ z"));
    }
}

} // namespace
