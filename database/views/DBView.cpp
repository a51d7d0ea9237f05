/*
 * Builds the database tab from three panes in two nested splits (sidebar beside editor, that pair
 * above the results) and joins them through the shared store and a service owned by this view.
 * Store signals about profiles and selection are gathered into one queued pass. That pass compares
 * the selection with the one last seen, restores the profile's remembered query when the profile
 * changes, and fetches a schema when the selected connection has none cached. Editor edits are
 * mirrored into m_sql and remembered per profile. A run takes the editor's selection or its whole
 * text and goes to the service, whose running state drives the editor pane.
 */
#include "database/views/DBView.h"

#include "ui/Accessibility.h"

#include "database/DBStore.h"
#include "database/views/DBEditorPane.h"
#include "database/views/DBResultPane.h"
#include "database/views/DBSidebarPane.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/SQLEditor.h"
#include "ui/ResizableSplit.h"

#include "ui/SaveFailureLabel.h"
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

DBView::DBView(DBStore *store, QWidget *parent, UserDefaults *defaults, DBService::Options options)
    : QWidget(parent), m_store(store), m_service(DBService::create(std::move(options)))
{
    Q_ASSERT(store);
    setObjectName(QStringLiteral("dbView"));
    // The sidebar and the result pane take the service by reference, so m_service must already
    // exist here; the initializer list creates it before the body runs.
    m_sidebar = new DBSidebarPane(m_store, *m_service);
    m_editorPane = new DBEditorPane;
    m_resultPane = new DBResultPane(*m_service);
    // The inner split puts the sidebar beside the editor; the outer split stacks that pair above
    // the result pane. Each split gets its own settings key and the same defaults store.
    m_inner = new ResizableSplit(ResizableSplit::Axis::horizontal, QStringLiteral("Corvenmoor.db.split.sidebar"), 260,
                                 180, 320, m_sidebar, m_editorPane, nullptr, defaults);
    m_outer = new ResizableSplit(ResizableSplit::Axis::vertical, QStringLiteral("Corvenmoor.db.split.topBottom"), 260,
                                 140, 200, m_inner, m_resultPane, this, defaults);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SaveFailureLabel(store, this));
    layout->addWidget(m_outer);
    Accessibility::setPanes(this, {m_sidebar, m_editorPane, m_resultPane});

    connect(m_editorPane, &DBEditorPane::runOrCancelPressed, this, &DBView::runOrCancel);
    // The editor takes Ctrl+Return itself while it has the keyboard (it runs its selection),
    // as does an open profile form (it saves).
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // WidgetWithChildrenShortcut makes the shortcut fire only while the keyboard is inside this
    // view, so another tab's view never receives it.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // Going through the run button's enabled state makes the shortcut do nothing whenever the
        // button could not be pressed either.
        if (runButton()->isEnabled())
            runOrCancel();
    });
    SQLEditor *sqlEditor = m_editorPane->editor();
    sqlEditor->onCommandReturn = [this](std::optional<QString> selected) { runQuery(selected); };
    connect(sqlEditor, &QPlainTextEdit::textChanged, this, [this, sqlEditor] {
        const QString text = sqlEditor->toPlainText();
        // Notifications that leave the text equal to the one last seen do nothing, so an unchanged
        // text is not stored again.
        if (text == m_sql)
            return;
        m_sql = text;
        rememberQuery(text);
    });
    connect(m_service.get(), &DBService::runningChanged, this, [this] { m_editorPane->setRunning(m_service->running()); });

    // The change handlers see the store after the whole update (a database tap changes the
    // selection and the profile together), as do the editor pane's labels and lists.
    connect(m_store, &DBStore::instancesChanged, this, &DBView::scheduleChangeHandlers);
    connect(m_store, &DBStore::selectedInstanceIdChanged, this, &DBView::scheduleChangeHandlers);
    // A new schema changes no selection, so only the name label and completion lists are
    // refreshed, directly and without the queued pass.
    connect(m_store, &DBStore::schemaByConnectionChanged, this, &DBView::refreshEditorPane);

    // Seeding the seen selection with the current one keeps the first queued pass from treating
    // the starting selection as a change.
    m_seenSelectedId = m_store->selectedInstanceId();
    const auto selected = m_store->selectedInstance();
    m_seenSelectedDatabase = selected ? std::optional<QString>(selected->database) : std::nullopt;
    refreshEditorPane();
    restoreQueryOnAppear();
}

