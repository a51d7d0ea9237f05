/*
 * Builds and reads the compact row store: appending writes a cell's bytes into one shared buffer
 * and records end offsets, while reading turns a row index into a cell range through rowEnds and
 * then into a byte range through cellEnds. Every writer goes through mutableData, so a change
 * never shows in another copy.
 */
#include "database/ResultRows.h"

#include <QThreadPool>

ResultRows::ResultRows(std::initializer_list<QStringList> rows)
{
    for (const QStringList &r : rows)
        append(r);
}

ResultRows::ResultRows(const QList<QStringList> &rows)
{
    for (const QStringList &r : rows)
        append(r);
}

// Every writer calls this first. With no block yet, it makes an empty one; a block still held by
// another copy is cloned so that the change stays private.
ResultRows::Data &ResultRows::mutableData()
{
    if (!m_data)
        m_data = std::make_shared<Data>();
    else if (m_data.use_count() > 1)
        m_data = std::make_shared<Data>(*m_data); // copies share the blocks until one is changed
    return *m_data;
}

qsizetype ResultRows::cellCount(qsizetype row) const
{
    if (row < 0 || row >= size())
        return 0;
    // A row's cells run from the previous row's end to its own: with rowEnds {2, 5}, row 1 holds
    // cells 2 to 4, three cells.
    return m_data->rowEnds[size_t(row)] - firstCell(row);
}

QByteArrayView ResultRows::cellUtf8(qsizetype row, qsizetype column) const
{
    if (column < 0 || column >= cellCount(row))
        return {};
    const size_t cell = size_t(firstCell(row) + column);
    // A cell's bytes start where the cell before it ends: with cellEnds {3, 7}, cell 1 spans bytes
    // 3 to 6 of text.
    const qsizetype start = cell == 0 ? 0 : m_data->cellEnds[cell - 1];
    return QByteArrayView(m_data->text.constData() + start, m_data->cellEnds[cell] - start);
}

QStringList ResultRows::row(qsizetype row) const
{
    QStringList cells;
    const qsizetype count = cellCount(row);
    cells.reserve(count);
    for (qsizetype c = 0; c < count; ++c)
        cells.append(cell(row, c));
    return cells;
}

QList<QStringList> ResultRows::toList() const
{
    QList<QStringList> rows;
    rows.reserve(size());
    for (qsizetype r = 0; r < size(); ++r)
        rows.append(row(r));
    return rows;
}

QByteArray ResultRows::joinedUtf8(qsizetype row, char separator) const
{
    QByteArray out;
    const qsizetype count = cellCount(row);
    for (qsizetype c = 0; c < count; ++c) {
        if (c > 0)
            out += separator;
        out += cellUtf8(row, c);
    }
    return out;
}

void ResultRows::appendCell(QByteArrayView utf8)
{
    Data &d = mutableData();
    d.text.append(utf8);
    d.cellEnds.push_back(d.text.size());
}

void ResultRows::endRow()
{
    Data &d = mutableData();
    // Records the total cell count so far; a row without cells pushes the same value again and
    // reads back as zero cells.
    d.rowEnds.push_back(qsizetype(d.cellEnds.size()));
}

void ResultRows::append(const QStringList &row)
{
    for (const QString &cell : row)
        appendCell(cell.toUtf8());
    endRow();
}

void ResultRows::releaseInBackground()
{
    if (!m_data)
        return;
    // Only the last holder frees anything; the others just let go of their share.
    QThreadPool::globalInstance()->start([data = std::move(m_data)]() mutable { data.reset(); });
    m_data.reset();
}

bool ResultRows::operator==(const ResultRows &other) const
{
    // The same block, or both null, is equal without looking inside. The size check first also
    // keeps an empty side, whose block may be null, from being dereferenced below.
    if (m_data == other.m_data)
        return true;
    if (size() != other.size())
        return false;
    if (size() == 0)
        return true;
    return m_data->text == other.m_data->text && m_data->cellEnds == other.m_data->cellEnds
        && m_data->rowEnds == other.m_data->rowEnds;
}
