#pragma once

#include "git/FolderPicker.h"

#include <QString>

// The folder picker of "+ Add Folder": Qt's own (non-native) file dialog, since only that one
// lets the confirm button read "Watch". Folders only, one at a time. It opens at the folder
// chosen last, or at the home folder (never at the program's working folder, which is "/").
class WatchFolderPicker : public FolderPicker {
public:
    // The one the dashboards hand to AppState; it lives as long as the process.
    static WatchFolderPicker &shared();

    std::optional<QString> pickFolder() override;

    // Where the next dialog opens.
    QString startFolder() const;

private:
    QString m_lastChosen;
};