DBView::~DBView() = default;

// ---------------------------------------------------------------------------------------------
// The panes' parts

bool DBView::creatingInstance() const { return m_sidebar->creatingInstance(); }
std::optional<QString> DBView::editingInstanceId() const { return m_sidebar->editingInstanceId(); }
SQLEditor *DBView::editor() const { return m_editorPane->editor(); }
QPushButton *DBView::runButton() const { return m_editorPane->runButton(); }
QLabel *DBView::instanceNameLabel() const { return m_editorPane->instanceNameLabel(); }
QToolButton *DBView::addButton() const { return m_sidebar->addButton(); }
QToolButton *DBView::copyButton() const { return m_resultPane->copyButton(); }
QLabel *DBView::statisticsLabel() const { return m_resultPane->statisticsLabel(); }
DBSidebarList *DBView::sidebarList() const { return m_sidebar->list(); }
QWidget *DBView::sidebarContent() const { return m_sidebar->list()->viewport(); }
QStringList DBView::sidebarTexts() const { return m_sidebar->texts(); }
InlineInstanceForm *DBView::openForm() const { return m_sidebar->openForm(); }
QWidget *DBView::resultBody() const { return m_resultPane->body(); }
ResultGridView *DBView::resultGrid() const { return m_resultPane->grid(); }
QString DBView::statisticsText(const QueryResult &result) { return DBResultPane::statisticsText(result); }

QModelIndex DBView::sidebarIndex(const QString &instanceId, const std::optional<QString> &database) const
{
    return m_sidebar->indexOf(instanceId, database);
}

// ---------------------------------------------------------------------------------------------
// Operations

void DBView::toggleCreatingInstance() { m_sidebar->toggleCreatingInstance(); }
void DBView::toggleInstanceSelection(bool selected, const DBInstance &instance)
{
    m_sidebar->toggleInstanceSelection(selected, instance);
}
void DBView::toggleExpanded(const DBInstance &instance) { m_sidebar->toggleExpanded(instance); }
void DBView::beginEditingInstance(const DBInstance &instance) { m_sidebar->beginEditingInstance(instance); }
void DBView::deleteInstance(const DBInstance &instance) { m_sidebar->deleteInstance(instance); }

// Several store signals raised by one update schedule a single pass. The flag stays set until the
// queued call runs and is cleared before the handlers, so signals raised by the handlers can queue
// another pass.
void DBView::scheduleChangeHandlers()
{
    if (m_handlersPending)
        return;
    m_handlersPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_handlersPending = false;
            runChangeHandlers();
        },
        Qt::QueuedConnection);
}

// Compares the selection with the previous pass. Example: switching from profile A to profile B
// calls selectedInstanceChanged, which loads B's query and schema. Tapping another database of A
// changes only the database, so only the schema load runs. The editor pane is refreshed on every
// pass.
void DBView::runChangeHandlers()
{
    const std::optional<QString> id = m_store->selectedInstanceId();
    const auto selected = m_store->selectedInstance();
    const std::optional<QString> database = selected ? std::optional<QString>(selected->database) : std::nullopt;
    const bool idChanged = id != m_seenSelectedId;
    const bool databaseChanged = database != m_seenSelectedDatabase;
    m_seenSelectedId = id;
    m_seenSelectedDatabase = database;
    if (idChanged)
        selectedInstanceChanged(id);
    if (databaseChanged)
        loadSchemaIfNeeded();
    refreshEditorPane();
}

void DBView::selectedInstanceChanged(const std::optional<QString> &id)
{
    // value() gives an empty string for a profile with no remembered query, so switching to that
    // profile clears the editor.
    if (id)
        setSql(m_store->lastQueryByInstance().value(*id));
    loadSchemaIfNeeded();
}

