#pragma once

#include "common/JsonDocumentFile.h"
#include "git/models/Station.h"

#include <QObject>
#include <QString>

#include <optional>

// Owner of the stations document and of "stations.json". Every change is saved at once and
// announced through changed(); observers re-read whatever they show. Main thread only.
class StationStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY saveFailureChanged)
    Q_PROPERTY(QString documentNotice READ documentNotice NOTIFY saveFailureChanged)
public:
    // Loads <data folder>/<fileName>. A missing file, or one without stations, is replaced by
    // the default document at once; an unreadable one is left untouched on disk (and kept
    // aside before the first save) while the default document is used in memory.
    explicit StationStore(const QString &fileName = QStringLiteral("stations.json"), QObject *parent = nullptr);

    const StationsData &data() const { return m_data; }
    const QString &url() const { return m_url; }

    // The station named by activeStationId, else the first one.
    Station activeStation() const;
    // Ascending order; equal orders keep their list order.
    QList<Station> sortedStations() const;

    void addWatchedFolder(const QString &path);
    void removeWatchedFolder(const QString &path);
    void excludeRepo(const QString &repoPath);
    void switchStation(const QString &stationId);
    // Without a name: "Station #<count + 1>". The new station becomes active.
    Station createStation(const std::optional<QString> &name = std::nullopt);
    void renameStation(const QString &stationId, const QString &name);
    void deleteStation(const QString &stationId);
    void setStationConcurrency(const QString &stationId, qint64 concurrency);
    void save();
    // "No se pudo guardar <file name>: <reason>" while the document could not be written (the
    // change stays in memory and every later change writes it again); empty once it is saved.
    QString saveFailure() const { return m_file.saveFailure(); }
    // Set once a save kept another program's version of the file aside: names the kept copy.
    QString documentNotice() const { return m_file.notice(); }
    // While the last save failed: keeps what it could not write in the first folder that takes
    // it; the copy's path, or empty.
    QString keepUnsavedCopy(const QStringList &folders) { return m_file.keepUnsavedCopy(folders); }

    static StationsData defaultDocument();

Q_SIGNALS:
    void changed();
    void saveFailureChanged();

private:
    int indexOf(const QString &stationId) const;
    int activeIndex() const;

    QString m_url;
    JsonDocumentFile m_file;
    StationsData m_data;
};
