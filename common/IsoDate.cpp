/*
 * Formats date-times as whole-second UTC ISO 8601 text and parses such text back as UTC.
 */
#include "common/IsoDate.h"

#include <QTimeZone>

namespace IsoDate {

QString format(const QDateTime &dateTime)
{
    // The time is converted to UTC first, so 14:07:09 at +02:00 becomes 12:07:09Z, and the pattern
    // drops milliseconds.
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parse(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

} // namespace IsoDate