void DBView::restoreQueryOnAppear()
{
    // Unlike selectedInstanceChanged, this sets the editor only when a query was remembered, and
    // leaves it as it is otherwise.
    if (const auto id = m_store->selectedInstanceId()) {
        if (const auto it = m_store->lastQueryByInstance().constFind(*id); it != m_store->lastQueryByInstance().cend())
            setSql(*it);
    }
    loadSchemaIfNeeded();
}

void DBView::loadSchemaIfNeeded()
{
    const auto p = m_store->selectedInstance();
    // A profile with no database gets no fetch, and neither does a connection whose schema is
    // already cached under its connectionKey.
    if (!p || p->database.isEmpty())
        return;
    const QString key = DBStore::connectionKey(*p);
    if (m_store->schemaByConnection().contains(key))
        return;
    // The store is held through a QPointer, so the continuation writes nothing if the store is
    // gone by the time the fetch ends. The result goes under the key computed now, even if the
    // selection has moved on.
    QPointer<DBStore> store = m_store;
    m_service->fetchSchema(*p).then(m_store, [store, key](DBExpected<DBSchema> result) {
        // A failed schema only means completion without table and column names.
        if (store && result.ok())
            store->setSchema(key, result.value());
    });
}

void DBView::rememberQuery(const QString &text)
{
    // With no profile selected the text is not remembered anywhere.
    if (const auto id = m_store->selectedInstanceId())
        m_store->setLastQuery(*id, text);
}

void DBView::setSql(const QString &text)
{
    editor()->setSqlText(text); // its change notification updates m_sql and remembers it
    m_sql = text;
}

void DBView::runOrCancel()
{
    // One action toggles: while a query runs it cancels it, otherwise it starts the whole editor
    // text.
    if (m_service->running())
        m_service->cancel();
    else
        runQuery(std::nullopt);
}

void DBView::runQuery(const std::optional<QString> &selectedText)
{
    const auto p = m_store->selectedInstance();
    if (!p)
        return;
    // A selection passed by the editor takes precedence over the whole text, and input of only
    // whitespace runs nothing. Example: a selection of "  SELECT 1 " runs "SELECT 1".
    const QString trimmed = selectedText.value_or(m_sql).trimmed();
    if (trimmed.isEmpty())
        return;
    // The query runs against the profile selected at the moment of the call.
    m_service->run(trimmed, *p);
}

// ---------------------------------------------------------------------------------------------
// Completion

std::optional<DBSchema> DBView::currentSchema() const
{
    const auto p = m_store->selectedInstance();
    if (!p)
        return std::nullopt;
    // The cache is keyed by connection, so two profiles with the same connectionKey share one
    // schema.
    const auto it = m_store->schemaByConnection().constFind(DBStore::connectionKey(*p));
    if (it == m_store->schemaByConnection().cend())
        return std::nullopt;
    return *it;
}

QStringList DBView::completionTables() const
{
    const auto schema = currentSchema();
    if (!schema)
        return {};
    QStringList names = schema->tables.keys();
    // Code-point order: UTF-16 units alone would put characters beyond U+FFFF before U+E000..U+FFFF.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return names;
}

QStringList DBView::completionColumns() const
{
    const auto schema = currentSchema();
    if (!schema)
        return {};
    // Gathers the columns of every table in the order the tables are iterated, and QSet keeps a
    // name from appearing twice. Example: tables with (id, name) and (id, total) give id, name,
    // total.
    QStringList columns;
    QSet<QString> seen;
    for (const QStringList &list : schema->tables) {
        for (const QString &c : list) {
            if (!seen.contains(c)) {
                seen.insert(c);
                columns << c;
            }
        }
    }
    return columns;
}

void DBView::refreshEditorPane()
{
    const auto p = m_store->selectedInstance();
    // With no profile selected the name is cleared, and both completion lists come back empty.
    m_editorPane->setSelectedName(p ? std::optional<QString>(p->name) : std::nullopt);
    editor()->setSchema(completionTables(), completionColumns());
}
