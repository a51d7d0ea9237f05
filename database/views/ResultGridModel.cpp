#include "database/views/ResultGridModel.h"

#include <QTextDocument>

ResultGridModel::ResultGridModel(QueryResult result, QObject *parent)
    : QAbstractTableModel(parent), m_result(std::move(result)), m_columns(columnsOf(m_result))
{
}

int ResultGridModel::columnsOf(const QueryResult &result)
{
    qsizetype widest = result.columns.size();
    for (qsizetype row = 0; row < result.rows.size(); ++row)
        widest = std::max(widest, result.rows.cellCount(row));
    return int(widest) + 1;
}

void ResultGridModel::setResult(QueryResult result)
{
    beginResetModel();
    std::swap(m_result, result);
    m_columns = columnsOf(m_result);
    endResetModel();
    // The result shown until now goes on a worker thread, where a large one is freed.
    result.rows.releaseInBackground();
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
    if (k == 0)
        return role == Qt::DisplayRole ? QVariant(QString::number(dataRow + 1)) : QVariant();
    if (k - 1 >= m_result.rows.cellCount(dataRow))
        return {}; // past this row's own end: no cell at all
    // The cell's text is made here, for the cells on screen (and what else is asked for), and
    // of a long cell only its beginning: a cell shows one line, cut at the column's end.
    const QByteArrayView bytes = m_result.rows.cellUtf8(dataRow, k - 1);
    switch (role) {
    case Qt::DisplayRole:
        return bytes.isEmpty() ? QStringLiteral("\u00B7") : textOf(bytes, helpLength);
    case Qt::ToolTipRole:
        // Tool tips would read markup in a cell as rich text.
        return Qt::convertFromPlainText(textOf(bytes, helpLength));
    case Qt::AccessibleTextRole: {
        // Without it, the display text, which a short cell is.
        bool shortened = false;
        const QString text = textOf(bytes, helpLength, &shortened);
        return shortened ? QVariant(text) : QVariant();
    }
    case DimmedRole:
        return bytes.isEmpty() || bytes == QByteArrayView("NULL");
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

QString ResultGridModel::textOf(QByteArrayView utf8, qsizetype length, bool *shortened)
{
    if (shortened)
        *shortened = false;
    if (utf8.size() <= length)
        return QString::fromUtf8(utf8); // no more characters than bytes
    // Four bytes make at least one character, so this many hold more than `length` of them
    // when there are more; only those are decoded (a character cut at the end falls away).
    const bool cut = utf8.size() > 4 * length;
    const QString text = QString::fromUtf8(cut ? utf8.first(4 * length) : utf8);
    if (shortened)
        *shortened = text.size() > length;
    return prefix(text, length);
}

std::optional<QString> ResultGridModel::rowAsTSV(int row) const
{
    if (row < 0 || row >= m_result.rows.size())
        return std::nullopt;
    return QString::fromUtf8(m_result.rows.joinedUtf8(row, '\t'));
}

QString ResultGridModel::resultAsTSV(const QStringList &columns, const ResultRows &rows)
{
    QByteArray text = columns.join(u'\t').toUtf8();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        text += '\n';
        text += rows.joinedUtf8(row, '\t');
    }
    return QString::fromUtf8(text);
}
