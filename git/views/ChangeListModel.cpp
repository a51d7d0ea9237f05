#include "git/views/ChangeListModel.h"

#include "git/views/RepoRowModel.h"

#include <utility>

QVariant ChangeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const RepoRowModel::FileSplit split = RepoRowModel::splitFilePath(row.file);
        QString text = row.status + QLatin1Char(' ') + split.name;
        if (!split.folder.isEmpty())
            text += QStringLiteral(", ") + split.folder;
        return text;
    }
    case StatusRole:
        return row.status;
    case NameRole:
        return RepoRowModel::splitFilePath(row.file).name;
    case FolderRole:
        return RepoRowModel::splitFilePath(row.file).folder;
    case FileRole:
        return row.file;
    default:
        return {};
    }
}

void ChangeListModel::setRepo(const RepoInfo &repo)
{
    const QList<RepoRowModel::ChangeEntry> entries = RepoRowModel::changeListEntries(repo);
    const qsizetype modifiedFrom = repo.staged.size();
    const qsizetype untrackedFrom = modifiedFrom + repo.modified.size();
    QList<Row> rows;
    rows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int section = i < modifiedFrom ? 0 : i < untrackedFrom ? 1 : 2;
        rows.append(Row{section, entries.at(i).file, entries.at(i).status});
    }
    mergeRows(rows, [](const Row &row) { return std::pair<int, QString>(row.section, row.file); });
}
