#pragma once

#include "database/QueryResult.h"

#include <QAbstractTableModel>

// One query result as a read-only table: column 0 holds the row number ("#" in the header),
// then the result's cells. A row keeps its own length: a short row ends early, a long one
// reaches into columns without a header.
class ResultGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Data cells drawn dimmed: the placeholder of an empty cell and a NULL.
    static constexpr int DimmedRole = Qt::UserRole + 1;

    explicit ResultGridModel(QueryResult result, QObject *parent = nullptr);

    const QueryResult &result() const { return m_result; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The row's own cells joined by tabs, as held: no number, no quoting, no line end.
    QString rowAsTSV(int row) const;
    // The column names, then each row on its own line, cells joined by tabs; no final line feed.
    static QString resultAsTSV(const QStringList &columns, const QList<QStringList> &rows);

private:
    QueryResult m_result;
    int m_columns = 1;
};
