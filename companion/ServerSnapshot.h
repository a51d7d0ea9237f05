#pragma once

#include "git/models/RepoInfo.h"
#include "git/models/Station.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// What the companion client reads from "GET /snapshot".
struct ServerSnapshot {
    QList<Station> stations;       // ascending order
    QString activeStationId;
    QList<RepoInfo> repos;
    bool loading = false;
    QString hostname;
    QString version;
    QDateTime generatedAt;

    // Compact JSON, keys in member order, dates as whole-second UTC ("…T14:07:09Z"), counts
    // as integers. Text that is not valid Unicode is written with replacement characters, so
    // the result is only "{}" if the encoder itself fails.
    QByteArray encode() const;

    // Whether both encode to the same bytes but for `generatedAt`: texts compared exactly (two
    // spellings of one accented letter are written differently), lists that share their data
    // without looking inside.
    bool showsSameAs(const ServerSnapshot &other) const;
};
