#pragma once

#include "database/QueryResult.h"

#include <QAbstractTableModel>

#include <optional>

// One query result as a read-only table: one model row per result row, the column names ("#"
// and the result's columns) as the horizontal header, so that assistive technology reads them as
// the columns' headers and counts only the result's rows. Column 0 holds the row number, then
// the result's cells. A row keeps its own length: a short row ends early, a long one reaches
// into columns without a header; a cell past a row's end has no data at all.
class ResultGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Data cells drawn dimmed: the placeholder of an empty cell and a NULL.
    static constexpr int DimmedRole = Qt::UserRole + 1;
    // The most of a cell's text that its tool tip and its accessible name carry: more than a
    // screen can show. A longer cell gives this much and an ellipsis there, its shown text too
    // (a cell shows one line, cut at the column's end); laying out or even decoding a megabyte
    // for that would hold the window. Copying takes the whole text.
    static constexpr qsizetype helpLength = 10000;

    explicit ResultGridModel(QueryResult result = {}, QObject *parent = nullptr);

    const QueryResult &result() const { return m_result; }
    // Shows another result in place of this one (a model reset).
    void setResult(QueryResult result);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // `text` when it holds at most `length` characters; otherwise its first `length` (a
    // surrogate pair is never split) followed by "…".
    static QString prefix(const QString &text, qsizetype length);
    // The same for text held as UTF-8: only what the prefix needs is decoded. `shortened` tells
    // whether the text was longer.
    static QString textOf(QByteArrayView utf8, qsizetype length, bool *shortened = nullptr);
    // The cells of the result's row `row` joined by tabs, as held: no number, no quoting, no
    // line end. None past the rows.
    std::optional<QString> rowAsTSV(int row) const;
    // The column names, then each row on its own line, cells joined by tabs; no final line feed.
    static QString resultAsTSV(const QStringList &columns, const ResultRows &rows);

private:
    static int columnsOf(const QueryResult &result);

    QueryResult m_result;
    int m_columns = 1;
};
