#pragma once

#include <QString>

#include <optional>

// The dashboard list's choices, kept apart from the widgets.
namespace RepoListModel {

enum class Content { noFolders, list, scanning, none };

// A station without watched folders wins over everything, even a list of another station
// still on screen; then the list; then "nothing found", but only once a finished scan of those
// very folders found nothing (`scanned`) and none runs; until then the list is being scanned.
Content contentState(bool hasWatchedFolders, bool reposEmpty, bool loading, bool scanned);
QString contentMessage(Content content);

// "3/8", or "3/8 · 1 failed" once something failed.
QString bulkCountsText(qint64 done, qint64 total, qsizetype failedCount);

// The accordion: toggling the open row closes it, toggling another row opens that one.
std::optional<QString> toggledSelection(const std::optional<QString> &selected, const QString &path);

} // namespace RepoListModel
