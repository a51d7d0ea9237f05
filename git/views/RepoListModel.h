#pragma once

#include <QString>

#include <optional>

// The dashboard list's choices, kept apart from the widgets.
namespace RepoListModel {

enum class Content { noFolders, list, scanning, none };

// A station without watched folders wins over everything, even a list of another station
// still on screen; then the list; then the scan or the "nothing found" message.
Content contentState(bool hasWatchedFolders, bool reposEmpty, bool loading);
QString contentMessage(Content content);

// "3/8", or "3/8 · 1 failed" once something failed.
QString bulkCountsText(qint64 done, qint64 total, qsizetype failedCount);

// The accordion: toggling the open row closes it, toggling another row opens that one.
std::optional<QString> toggledSelection(const std::optional<QString> &selected, const QString &path);

} // namespace RepoListModel
