#pragma once

namespace TabContent {
class Registry;
}

// Makes the Git dashboard the content of the "Mirrow Dale" main tab in every container.
void registerDashboardViews(TabContent::Registry &tabs);
