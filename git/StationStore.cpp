#include "git/StationStore.h"

#include "common/DataFolder.h"
#include "common/TextUtil.h"

#include <algorithm>

StationStore::StationStore(const QString &fileName, QObject *parent)
    : QObject(parent), m_url(DataFolder::filePath(fileName)), m_file(m_url)
{
    const auto json = m_file.read();
    std::optional<DecodedStationsData> decoded;
    if (json)
        decoded = StationsData::fromJson(*json);

    if (decoded && !decoded->data.stations.isEmpty()) {
        m_data = std::move(decoded->data);
        // Entries that could not be read would vanish at the first save: keep the file aside.
        if (decoded->lossy)
            m_file.markUnreadable();
        // A dangling active id is resolved now, so every operation acts on the station the
        // user sees as active; it reaches the disk with the next save.
        if (indexOf(m_data.activeStationId) < 0)
            m_data.activeStationId = m_data.stations.first().id;
        return;
    }

    m_data = defaultDocument();
    if (m_file.state() == JsonDocumentFile::State::Missing || (decoded && decoded->data.stations.isEmpty())) {
        save();
        return;
    }
    // The file is there but could not be read or decoded: leave it as it is; the file
    // helper sets it aside before the first write.
    m_file.markUnreadable();
}

StationsData StationStore::defaultDocument()
{
    StationsData data;
    data.version = 1;
    data.stations.append(Station(makeStationId(), QStringLiteral("Station #1"), 0));
    data.activeStationId = data.stations.first().id;
    return data;
}

int StationStore::indexOf(const QString &stationId) const
{
    for (int i = 0; i < m_data.stations.size(); ++i) {
        if (TextUtil::canonicallyEqual(m_data.stations[i].id, stationId))
            return i;
    }
    return -1;
}

int StationStore::activeIndex() const
{
    const int index = indexOf(m_data.activeStationId);
    return index >= 0 ? index : (m_data.stations.isEmpty() ? -1 : 0);
}

Station StationStore::activeStation() const
{
    const int index = activeIndex();
    return index >= 0 ? m_data.stations[index] : Station();
}

QList<Station> StationStore::sortedStations() const
{
    QList<Station> sorted = m_data.stations;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Station &a, const Station &b) { return a.order < b.order; });
    return sorted;
}

void StationStore::addWatchedFolder(const QString &path)
{
    const int index = activeIndex();
    if (index < 0)
        return;
    Station &station = m_data.stations[index];
    // A plain text prefix on purpose: adding "/src" also brings back "/srcold/x".
    station.excludedRepos.removeIf(
        [&](const QString &excluded) { return TextUtil::canonicalHasPrefix(excluded, path); });
    const bool known = std::any_of(station.watchedFolders.cbegin(), station.watchedFolders.cend(),
                                   [&](const WatchedFolder &f) { return TextUtil::canonicallyEqual(f.path, path); });
    // Whole seconds, as the file keeps it, so the folder in memory equals the one read back.
    if (!known)
        station.watchedFolders.append(
            WatchedFolder{path, QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC)});
    save();
}

void StationStore::removeWatchedFolder(const QString &path)
{
    const int index = activeIndex();
    if (index < 0)
        return;
    m_data.stations[index].watchedFolders.removeIf(
        [&](const WatchedFolder &f) { return TextUtil::canonicallyEqual(f.path, path); });
    save();
}

void StationStore::excludeRepo(const QString &repoPath)
{
    const int index = activeIndex();
    if (index < 0)
        return;
    QStringList &excluded = m_data.stations[index].excludedRepos;
    if (std::any_of(excluded.cbegin(), excluded.cend(),
                    [&](const QString &p) { return TextUtil::canonicallyEqual(p, repoPath); }))
        return;
    excluded.append(repoPath);
    save();
}

void StationStore::switchStation(const QString &stationId)
{
    const int index = indexOf(stationId);
    if (index < 0)
        return;
    m_data.activeStationId = m_data.stations[index].id;
    save();
}

Station StationStore::createStation(const std::optional<QString> &name)
{
    const qsizetype count = m_data.stations.size();
    Station station(makeStationId(), name.value_or(QStringLiteral("Station #%1").arg(count + 1)), count);
    m_data.stations.append(station);
    m_data.activeStationId = station.id;
    save();
    return station;
}

void StationStore::renameStation(const QString &stationId, const QString &name)
{
    const QString trimmed = name.trimmed();
    const int index = indexOf(stationId);
    if (trimmed.isEmpty() || index < 0)
        return;
    m_data.stations[index].name = trimmed;
    save();
}

void StationStore::deleteStation(const QString &stationId)
{
    if (m_data.stations.size() < 2)
        return;
    m_data.stations.removeIf([&](const Station &s) { return TextUtil::canonicallyEqual(s.id, stationId); });
    // Deleting every station (duplicate ids in an edited file) must not leave the store empty.
    if (m_data.stations.isEmpty())
        m_data = defaultDocument();
    for (qsizetype i = 0; i < m_data.stations.size(); ++i)
        m_data.stations[i].order = i;
    if (indexOf(m_data.activeStationId) < 0)
        m_data.activeStationId = m_data.stations.first().id;
    save();
}

void StationStore::setStationConcurrency(const QString &stationId, qint64 concurrency)
{
    const int index = indexOf(stationId);
    if (!Station::isAllowedConcurrency(concurrency) || index < 0)
        return;
    m_data.stations[index].concurrency = concurrency;
    save();
}

void StationStore::save()
{
    // A write failure leaves the document in memory as it is, for the next change to write.
    m_file.write(m_data.toJson());
    Q_EMIT saveFailureChanged();
    Q_EMIT changed();
}
