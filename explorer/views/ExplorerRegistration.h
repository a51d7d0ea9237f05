#pragma once

// Makes the explorer the content of the "Explorador" main tab in every container.
void registerExplorerViews();
