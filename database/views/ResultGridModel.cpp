#include "database/views/ResultGridModel.h"

ResultGridModel::ResultGridModel(QueryResult result, QObject *parent)
    : QAbstractTableModel(parent), m_result(std::move(result))
{
    qsizetype widest = m_result.columns.size();
    for (const QStringList &row : m_result.rows)
        widest = std::max(widest, row.size());
    m_columns = int(widest) + 1;
}

int ResultGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_result.rows.size());
}

int ResultGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ResultGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_result.rows.size())
        return {};
    const QStringList &row = m_result.rows.at(index.row());
    const int k = index.column();
    if (k == 0) {
        if (role == Qt::DisplayRole)
            return QString::number(index.row() + 1);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (k - 1 >= row.size())
        return {}; // past this row's own end: no cell at all
    const QString &text = row.at(k - 1);
    switch (role) {
    case Qt::DisplayRole:
        return text.isEmpty() ? QStringLiteral("\u00B7") : text;
    case Qt::ToolTipRole:
        return text;
    case DimmedRole:
        return text.isEmpty() || text == QLatin1String("NULL");
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return QStringLiteral("#");
        return section - 1 < m_result.columns.size() ? m_result.columns.at(section - 1) : QString();
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((section == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString ResultGridModel::rowAsTSV(int row) const
{
    return m_result.rows.at(row).join(u'\t');
}

QString ResultGridModel::resultAsTSV(const QStringList &columns, const QList<QStringList> &rows)
{
    QString text = columns.join(u'\t');
    for (const QStringList &row : rows) {
        text += u'\n';
        text += row.join(u'\t');
    }
    return text;
}
