#include "database/views/ResultGridModel.h"

#include <QTextDocument>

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
    return parent.isValid() ? 0 : int(m_result.rows.size()) + 1;
}

int ResultGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ResultGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() > m_result.rows.size())
        return {};
    const int k = index.column();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((k == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (isHeader(index)) {
        // The header's own cells only; an empty name stays empty.
        if (k > m_result.columns.size())
            return {};
        const QString text = k == 0 ? QStringLiteral("#") : m_result.columns.at(k - 1);
        if (role == Qt::DisplayRole)
            return text;
        if (role == Qt::ToolTipRole)
            return Qt::convertFromPlainText(text);
        return role == DimmedRole ? QVariant(false) : QVariant();
    }
    const int dataRow = index.row() - 1;
    const QStringList &row = m_result.rows.at(dataRow);
    if (k == 0)
        return role == Qt::DisplayRole ? QVariant(QString::number(dataRow + 1)) : QVariant();
    if (k - 1 >= row.size())
        return {}; // past this row's own end: no cell at all
    const QString &text = row.at(k - 1);
    switch (role) {
    case Qt::DisplayRole:
        return text.isEmpty() ? QStringLiteral("\u00B7") : text;
    case Qt::ToolTipRole:
        // Tool tips would read markup in a cell as rich text.
        return Qt::convertFromPlainText(text);
    case DimmedRole:
        return text.isEmpty() || text == QLatin1String("NULL");
    default:
        return {};
    }
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

std::optional<QString> ResultGridModel::rowAsTSV(int row) const
{
    if (row < 1 || row > m_result.rows.size())
        return std::nullopt;
    return m_result.rows.at(row - 1).join(u'\t');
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
