#include "git/views/ChangeListModel.h"

#include "git/views/RepoRowModel.h"

#include <utility>

qsizetype ChangeListModel::countOf(const RepoInfo &repo)
{
    return repo.staged.size() + repo.modified.size() + repo.untracked.size();
}

ChangeListModel::Row ChangeListModel::rowOf(const RepoInfo &repo, qsizetype row)
{
    if (row < repo.staged.size())
        return {0, repo.staged.at(row).file, repo.staged.at(row).status};
    row -= repo.staged.size();
    if (row < repo.modified.size())
        return {1, repo.modified.at(row).file, QStringLiteral("M")};
    row -= repo.modified.size();
    return {2, repo.untracked.at(row), QStringLiteral("U")};
}

QList<ChangeListModel::Row> ChangeListModel::rowsOf(const RepoInfo &repo)
{
    QList<Row> rows;
    const qsizetype count = countOf(repo);
    rows.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        rows.append(rowOf(repo, i));
    return rows;
}

int ChangeListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_merging ? m_rows.size() : countOf(m_repo));
}

ChangeListModel::Row ChangeListModel::rowAt(qsizetype row) const
{
    return m_merging ? m_rows.at(row) : rowOf(m_repo, row);
}

QList<ChangeListModel::Row> ChangeListModel::rows() const
{
    return m_merging ? m_rows : rowsOf(m_repo);
}

QVariant ChangeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row row = rowAt(index.row());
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
    if (repo.staged == m_repo.staged && repo.modified == m_repo.modified && repo.untracked == m_repo.untracked) {
        m_repo = repo; // the same rows (most often the very same shared lists)
        return;
    }
    if (countOf(m_repo) == 0 || countOf(repo) == 0) {
        // From or to nothing (a row that opens, a repository cleaned): nothing in sight to keep.
        beginResetModel();
        m_repo = repo;
        endResetModel();
        return;
    }
    // A rescan with the list in sight: merged row by row over a list of both, so the view keeps
    // its place and its rows; the lists go as soon as the merge is done.
    m_rows = rowsOf(m_repo);
    m_merging = true;
    mergeRows(rowsOf(repo), [](const Row &row) { return std::pair<int, QString>(row.section, row.file); });
    m_merging = false;
    m_rows = QList<Row>();
    m_repo = repo;
}
