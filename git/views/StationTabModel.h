#pragma once

#include <QList>
#include <QString>

#include <optional>

// The station tab's menu and rename rules, kept apart from the widget.
namespace StationTabModel {

struct ConcurrencyItem {
    qint64 value;
    QString title;
    bool checked;
    friend bool operator==(const ConcurrencyItem &, const ConcurrencyItem &) = default;
};

// "2 repos", "5 repos (default)", "10 repos", the current width checked.
QList<ConcurrencyItem> concurrencyItems(qint64 current);

// Deleting is offered only while another station would remain.
bool offersDelete(qsizetype stationCount);

// The name a confirmed rename stores: the draft without surrounding white space, or
// nothing when that leaves it blank.
std::optional<QString> confirmedName(const QString &draft);

} // namespace StationTabModel
