#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

// The rows of a query result, kept compactly: the text of every cell back to back in one UTF-8
// buffer, with where each cell ends and where each row's cells end. A cell becomes a QString
// only when it is read (the grid reads those on screen), so a result of 5,000 × 20 cells is a
// few blocks to build, to hand from thread to thread and to free, not 100,000 strings. Copies
// share the blocks; a row keeps its own number of cells. Text that is not valid UTF-8 reads with
// replacement characters.
class ResultRows {
public:
    ResultRows() = default;
    ResultRows(std::initializer_list<QStringList> rows);
    ResultRows(const QList<QStringList> &rows);

    qsizetype size() const { return m_data ? qsizetype(m_data->rowEnds.size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    qsizetype cellCount(qsizetype row) const;
    // The cell's bytes as kept; empty past the row's end.
    QByteArrayView cellUtf8(qsizetype row, qsizetype column) const;
    QString cell(qsizetype row, qsizetype column) const { return QString::fromUtf8(cellUtf8(row, column)); }
    // A whole row as texts.
    QStringList row(qsizetype row) const;
    QStringList operator[](qsizetype i) const { return row(i); }
    QStringList at(qsizetype i) const { return row(i); }
    // The row, or an empty list past the rows.
    QStringList value(qsizetype i) const { return i >= 0 && i < size() ? row(i) : QStringList(); }
    QStringList last() const { return row(size() - 1); }
    QList<QStringList> toList() const;
    // The cells of `row` joined by `separator`, as kept (no quoting).
    QByteArray joinedUtf8(qsizetype row, char separator) const;

    // Building: the cells of a row one by one, then endRow().
    void appendCell(QByteArrayView utf8);
    // The buffer the next cell's bytes are written into; endCell() marks where that cell ends.
    QByteArray &cellBuffer() { return mutableData().text; }
    void endCell() { mutableData().cellEnds.push_back(m_data->text.size()); }
    void endRow();
    void append(const QStringList &row);
    ResultRows &operator<<(const QStringList &row)
    {
        append(row);
        return *this;
    }

    // Lets the blocks go on a worker thread: freeing a large result there keeps the main thread
    // free. The rows are empty afterwards.
    void releaseInBackground();

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QStringList;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = QStringList;

        const_iterator(const ResultRows *rows, qsizetype row) : m_rows(rows), m_row(row) {}
        QStringList operator*() const { return m_rows->row(m_row); }
        const_iterator &operator++()
        {
            ++m_row;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_row == other.m_row; }

    private:
        const ResultRows *m_rows;
        qsizetype m_row;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const ResultRows &other) const;
    bool operator==(const QList<QStringList> &other) const { return toList() == other; }

private:
    struct Data {
        QByteArray text;
        std::vector<qsizetype> cellEnds; // per cell: where its bytes end in text
        std::vector<qsizetype> rowEnds;  // per row: where its cells end in cellEnds
    };
    Data &mutableData();
    qsizetype firstCell(qsizetype row) const { return row == 0 ? 0 : m_data->rowEnds[size_t(row - 1)]; }

    std::shared_ptr<Data> m_data;
};
