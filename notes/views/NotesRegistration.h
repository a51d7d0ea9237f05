#pragma once

class NotesStore;
namespace TabContent {
class Registry;
}

// Makes the notes tab show a NotesView on `store`, which must outlive every container.
void registerNotesViews(TabContent::Registry &tabs, NotesStore *store);
