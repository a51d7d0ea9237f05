#pragma once

#include "git/FolderPicker.h"

#include <optional>

// Answers with `answer` (nullopt: the user cancelled) and counts how often it was asked.
class FakeFolderPicker : public FolderPicker {
public:
    std::optional<QString> answer;
    int asked = 0;
    std::optional<QString> pickFolder() override
    {
        ++asked;
        return answer;
    }
};
