#pragma once

#include "database/ResultRows.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// The outcome of one successful SQL request, already reduced to text.
struct QueryResult {
    QStringList columns;
    ResultRows rows;     // at most 5,000; a row keeps its own length
    qint64 rowCount = 0;     // rows held, not rows produced by the server
    double elapsed = 0;      // seconds
    std::optional<QString> notice;

    // elapsed compares numerically, so a NaN makes a result unequal even to itself.
    bool operator==(const QueryResult &other) const
    {
        return columns == other.columns && rows == other.rows && rowCount == other.rowCount
            && elapsed == other.elapsed && notice == other.notice;
    }

    static constexpr int maxRows = 5000;

    // "1 fila", "0 filas": the row count as both clients' notices begin.
    static QString rowCountText(qint64 rows)
    {
        return QString::number(rows) + (rows == 1 ? QStringLiteral(" fila") : QStringLiteral(" filas"));
    }
};

Q_DECLARE_METATYPE(QueryResult)
