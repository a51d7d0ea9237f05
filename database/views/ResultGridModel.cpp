#include "database/views/ResultGridModel.h"

#include <QTextDocument>

ResultGridModel::ResultGridModel(QueryResult result, QObject *parent)
    : QAbstractTableModel(parent), m_result(std::move(result)), m_columns(columnsOf(m_result))
{
}

int ResultGridModel::columnsOf(const QueryResult &result)
{
    qsizetype widest = result.columns.size();
    for (const QStringList &row : result.rows)
        widest = std::max(widest, row.size());
    return int(widest) + 1;
}

void ResultGridModel::setResult(QueryResult result)
{
    beginResetModel();
    m_result = std::move(result);
    m_columns = columnsOf(m_result);
    endResetModel();
}

QModelIndex ResultGridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    // Qt hashes an index as (row << 4) + column + internal id. With the id left at 0, a grid
    // wider than 16 columns gives the hash of persistent indexes one long run of colliding
    // keys, and every index added or dropped walks it: a screen reader that has read a few
    // thousand cells holds that many persistent indexes, and dropping them (the grid going
    // away) took minutes. An id that turns that sum into a well-mixed value keeps each step
    // constant. Nothing here reads the id.
    quint64 mixed = (quint64(quint32(row)) << 32) | quint32(column);
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
    mixed ^= mixed >> 31;
    const quintptr plain = (quintptr(row) << 4) + quintptr(column);
    return createIndex(row, column, quintptr(mixed) - plain);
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
    const int k = index.column();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((k == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    const int dataRow = index.row();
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
        return Qt::convertFromPlainText(prefix(text, helpLength));
    case Qt::AccessibleTextRole:
        // Without it, the display text, which a short cell is.
        return text.size() > helpLength ? QVariant(prefix(text, helpLength)) : QVariant();
    case DimmedRole:
        return text.isEmpty() || text == QLatin1String("NULL");
    default:
        return {};
    }
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((section == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // The header's own cells only; an empty name stays empty.
    if (section > m_result.columns.size())
        return {};
    const QString text = section == 0 ? QStringLiteral("#") : m_result.columns.at(section - 1);
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::ToolTipRole:
        return Qt::convertFromPlainText(prefix(text, helpLength));
    case Qt::AccessibleTextRole:
        return text.size() > helpLength ? QVariant(prefix(text, helpLength)) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString ResultGridModel::prefix(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype cut = std::max<qsizetype>(length, 0);
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

std::optional<QString> ResultGridModel::rowAsTSV(int row) const
{
    if (row < 0 || row >= m_result.rows.size())
        return std::nullopt;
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
