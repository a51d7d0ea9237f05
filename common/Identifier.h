#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// Identifiers of stations, notes, note folders, status pages and database profiles:
// the current time in milliseconds since 1970 in lower-case base 36, followed by the
// first eight base-36 digits of a random non-negative integer.
namespace Identifier {

QString make();
// The same scheme with the time and random number given, for tests.
QString make(qint64 msecsSinceEpoch, quint64 randomValue);
QString toBase36(quint64 value);

} // namespace Identifier
