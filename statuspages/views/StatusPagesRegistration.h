#pragma once

namespace TabContent {
class Registry;
}

// Registers the status pages with the shell: each container's pool of live web pages (bound
// to the store's discards whenever the container comes on screen) and the page view.
void registerStatusPageViews(TabContent::Registry &tabs);
