/*
 * Installs a factory that builds a RepoListView from the context's app as the main tab's content.
 */
#include "git/views/DashboardRegistration.h"

#include "git/views/RepoListView.h"
#include "ui/TabContent.h"

void registerDashboardViews(TabContent::Registry &tabs)
{
    tabs.setMain(MainTab::mirrowDale, [](const TabContent::Context &context) { return new RepoListView(context.app); });
}
