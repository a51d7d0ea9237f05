/*
 * Pure decisions for the repository list, each taking plain flags or values and returning what the
 * view should show, so the widgets only apply the results.
 */
#include "git/views/RepoListModel.h"

namespace RepoListModel {

Content contentState(bool hasWatchedFolders, bool reposEmpty, bool loading, bool scanned)
{
    if (!hasWatchedFolders)
        return Content::noFolders;
    if (!reposEmpty)
        return Content::list;
    // With folders and no repositories, a running scan or an unfinished one shows scanning; only a
    // finished scan that is no longer loading gives none.
    return loading || !scanned ? Content::scanning : Content::none;
}

QString contentMessage(Content content)
{
    switch (content) {
    case Content::noFolders:
        return QStringLiteral("No hay carpetas observadas.\nClick + Add Folder para escanear repos.");
    case Content::scanning:
        return QStringLiteral("Escaneando...");
    case Content::none:
        return QStringLiteral("No se encontraron repos en las carpetas observadas.");
    case Content::list:
        break;
    }
    return {};
}

QString bulkCountsText(qint64 done, qint64 total, qsizetype failedCount)
{
    // With done 3, total 8 and failed 1, this gives "3/8 · 1 failed".
    QString text = QStringLiteral("%1/%2").arg(done).arg(total);
    if (failedCount > 0)
        text += QStringLiteral(" · %1 failed").arg(failedCount);
    return text;
}

std::optional<QString> toggledSelection(const std::optional<QString> &selected, const QString &path)
{
    // The same path closes the open row; any other path, or no selection, opens that path.
    if (selected && *selected == path)
        return std::nullopt;
    return path;
}

} // namespace RepoListModel
