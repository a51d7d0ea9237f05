/*
 * Keeps the saved connection profiles and the workbench's per-profile state, and loads the
 * profiles from the JSON file once, at construction. Each change to the profile list builds an
 * altered copy, publishes it through setInstances, adjusts the selection and then calls
 * saveInstances, which writes the whole list and emits saveFailureChanged and changed. Only the
 * profile list reaches the file. The query, database, schema and error maps change in memory and
 * signal the key they touched, or an empty key when one is replaced whole.
 */
#include "database/DBStore.h"

#include "common/DataFolder.h"

namespace {

JsonDocumentFile::Options fileOptions()
{
    JsonDocumentFile::Options options;
    options.keyOrder = JsonDocumentFile::KeyOrder::Declaration;
    options.pretty = true;
    options.fileMode = 0600; // passwords stand in the file in plain text
    return options;
}

} // namespace

DBStore::DBStore(const QString &fileName, QObject *parent)
    : QObject(parent), m_file(DataFolder::filePath(fileName), fileOptions())
{
    loadInstances();
}

void DBStore::loadInstances()
{
    const auto document = m_file.read();
    if (!document)
        return;
    QList<DBInstance> loaded;
    // An empty array loads as no profiles. Anything but an array, or an array with one entry that
    // fromJson refuses, loads nothing: three entries with the second lacking "port" keep none of
    // them.
    bool decoded = document->is_array();
    if (decoded) {
        for (const auto &entry : *document) {
            const auto instance = DBInstance::fromJson(entry);
            if (!instance) {
                decoded = false;
                break;
            }
            loaded.append(*instance);
        }
    }
    if (!decoded) {
        // One bad entry spoils the file; it is kept aside at the first save, never overwritten.
        m_file.markUnreadable();
        return;
    }
    setInstances(loaded);
    // The list is published before the selection, so a listener of selectedInstanceIdChanged finds
    // the profile. The first profile is selected, or none for an empty file.
    setSelectedInstanceId(m_instances.isEmpty() ? std::nullopt : std::optional<QString>(m_instances.first().id));
}

void DBStore::saveInstances()
{
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const DBInstance &instance : m_instances)
        document.push_back(instance.toJson());
    // The helper creates the file 0600 before any byte and renames over the old one, whose
    // mode therefore no longer matters. A failure keeps the list in memory, shows in
    // saveFailure, and the next change writes it again.
    m_file.write(document);
    // Emitted whether or not the write succeeded.
    Q_EMIT saveFailureChanged();
    Q_EMIT changed();
}

void DBStore::setInstances(QList<DBInstance> instances)
{
    m_instances = std::move(instances);
    Q_EMIT instancesChanged();
}

void DBStore::setSelectedInstanceId(const std::optional<QString> &id)
{
    m_selectedInstanceId = id;
    Q_EMIT selectedInstanceIdChanged();
}

// An id that names no profile, which setSelectedInstanceId allows, gives nullopt.
std::optional<DBInstance> DBStore::selectedInstance() const
{
    if (!m_selectedInstanceId)
        return std::nullopt;
    for (const DBInstance &instance : m_instances) {
        if (instance.id == *m_selectedInstanceId)
            return instance;
    }
    return std::nullopt;
}

// Appended as given, without checking its id against the others, and selected before the save.
void DBStore::addInstance(const DBInstance &instance)
{
    auto list = m_instances;
    list.append(instance);
    setInstances(std::move(list));
    setSelectedInstanceId(instance.id);
    saveInstances();
}

// Only the first profile with a matching id is replaced; an unknown id changes nothing and writes
// nothing.
void DBStore::updateInstance(const DBInstance &instance)
{
    for (qsizetype i = 0; i < m_instances.size(); ++i) {
        if (m_instances[i].id == instance.id) {
            auto list = m_instances;
            list[i] = instance;
            setInstances(std::move(list));
            saveInstances();
            return;
        }
    }
}

// Drops every profile with the id and writes the file even when none matched. The selection moves
// to the first remaining profile only if it was the removed one.
void DBStore::removeInstance(const QString &id)
{
    auto list = m_instances;
    list.removeIf([&](const DBInstance &instance) { return instance.id == id; });
    setInstances(std::move(list));
    if (m_selectedInstanceId == id)
        setSelectedInstanceId(m_instances.isEmpty() ? std::nullopt
                                                    : std::optional<QString>(m_instances.first().id));
    saveInstances();
}

void DBStore::setLastQueryByInstance(const QHash<QString, QString> &value)
{
    m_lastQueryByInstance = value;
    Q_EMIT lastQueryByInstanceChanged(QString());
}

void DBStore::setLastQuery(const QString &id, const QString &text)
{
    m_lastQueryByInstance.insert(id, text);
    Q_EMIT lastQueryByInstanceChanged(id);
}

void DBStore::setDatabasesByInstance(const QHash<QString, QStringList> &value)
{
    m_databasesByInstance = value;
    Q_EMIT databasesByInstanceChanged(QString());
}

void DBStore::setDatabases(const QString &id, const QStringList &names)
{
    m_databasesByInstance.insert(id, names);
    Q_EMIT databasesByInstanceChanged(id);
}

void DBStore::setSchemaByConnection(const QHash<QString, DBSchema> &value)
{
    m_schemaByConnection = value;
    Q_EMIT schemaByConnectionChanged(QString());
}

void DBStore::setSchema(const QString &connectionKey, const DBSchema &schema)
{
    m_schemaByConnection.insert(connectionKey, schema);
    Q_EMIT schemaByConnectionChanged(connectionKey);
}

void DBStore::setDbListErrorByInstance(const QHash<QString, QString> &value)
{
    m_dbListErrorByInstance = value;
    Q_EMIT dbListErrorByInstanceChanged(QString());
}

// Signals the id even when the entry was already absent.
void DBStore::setDbListError(const QString &id, const std::optional<QString> &text)
{
    if (text)
        m_dbListErrorByInstance.insert(id, *text);
    else
        m_dbListErrorByInstance.remove(id);
    Q_EMIT dbListErrorByInstanceChanged(id);
}

void DBStore::setExpandedInstances(const QSet<QString> &value)
{
    m_expandedInstances = value;
    Q_EMIT expandedInstancesChanged();
}

// Signals even when the set already had, or already lacked, the id.
void DBStore::setExpanded(const QString &id, bool expanded)
{
    if (expanded)
        m_expandedInstances.insert(id);
    else
        m_expandedInstances.remove(id);
    Q_EMIT expandedInstancesChanged();
}
