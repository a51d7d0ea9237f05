/*
 * Registers a factory for the main database tab that builds a DBView over the shared store.
 */
#include "database/views/DatabaseRegistration.h"

#include "ui/TabContent.h"
#include "database/views/DBView.h"

void registerDatabaseViews(TabContent::Registry &tabs, DBStore *store)
{
    tabs.setMain(MainTab::database, [store](const TabContent::Context &) { return new DBView(store); });
}
