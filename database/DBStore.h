#pragma once

#include "common/JsonDocumentFile.h"
#include "database/DBInstance.h"
#include "database/DBSchema.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The saved connection profiles ("db-instances.json", owner-only because it holds passwords)
// and the per-profile state the workbench shows, which lives in memory only.
class DBStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<DBInstance> instances READ instances NOTIFY instancesChanged)
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY saveFailureChanged)
    Q_PROPERTY(QString documentNotice READ documentNotice NOTIFY saveFailureChanged)
    Q_PROPERTY(QString selectedInstanceId READ selectedInstanceIdText WRITE setSelectedInstanceIdText
                   NOTIFY selectedInstanceIdChanged)
    Q_PROPERTY(QHash<QString, QString> lastQueryByInstance READ lastQueryByInstance WRITE
                   setLastQueryByInstance NOTIFY lastQueryByInstanceChanged)
    Q_PROPERTY(QHash<QString, QStringList> databasesByInstance READ databasesByInstance WRITE
                   setDatabasesByInstance NOTIFY databasesByInstanceChanged)
    Q_PROPERTY(QHash<QString, DBSchema> schemaByConnection READ schemaByConnection WRITE
                   setSchemaByConnection NOTIFY schemaByConnectionChanged)
    Q_PROPERTY(QHash<QString, QString> dbListErrorByInstance READ dbListErrorByInstance WRITE
                   setDbListErrorByInstance NOTIFY dbListErrorByInstanceChanged)
    Q_PROPERTY(QSet<QString> expandedInstances READ expandedInstances WRITE setExpandedInstances NOTIFY
                   expandedInstancesChanged)
public:
    static constexpr const char *defaultFileName = "db-instances.json";

    // Fixes the file in the program's data folder (created when missing) and loads it.
    explicit DBStore(const QString &fileName = QString::fromLatin1(defaultFileName),
                     QObject *parent = nullptr);

    QString url() const { return m_file.path(); }

    const QList<DBInstance> &instances() const { return m_instances; }
    const std::optional<QString> &selectedInstanceId() const { return m_selectedInstanceId; }
    void setSelectedInstanceId(const std::optional<QString> &id);
    std::optional<DBInstance> selectedInstance() const;

    void addInstance(const DBInstance &instance);
    void updateInstance(const DBInstance &instance);
    void removeInstance(const QString &id);
    // "No se pudo guardar <file name>: <reason>" while the document could not be written (the
    // change stays in memory and every later change writes it again); empty once it is saved.
    QString saveFailure() const { return m_file.saveFailure(); }
    // Set once a save kept another program's version of the file aside: names the kept copy.
    QString documentNotice() const { return m_file.notice(); }
    // While the last save failed: keeps what it could not write in the first folder that takes
    // it; the copy's path, or empty.
    QString keepUnsavedCopy(const QStringList &folders) { return m_file.keepUnsavedCopy(folders); }

    static QString connectionKey(const DBInstance &instance) { return instance.id + u':' + instance.database; }

    const QHash<QString, QString> &lastQueryByInstance() const { return m_lastQueryByInstance; }
    void setLastQueryByInstance(const QHash<QString, QString> &value);
    void setLastQuery(const QString &id, const QString &text);

    const QHash<QString, QStringList> &databasesByInstance() const { return m_databasesByInstance; }
    void setDatabasesByInstance(const QHash<QString, QStringList> &value);
    void setDatabases(const QString &id, const QStringList &names);

    const QHash<QString, DBSchema> &schemaByConnection() const { return m_schemaByConnection; }
    void setSchemaByConnection(const QHash<QString, DBSchema> &value);
    void setSchema(const QString &connectionKey, const DBSchema &schema);

    const QHash<QString, QString> &dbListErrorByInstance() const { return m_dbListErrorByInstance; }
    void setDbListErrorByInstance(const QHash<QString, QString> &value);
    // nullopt clears the entry.
    void setDbListError(const QString &id, const std::optional<QString> &text);

    const QSet<QString> &expandedInstances() const { return m_expandedInstances; }
    void setExpandedInstances(const QSet<QString> &value);
    void setExpanded(const QString &id, bool expanded);

    // Writes the profile list (every change to it ends with this); a failure shows in saveFailure.
    void saveInstances();

Q_SIGNALS:
    void instancesChanged();
    void selectedInstanceIdChanged();
    void lastQueryByInstanceChanged(const QString &id); // empty id: the whole map was replaced
    void databasesByInstanceChanged(const QString &id);
    void schemaByConnectionChanged(const QString &connectionKey);
    void dbListErrorByInstanceChanged(const QString &id);
    void expandedInstancesChanged();
    // After every save, also when the file could not be written.
    void changed();
    void saveFailureChanged();

private:
    void loadInstances();
    QString selectedInstanceIdText() const { return m_selectedInstanceId.value_or(QString()); }
    void setSelectedInstanceIdText(const QString &id)
    {
        setSelectedInstanceId(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    }
    void setInstances(QList<DBInstance> instances);

    JsonDocumentFile m_file;
    QList<DBInstance> m_instances;
    std::optional<QString> m_selectedInstanceId;
    QHash<QString, QString> m_lastQueryByInstance;
    QHash<QString, QStringList> m_databasesByInstance;
    QHash<QString, DBSchema> m_schemaByConnection;
    QHash<QString, QString> m_dbListErrorByInstance;
    QSet<QString> m_expandedInstances;
};
