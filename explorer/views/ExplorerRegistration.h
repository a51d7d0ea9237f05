#pragma once

namespace TabContent {
class Registry;
}

// Makes the explorer the content of the "Explorador" main tab in every container.
void registerExplorerViews(TabContent::Registry &tabs);
