#pragma once

#include <QString>

#include <optional>

// Asks the user for one folder to watch. The dashboard supplies the real dialog (directories
// only, single selection, confirm button "Watch"); tests answer it themselves.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Runs modally; nullopt when the user cancels or the dialog gives no folder.
    virtual std::optional<QString> pickFolder() = 0;
};
