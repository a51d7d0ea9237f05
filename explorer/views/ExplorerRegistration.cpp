/*
 * Registers a factory that builds a new ExplorerView for the explorer main tab, ignoring the tab's
 * context.
 */
#include "explorer/views/ExplorerRegistration.h"

#include "ui/TabContent.h"
#include "explorer/views/ExplorerView.h"

void registerExplorerViews(TabContent::Registry &tabs)
{
    tabs.setMain(MainTab::explorer, [](const TabContent::Context &) { return new ExplorerView; });
}
