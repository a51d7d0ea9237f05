#pragma once

class NotesStore;

// Makes the notes tab show a NotesView on `store`, which must outlive every container.
void registerNotesViews(NotesStore *store);
