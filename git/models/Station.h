#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// A folder registered for scanning; its path is its identity.
struct WatchedFolder {
    QString path;
    QDateTime addedAt;

    bool operator==(const WatchedFolder &other) const = default;

    // "path", then "addedAt" (whole-second UTC).
    nlohmann::ordered_json toJson() const;
};

// A named group of watched folders, with the repositories hidden from it and the width of
// its bulk batches.
struct Station {
    QString id;
    QString name;
    qint64 order = 0;
    QList<WatchedFolder> watchedFolders;
    QStringList excludedRepos;
    qint64 concurrency = 5; // always 2, 5 or 10

    Station() = default;
    // Keeps a concurrency of 2 or 10 and turns any other value into 5.
    Station(QString id, QString name, qint64 order, QList<WatchedFolder> watchedFolders = {},
            QStringList excludedRepos = {}, qint64 concurrency = 5);

    static bool isAllowedConcurrency(qint64 value) { return value == 2 || value == 5 || value == 10; }
    static qint64 normalizedConcurrency(qint64 value) { return value == 2 || value == 10 ? value : 5; }

    bool operator==(const Station &other) const = default;

    // Every member, in declaration order, as both written forms carry a station: the stations
    // document (whose file helper sorts the keys) and the companion snapshot.
    nlohmann::ordered_json toJson() const;
};

// The whole stations document ("stations.json").
struct StationsData {
    qint64 version = 1; // kept as read, never checked
    QList<Station> stations;
    QString activeStationId;

    bool operator==(const StationsData &other) const = default;

    // The document as written to disk: every member present, dates as whole-second UTC.
    // The file helper sorts the keys.
    nlohmann::ordered_json toJson() const;

    // nullopt when the document lacks a required member or has one of the wrong type.
    static std::optional<struct DecodedStationsData> fromJson(const nlohmann::ordered_json &json);
};

struct DecodedStationsData {
    StationsData data;
    // Some entries could not be read and were skipped: saving would lose them, so the
    // store must treat the file as unreadable and keep it aside before the next write.
    bool lossy = false;
};

// Identifiers for new stations (the program-wide identifier scheme).
QString makeStationId();

size_t qHash(const WatchedFolder &folder, size_t seed = 0) noexcept;
size_t qHash(const Station &station, size_t seed = 0) noexcept;
