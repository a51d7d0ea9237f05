/*
 * Pure rules behind the station tab: its batch-width menu items, when delete is offered, and the
 * stored rename.
 */
#include "git/views/StationTabModel.h"

namespace StationTabModel {

QList<ConcurrencyItem> concurrencyItems(qint64 current)
{
    QList<ConcurrencyItem> items;
    for (qint64 n : {2, 5, 10}) {
        QString title = QStringLiteral("%1 repos").arg(n);
        if (n == 5)
            title += QStringLiteral(" (default)");
        // A current width outside 2, 5 and 10 leaves every item unchecked.
        items.append({n, title, n == current});
    }
    return items;
}

bool offersDelete(qsizetype stationCount)
{
    return stationCount >= 2;
}

std::optional<QString> confirmedName(const QString &draft)
{
    const QString trimmed = draft.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace StationTabModel
