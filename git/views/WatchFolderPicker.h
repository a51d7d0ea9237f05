#pragma once

#include "git/FolderPicker.h"

// The folder picker of "+ Add Folder": Qt's own (non-native) file dialog, since only that one
// lets the confirm button read "Watch". Folders only, one at a time.
class WatchFolderPicker : public FolderPicker {
public:
    // The one the dashboards hand to AppState; it lives as long as the process.
    static WatchFolderPicker &shared();

    std::optional<QString> pickFolder() override;
};
