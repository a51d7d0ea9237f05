#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// ISO 8601 dates as the JSON documents and the companion API carry them: whole seconds,
// UTC, "2024-03-05T14:07:09Z".
namespace IsoDate {

QString format(const QDateTime &dateTime);
// Accepts the written form and, leniently, fractional seconds or an offset; nullopt when
// the text is no ISO 8601 date-time.
std::optional<QDateTime> parse(const QString &text);

} // namespace IsoDate
