#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <type_traits>
#include <utility>

// A list model over rows that each stand for one thing with an identity (a profile, a note, a
// file). A new list is merged in by identity: rows that went away are removed, new ones
// inserted, moved ones moved and changed ones updated, so a view keeps its scroll position,
// its selection, its row widgets and every row that did not change. Only a model reset would
// lose them, and it is kept for a list that starts from or ends in nothing.
//
// Keys are meant to be unique within a list; a list that repeats one is shown as it is, by a
// reset, so that a view keeps only what it would lose anyway.
template <typename Row>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const QList<Row> &rows() const { return m_rows; }

protected:
    void replaceRows(QList<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    // `keyOf(row)` gives a row's identity; it must be hashable with qHash.
    template <typename KeyOf>
    void mergeRows(const QList<Row> &next, KeyOf keyOf)
    {
        using Key = std::decay_t<std::invoke_result_t<KeyOf, const Row &>>;
        if (m_rows.isEmpty() || next.isEmpty()) {
            replaceRows(next);
            return;
        }
        // The usual case (an edit, a selection): the same rows in the same order, found
        // without hashing every key.
        bool sameOrder = next.size() == m_rows.size();
        for (qsizetype i = 0; sameOrder && i < next.size(); ++i)
            sameOrder = keyOf(next.at(i)) == keyOf(m_rows.at(i));
        if (sameOrder) {
            for (qsizetype i = 0; i < next.size(); ++i)
                update(i, next.at(i));
            return;
        }
        QSet<Key> wanted;
        wanted.reserve(next.size());
        for (const Row &row : next)
            wanted.insert(keyOf(row));
        if (wanted.size() != next.size()) {
            // A repeated identity cannot be matched row for row: show the list as it is.
            replaceRows(next);
            return;
        }
        // Removals, in runs from the end so the rows before each run keep their numbers.
        for (qsizetype row = m_rows.size() - 1; row >= 0;) {
            if (wanted.contains(keyOf(m_rows.at(row)))) {
                --row;
                continue;
            }
            qsizetype first = row;
            while (first > 0 && !wanted.contains(keyOf(m_rows.at(first - 1))))
                --first;
            beginRemoveRows({}, int(first), int(row));
            m_rows.remove(first, row - first + 1);
            endRemoveRows();
            row = first - 1;
        }
        QSet<Key> present;
        present.reserve(m_rows.size());
        for (const Row &row : std::as_const(m_rows))
            present.insert(keyOf(row));
        // Then row by row into the new order: keep, update, move up from further down, or insert.
        for (qsizetype row = 0; row < next.size(); ++row) {
            const Row &item = next.at(row);
            const Key key = keyOf(item);
            if (row < m_rows.size() && keyOf(m_rows.at(row)) == key) {
                update(row, item);
                continue;
            }
            if (present.contains(key)) {
                // Rows before `row` already match the new list, so the row is further down.
                qsizetype from = row + 1;
                while (keyOf(m_rows.at(from)) != key)
                    ++from;
                beginMoveRows({}, int(from), int(from), {}, int(row));
                m_rows.move(from, row);
                endMoveRows();
                update(row, item);
                continue;
            }
            // A run of new rows goes in as one block.
            qsizetype end = row + 1;
            while (end < next.size() && !present.contains(keyOf(next.at(end))))
                ++end;
            beginInsertRows({}, int(row), int(end - 1));
            for (qsizetype i = row; i < end; ++i) {
                m_rows.insert(i, next.at(i));
                present.insert(keyOf(next.at(i)));
            }
            endInsertRows();
            row = end - 1;
        }
    }

    QList<Row> m_rows;

private:
    void update(qsizetype row, const Row &item)
    {
        if (m_rows.at(row) == item)
            return;
        m_rows[row] = item;
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
};
