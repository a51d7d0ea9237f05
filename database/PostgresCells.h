#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Turns one cell of a binary-format PostgreSQL result into the text the grid shows.
namespace PostgresCells {

// Appends the text of one cell as UTF-8 to `out`; `value` (of `length` bytes) is null for SQL NULL.
void appendCellText(QByteArray &out, unsigned typeOid, const char *value, qsizetype length);
// The same as a string; `value` is nullopt for SQL NULL.
QString cellText(unsigned typeOid, const std::optional<QByteArray> &value);

// The shortest text that reads back to the same double: "0.1", "2.0", "1e-05", "1e+16",
// "inf", "-inf", "nan".
QString formatDouble(double value);

// Milliseconds since 1970 in UTC as "2024-03-05T14:07:09.123Z".
QString formatInstant(qint64 msecsSinceEpoch);

} // namespace PostgresCells
