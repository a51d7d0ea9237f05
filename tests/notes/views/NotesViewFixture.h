/*
 * Gives each test a temporary home holding its own notes.json and settings file, and a NotesStore
 * built from that file. openNotebook must run before makeView, because makeView hands the view the
 * raw pointer in `store`. Each view a test makes is a local that is destroyed before TearDown
 * releases the store. A test that needs a fresh start replaces `store`, which rereads notes.json.
 * Pointers from `note` point into the current store's data and do not outlive it.
 */
#pragma once

#include "notes/NotesStore.h"
#include "notes/views/NotesView.h"
#include "platform/UserDefaults.h"

#include "TempHome.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

// A notebook on disk: the global folder "g", "uno" holding notes a (newest) and b, and the
// empty "dos"; "uno" and note a selected unless told otherwise.
class NotesViewFixture : public ::testing::Test {
protected:
    TempHome home;
    std::unique_ptr<NotesStore> store;

    void SetUp() override
    {
        // Points the shared defaults at a file inside this test's temporary home, so whatever a
        // test stores there stays out of other tests.
        UserDefaults::resetSharedForTesting(home.configHome() + QStringLiteral("/Corvenmoor.conf"));
    }
    void TearDown() override
    {
        // The store is released while the per-test defaults are still in place; only then are they
        // reset.
        store.reset();
        UserDefaults::resetSharedForTesting();
    }

    void openNotebook(const char *selectedFolder = "uno", const char *selectedNote = "a")
    {
        // The ids are placed in the JSON exactly as given, so a folder id that matches no folder,
        // such as "nowhere", is stored as a stale selection.
        const QString doc = QStringLiteral(R"({"version": 1, "selectedFolderId": "%1", "selectedNoteId": "%2",
          "folders": [
          {"id": "g", "name": "Globales", "order": 0, "isGlobal": true, "notes": []},
          {"id": "uno", "name": "Uno", "order": 1, "isGlobal": false, "notes": [
            {"id": "a", "title": "A", "content": "aa", "created": "2024-01-02T00:00:00Z", "modified": "2024-01-02T00:00:00Z"},
            {"id": "b", "title": "", "content": "bb", "created": "2024-01-01T00:00:00Z", "modified": "2024-01-01T00:00:00Z"}]},
          {"id": "dos", "name": "Dos", "order": 2, "isGlobal": false, "notes": []}]})")
                                .arg(QLatin1String(selectedFolder), QLatin1String(selectedNote));
        // In a void helper a failing ASSERT returns only from the helper, so the test would go on
        // with `store` still empty.
        ASSERT_TRUE(writeFileBytes(home.dataFolder() + QStringLiteral("/notes.json"), doc.toUtf8()));
        // The store reads notes.json when it is built, so the file must be written first.
        store = std::make_unique<NotesStore>();
    }

    std::unique_ptr<NotesView> makeView(ResizableSplit::Axis axis = ResizableSplit::Axis::horizontal)
    {
        auto view = std::make_unique<NotesView>(store.get(), axis);
        view->resize(900, 600);
        view->show();
        return view;
    }

    // Returns nullptr when either id is missing; the pointer stays valid only while the store and
    // its folder list are unchanged.
    const Note *note(const QString &folderId, const QString &noteId) const
    {
        for (const NoteFolder &f : store->data().folders) {
            if (f.id != folderId)
                continue;
            for (const Note &n : f.notes) {
                if (n.id == noteId)
                    return &n;
            }
        }
        return nullptr;
    }

    static QString labelText(QWidget *row, const char *name)
    {
        // A null row and a row with no child of that object name both give an empty string.
        auto *label = row ? row->findChild<QLabel *>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QString();
    }
};
