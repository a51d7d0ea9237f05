#include "database/views/DatabaseRegistration.h"

#include "ui/TabContent.h"
#include "database/views/DBView.h"

void registerDatabaseViews(DBStore *store)
{
    TabContent::registerMain(MainTab::database, [store](const TabContent::Context &) { return new DBView(store); });
}
