/*
 * Registers the notes tab's main content: each container gets a new NotesView on the shared store,
 * split horizontally only when the context asks for it, else vertically.
 */
#include "notes/views/NotesRegistration.h"

#include "ui/TabContent.h"
#include "notes/views/NotesView.h"

void registerNotesViews(TabContent::Registry &tabs, NotesStore *store)
{
    tabs.setMain(MainTab::notas, [store](const TabContent::Context &context) -> QWidget * {
        const auto orientation = context.notesOrientation == Qt::Horizontal ? ResizableSplit::Axis::horizontal
                                                                            : ResizableSplit::Axis::vertical;
        return new NotesView(store, orientation);
    });
}
