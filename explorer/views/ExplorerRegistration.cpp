#include "explorer/views/ExplorerRegistration.h"

#include "app/views/TabContent.h"
#include "explorer/views/ExplorerView.h"

void registerExplorerViews()
{
    TabContent::registerMain(MainTab::explorer, [](const TabContent::Context &) { return new ExplorerView; });
}
