#pragma once

namespace TabContent {
class Registry;
}

// Registers the terminal tab's content with the main containers. The one terminal session is
// made when a terminal tab is first shown and lives until the process ends.
void registerTerminalViews(TabContent::Registry &tabs);
