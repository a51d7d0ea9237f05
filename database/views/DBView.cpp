#include "database/views/DBView.h"

#include "ui/Divider.h"
#include "ui/Palette.h"
#include "ui/ResizableSplit.h"
#include "ui/SystemColors.h"
#include "database/DBStore.h"
#include "ui/SymbolIcon.h"
#include "database/views/DBStyle.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/InlineInstanceForm.h"
#include "database/views/ResultGridModel.h"
#include "database/views/ResultGridView.h"
#include "database/views/SQLEditor.h"
#include "database/views/SQLFindBar.h"
#include "ui/MenuStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include "ui/SaveFailureLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using DBStyle::accent;
using DBStyle::secondary;

QWidget *header(QWidget *parent, const QString &title, int spacing)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(10, 6, 10, 6);
    h->setSpacing(spacing);
    h->addWidget(SymbolIcon::label(QStringLiteral("chevron.down"), 9, secondary(parent)), 0, Qt::AlignVCenter);
    h->addWidget(DBStyle::label(row, title, 10, QFont::Bold, secondary(parent)), 0, Qt::AlignVCenter);
    return row;
}

} // namespace

DBView::DBView(DBStore *store, QWidget *parent, UserDefaults *defaults, DBService::Options options)
    : QWidget(parent), m_store(store), m_service(DBService::create(std::move(options)))
{
    Q_ASSERT(store);
    setObjectName(QStringLiteral("dbView"));
    auto *sidebar = makeSidebar();
    auto *editorPane = makeEditorPane();
    auto *resultPane = makeResultPane();
    m_inner = new ResizableSplit(ResizableSplit::Axis::horizontal, QStringLiteral("Corvenmoor.db.split.sidebar"), 260,
                                 180, 320, sidebar, editorPane, nullptr, defaults);
    m_outer = new ResizableSplit(ResizableSplit::Axis::vertical, QStringLiteral("Corvenmoor.db.split.topBottom"), 260,
                                 140, 200, m_inner, resultPane, this, defaults);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SaveFailureLabel(store, this));
    layout->addWidget(m_outer);

    // Structural changes redraw the sidebar once the change is complete; a typed query
    // (lastQueryByInstance) touches nothing here.
    for (auto signal : {&DBStore::instancesChanged, &DBStore::selectedInstanceIdChanged,
                        &DBStore::expandedInstancesChanged})
        connect(m_store, signal, this, &DBView::scheduleSidebar);
    connect(m_store, &DBStore::databasesByInstanceChanged, this, &DBView::scheduleSidebar);
    connect(m_store, &DBStore::dbListErrorByInstanceChanged, this, &DBView::scheduleSidebar);
    connect(m_service.get(), &DBService::loadingDatabasesForChanged, this, &DBView::scheduleSidebar);
    // The change handlers see the store after the whole update (a database tap changes the
    // selection and the profile together), as do the editor pane's labels and lists.
    connect(m_store, &DBStore::instancesChanged, this, &DBView::scheduleChangeHandlers);
    connect(m_store, &DBStore::selectedInstanceIdChanged, this, &DBView::scheduleChangeHandlers);
    connect(m_store, &DBStore::schemaByConnectionChanged, this, &DBView::refreshEditorPane);
    // The grid follows the last result (kept, hidden, while a new query runs); the pane shows
    // the page of the current state.
    connect(m_service.get(), &DBService::lastResultChanged, this, &DBView::showLastResultInGrid);
    for (auto signal : {&DBService::runningChanged, &DBService::lastResultChanged, &DBService::lastErrorChanged})
        connect(m_service.get(), signal, this, &DBView::refreshResultPane);
    connect(m_service.get(), &DBService::runningChanged, this, &DBView::refreshRunButton);

    m_seenSelectedId = m_store->selectedInstanceId();
    const auto selected = m_store->selectedInstance();
    m_seenSelectedDatabase = selected ? std::optional<QString>(selected->database) : std::nullopt;
    syncSidebar();
    refreshEditorPane();
    refreshRunButton();
    refreshResultPane();
    restoreQueryOnAppear();
}

DBView::~DBView() = default;

// ---------------------------------------------------------------------------------------------
// Sidebar

QWidget *DBView::makeSidebar()
{
    auto *sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("dbSidebar"));
    auto *stack = new QVBoxLayout(sidebar);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *head = header(sidebar, QStringLiteral("INSTANCIAS"), 6);
    auto *h = static_cast<QHBoxLayout *>(head->layout());
    h->addStretch(1);
    m_addButton = new QToolButton(head);
    m_addButton->setAutoRaise(true);
    m_addButton->setObjectName(QStringLiteral("addInstance"));
    connect(m_addButton, &QToolButton::clicked, this, &DBView::toggleCreatingInstance);
    h->addWidget(m_addButton);
    stack->addWidget(head);
    stack->addWidget(new Divider(sidebar));
    m_sidebarList = new DBSidebarList(sidebar);
    m_sidebarModel = new DBSidebarModel(m_sidebarList);
    m_sidebarDelegate = new DBSidebarDelegate(m_sidebarList);
    m_sidebarList->setItemDelegate(m_sidebarDelegate);
    m_sidebarList->setModel(m_sidebarModel);
    m_sidebarList->onPress = [this](const DBSidebarRow &row, bool onChevron) { pressSidebarRow(row, onChevron); };
    m_sidebarList->onMenu = [this](const DBSidebarRow &row, const QPoint &pos) { showInstanceMenu(row, pos); };
    stack->addWidget(m_sidebarList, 1);
    return sidebar;
}

QWidget *DBView::sidebarContent() const
{
    return m_sidebarList->viewport();
}

QModelIndex DBView::sidebarIndex(const QString &instanceId, const std::optional<QString> &database) const
{
    DBSidebarRow probe;
    probe.kind = database ? DBSidebarRow::Kind::Database : DBSidebarRow::Kind::Instance;
    probe.instance.id = instanceId;
    probe.text = database.value_or(QString());
    const int row = m_sidebarModel->indexOfKey(probe.key());
    return row < 0 ? QModelIndex() : m_sidebarModel->index(row);
}

QStringList DBView::sidebarTexts() const
{
    QStringList texts;
    for (const DBSidebarRow &row : m_sidebarModel->rows())
        texts << row.shownTexts();
    return texts;
}

InlineInstanceForm *DBView::openForm() const
{
    return m_createForm ? m_createForm.data() : m_editForm.data();
}

void DBView::deferOnce(bool &pending, void (DBView::*step)())
{
    if (pending)
        return;
    pending = true;
    QMetaObject::invokeMethod(
        this,
        [this, &pending, step] {
            pending = false;
            (this->*step)();
        },
        Qt::QueuedConnection);
}

void DBView::scheduleSidebar()
{
    // Deferred: several store changes of one action are shown together.
    deferOnce(m_sidebarPending, &DBView::syncSidebar);
}

QList<DBSidebarRow> DBView::sidebarRows() const
{
    using Kind = DBSidebarRow::Kind;
    QList<DBSidebarRow> rows;
    auto add = [&rows](Kind kind, const DBInstance &p = {}, const QString &text = {}) -> DBSidebarRow & {
        DBSidebarRow row;
        row.kind = kind;
        row.instance = p;
        row.text = text;
        rows << row;
        return rows.last();
    };
    if (m_creatingInstance)
        add(Kind::CreateForm);
    const QList<DBInstance> &instances = m_store->instances();
    if (instances.isEmpty() && !m_creatingInstance)
        add(Kind::Empty);
    const std::optional<QString> selectedId = m_store->selectedInstanceId();
    QSet<QString> listed;
    for (const DBInstance &p : instances) {
        if (listed.contains(p.id))
            continue; // one row per profile id, even in a hand-edited file
        listed.insert(p.id);
        if (m_editingInstanceId == p.id) {
            add(Kind::EditForm, p);
            continue;
        }
        DBSidebarRow &row = add(Kind::Instance, p);
        row.selected = selectedId == p.id;
        row.expanded = m_store->expandedInstances().contains(p.id);
        if (!row.expanded)
            continue;
        if (m_service->loadingDatabasesFor().contains(p.id)) {
            add(Kind::Loading, p);
        } else if (const auto error = m_store->dbListErrorByInstance().constFind(p.id);
                   error != m_store->dbListErrorByInstance().cend()) {
            add(Kind::ListError, p, error.value());
        } else if (const auto cached = m_store->databasesByInstance().constFind(p.id);
                   cached != m_store->databasesByInstance().cend()) {
            if (cached->isEmpty())
                add(Kind::NoDatabases, p);
            QSet<QString> names;
            for (const QString &name : *cached) {
                if (names.contains(name))
                    continue;
                names.insert(name);
                add(Kind::Database, p, name).selected = selectedId == p.id && p.database == name;
            }
        }
    }
    return rows;
}

void DBView::syncSidebar()
{
    const bool creating = m_creatingInstance;
    // The sidebar follows every change of the store; the button's icon only the open form.
    const QString symbol = creating ? QStringLiteral("xmark.circle") : QStringLiteral("plus.circle");
    if (m_addButton->property("symbol").toString() != symbol) {
        m_addButton->setIcon(QIcon(SymbolIcon::pixmap(symbol, 14, secondary(this), devicePixelRatioF())));
        m_addButton->setProperty("symbol", symbol);
        m_addButton->setToolTip(creating ? QStringLiteral("Cancelar") : QStringLiteral("Nueva instancia"));
    }

    // A closed form goes with its row; an open one stays in its row with its unsaved input.
    if (!creating)
        m_createForm = nullptr;
    if (m_editForm && (!m_editingInstanceId || m_editForm->initial()->id != *m_editingInstanceId))
        m_editForm = nullptr;

    m_sidebarModel->setRows(sidebarRows());

    for (int i = 0; i < m_sidebarModel->rowCount(); ++i) {
        const DBSidebarRow &row = m_sidebarModel->row(i);
        using Kind = DBSidebarRow::Kind;
        if (row.kind != Kind::CreateForm && row.kind != Kind::EditForm && row.kind != Kind::Loading
            && row.kind != Kind::ListError)
            continue;
        const QModelIndex index = m_sidebarModel->index(i);
        QWidget *current = m_sidebarList->indexWidget(index);
        if (current && (row.kind != Kind::ListError || current->property("errorText").toString() == row.text))
            continue;
        m_sidebarList->setIndexWidget(index, makeRowWidget(row));
        m_sidebarDelegate->rowWidgetResized(index);
    }
}

namespace {
// An open form stands in its row with a divider under it.
QWidget *withDivider(QWidget *form)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(form);
    v->addWidget(new Divider(box));
    return box;
}
} // namespace

QWidget *DBView::makeRowWidget(const DBSidebarRow &row)
{
    using Kind = DBSidebarRow::Kind;
    switch (row.kind) {
    case Kind::CreateForm:
        if (!m_createForm) {
            m_createForm = new InlineInstanceForm(
                std::nullopt,
                [this](const DBInstance &p) {
                    m_store->addInstance(p);
                    m_creatingInstance = false;
                    scheduleSidebar();
                },
                [this] {
                    m_creatingInstance = false;
                    scheduleSidebar();
                });
        }
        return withDivider(m_createForm);
    case Kind::EditForm:
        if (!m_editForm) {
            m_editForm = new InlineInstanceForm(
                row.instance,
                [this](const DBInstance &edited) {
                    m_store->updateInstance(edited);
                    m_editingInstanceId.reset();
                    scheduleSidebar();
                },
                [this] {
                    m_editingInstanceId.reset();
                    scheduleSidebar();
                });
        }
        return withDivider(m_editForm);
    case Kind::Loading: {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("databasesLoading"));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(32, 4, 0, 4);
        h->setSpacing(6);
        auto *spinner = new QProgressBar(line);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        h->addWidget(spinner);
        h->addWidget(DBStyle::label(line, QStringLiteral("Cargando bases..."), 10, QFont::Normal, secondary(this)));
        h->addStretch(1);
        return line;
    }
    case Kind::ListError:
        return makeListError(row.instance, row.text);
    default:
        return nullptr;
    }
}

void DBView::pressSidebarRow(const DBSidebarRow &row, bool onChevron)
{
    switch (row.kind) {
    case DBSidebarRow::Kind::Instance:
        if (onChevron)
            toggleExpanded(row.instance);
        else
            toggleInstanceSelection(row.selected, row.instance);
        break;
    case DBSidebarRow::Kind::Database:
        selectDatabase(row.instance, row.selected, row.text);
        break;
    default:
        break;
    }
}

void DBView::showInstanceMenu(const DBSidebarRow &row, const QPoint &globalPos)
{
    const DBInstance p = row.instance;
    QMenu menu(this);
    menu.addAction(row.expanded ? QStringLiteral("Cerrar bases") : QStringLiteral("Listar bases"), this,
                   [this, p] { toggleExpanded(p); });
    menu.addAction(QStringLiteral("Editar"), this, [this, p] { beginEditingInstance(p); });
    MenuStyle::markDestructive(menu.addAction(QStringLiteral("Eliminar"), this, [this, p] { deleteInstance(p); }));
    menu.exec(globalPos);
}

QWidget *DBView::makeListError(const DBInstance &p, const QString &errorText)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("databaseListErrorBlock"));
    block->setProperty("errorText", errorText);
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(32, 6, 8, 6);
    v->setSpacing(6);
    auto *error = DBStyle::label(block, errorText, 10, QFont::Normal, Palette::red());
    error->setObjectName(QStringLiteral("databaseListError"));
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(error);
    if (errorText.contains(QStringLiteral("sqlcmd no está instalado"))) {
        auto *copy = new QPushButton(block);
        copy->setObjectName(QStringLiteral("copyInstallCommand"));
        auto *ch = new QHBoxLayout(copy);
        ch->setContentsMargins(6, 2, 6, 2);
        ch->setSpacing(4);
        ch->addWidget(SymbolIcon::label(QStringLiteral("doc.on.doc"), 10, palette().color(QPalette::ButtonText)));
        auto *label = new QLabel(copy);
        label->setTextFormat(Qt::MarkdownText); // a fixed label: the command in code style
        label->setText(QStringLiteral("Copiar `brew install sqlcmd`"));
        label->setFont(DBStyle::font(this, 10));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        ch->addWidget(label);
        copy->setMinimumSize(ch->sizeHint());
        copy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(copy, &QPushButton::clicked, this, [] {
            QClipboard *clipboard = QApplication::clipboard();
            clipboard->clear();
            clipboard->setText(QStringLiteral("brew install sqlcmd"));
        });
        v->addWidget(copy, 0, Qt::AlignLeft);
    }
    auto *retry = new QPushButton(QStringLiteral("Reintentar"), block);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setFlat(true);
    retry->setFont(DBStyle::font(this, 10));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                             .arg(accent(this).name()));
    connect(retry, &QPushButton::clicked, this, [this, p] { retryDatabaseList(p); });
    v->addWidget(retry, 0, Qt::AlignLeft);
    return block;
}

// ---------------------------------------------------------------------------------------------
// Operations

void DBView::toggleCreatingInstance()
{
    m_editingInstanceId.reset();
    m_creatingInstance = !m_creatingInstance;
    scheduleSidebar();
}

void DBView::toggleInstanceSelection(bool selected, const DBInstance &instance)
{
    m_store->setSelectedInstanceId(selected ? std::nullopt : std::optional<QString>(instance.id));
}

void DBView::toggleExpanded(const DBInstance &instance)
{
    if (m_store->expandedInstances().contains(instance.id)) {
        m_store->setExpanded(instance.id, false);
        return;
    }
    m_store->setExpanded(instance.id, true);
    if (m_store->databasesByInstance().contains(instance.id))
        return;
    loadDatabasesTask(instance);
}

void DBView::loadDatabasesTask(const DBInstance &instance)
{
    // Bound to the store, not the view: a listing still fills the cache after the tab is left.
    QPointer<DBStore> store = m_store;
    const QString id = instance.id;
    m_service->listDatabases(instance).then(m_store, [store, id](DBExpected<QStringList> result) {
        if (!store)
            return;
        if (result.ok()) {
            store->setDatabases(id, result.value());
            store->setDbListError(id, std::nullopt);
        } else {
            store->setDbListError(id, result.failure().description());
        }
    });
}

void DBView::beginEditingInstance(const DBInstance &instance)
{
    m_creatingInstance = false;
    m_editingInstanceId = instance.id;
    scheduleSidebar();
}

void DBView::deleteInstance(const DBInstance &instance)
{
    m_store->removeInstance(instance.id);
}

void DBView::retryDatabaseList(const DBInstance &instance)
{
    QHash<QString, QStringList> lists = m_store->databasesByInstance();
    if (lists.remove(instance.id))
        m_store->setDatabasesByInstance(lists);
    m_store->setDbListError(instance.id, std::nullopt);
    toggleExpanded(instance);
    toggleExpanded(instance);
}

void DBView::selectDatabase(const DBInstance &instance, bool active, const QString &name)
{
    DBInstance copy = instance;
    if (active) {
        copy.database.clear();
    } else {
        copy.database = name;
        m_store->setSelectedInstanceId(instance.id);
    }
    m_store->updateInstance(copy);
}

void DBView::scheduleChangeHandlers()
{
    deferOnce(m_handlersPending, &DBView::runChangeHandlers);
}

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
    if (id)
        setSql(m_store->lastQueryByInstance().value(*id));
    loadSchemaIfNeeded();
}

void DBView::restoreQueryOnAppear()
{
    if (const auto id = m_store->selectedInstanceId()) {
        if (const auto it = m_store->lastQueryByInstance().constFind(*id); it != m_store->lastQueryByInstance().cend())
            setSql(*it);
    }
    loadSchemaIfNeeded();
}

void DBView::loadSchemaIfNeeded()
{
    const auto p = m_store->selectedInstance();
    if (!p || p->database.isEmpty())
        return;
    const QString key = DBStore::connectionKey(*p);
    if (m_store->schemaByConnection().contains(key))
        return;
    QPointer<DBStore> store = m_store;
    m_service->fetchSchema(*p).then(m_store, [store, key](DBExpected<DBSchema> result) {
        // A failed schema only means completion without table and column names.
        if (store && result.ok())
            store->setSchema(key, result.value());
    });
}

void DBView::rememberQuery(const QString &text)
{
    if (const auto id = m_store->selectedInstanceId())
        m_store->setLastQuery(*id, text);
}

void DBView::setSql(const QString &text)
{
    m_editor->setSqlText(text); // its change notification updates m_sql and remembers it
    m_sql = text;
}

void DBView::runOrCancel()
{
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
    const QString trimmed = selectedText.value_or(m_sql).trimmed();
    if (trimmed.isEmpty())
        return;
    m_service->run(trimmed, *p);
}

void DBView::copyResultAsTSV(const QStringList &columns, const QList<QStringList> &rows)
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(ResultGridModel::resultAsTSV(columns, rows));
}

// ---------------------------------------------------------------------------------------------
// Editor pane

QWidget *DBView::makeEditorPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("dbEditorPane"));
    auto *stack = new QVBoxLayout(pane);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *head = header(pane, QStringLiteral("EDITOR SQL"), 6);
    auto *h = static_cast<QHBoxLayout *>(head->layout());
    h->addStretch(1);
    m_instanceName = DBStyle::label(head, QString(), 10, QFont::Normal, secondary(this));
    m_instanceName->setObjectName(QStringLiteral("selectedInstanceName"));
    h->addWidget(m_instanceName);
    m_runButton = new QPushButton(head);
    m_runButton->setObjectName(QStringLiteral("runButton"));
    m_runButton->setFont(DBStyle::font(this, 11));
    m_runButton->setAutoDefault(false);
    connect(m_runButton, &QPushButton::clicked, this, &DBView::runOrCancel);
    // The editor takes Ctrl+Return itself while it has the keyboard (it runs its selection).
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (m_runButton->isEnabled())
            runOrCancel();
    });
    h->addWidget(m_runButton);
    stack->addWidget(head);
    stack->addWidget(new Divider(pane));
    m_editor = new SQLEditor(pane);
    m_editor->setObjectName(QStringLiteral("sqlEditor"));
    m_editor->onCommandReturn = [this](std::optional<QString> selected) { runQuery(selected); };
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editor->toPlainText();
        if (text == m_sql)
            return;
        m_sql = text;
        rememberQuery(text);
    });
    stack->addWidget(new SQLFindBar(m_editor, pane));
    stack->addWidget(m_editor, 1);
    return pane;
}

std::optional<DBSchema> DBView::currentSchema() const
{
    const auto p = m_store->selectedInstance();
    if (!p)
        return std::nullopt;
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
    m_instanceName->setText(p ? p->name : QString());
    m_instanceName->setVisible(p.has_value());
    m_runButton->setEnabled(p.has_value());
    m_editor->setSchema(completionTables(), completionColumns());
}

// ---------------------------------------------------------------------------------------------
// Result pane

QWidget *DBView::makeResultPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("dbResultPane"));
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *head = header(pane, QStringLiteral("RESULTADO"), 6);
    auto *h = static_cast<QHBoxLayout *>(head->layout());
    m_statistics = DBStyle::label(head, QString(), 10, QFont::Normal, secondary(this));
    m_statistics->setObjectName(QStringLiteral("resultStatistics"));
    h->addWidget(m_statistics);
    h->addStretch(1);
    m_copyButton = new QToolButton(head);
    m_copyButton->setObjectName(QStringLiteral("copyResult"));
    m_copyButton->setAutoRaise(true);
    m_copyButton->setToolTip(QStringLiteral("Copiar como TSV"));
    m_copyButton->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 14, secondary(this), devicePixelRatioF())));
    connect(m_copyButton, &QToolButton::clicked, this, [this] {
        if (const auto &r = m_service->lastResult())
            copyResultAsTSV(r->columns, r->rows);
    });
    h->addWidget(m_copyButton);
    layout->addWidget(head);
    layout->addWidget(new Divider(pane));

    // One page per state, made once: replacing a widget that a screen reader has walked makes
    // Qt drop every interface it cached for it, and the grid's can be many.
    m_resultStack = new QStackedWidget(pane);
    m_resultStack->setObjectName(QStringLiteral("resultBody"));
    layout->addWidget(m_resultStack, 1);

    m_progressPage = new QWidget(m_resultStack);
    auto *v = new QVBoxLayout(m_progressPage);
    v->setContentsMargins(8, 8, 8, 8);
    auto *progress = new QProgressBar(m_progressPage);
    progress->setObjectName(QStringLiteral("queryProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(80, 10);
    v->addWidget(progress, 0, Qt::AlignHCenter);
    v->addStretch(1);
    m_resultStack->addWidget(m_progressPage);

    auto *scroll = new QScrollArea(m_resultStack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_errorText = DBStyle::label(scroll, QString(), 12, QFont::Normal, Palette::red());
    m_errorText->setObjectName(QStringLiteral("queryErrorText"));
    m_errorText->setFont(mono);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setContentsMargins(12, 12, 12, 12);
    scroll->setWidget(m_errorText);
    m_errorPage = scroll;
    m_resultStack->addWidget(m_errorPage);

    m_grid = new ResultGridView(QueryResult{}, 180, 24, 50, m_resultStack);
    m_grid->setObjectName(QStringLiteral("resultGrid"));
    m_resultStack->addWidget(m_grid);

    m_message = DBStyle::label(m_resultStack, QString(), 11, QFont::Normal, secondary(this));
    m_message->setObjectName(QStringLiteral("resultMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_resultStack->addWidget(m_message);
    return pane;
}

QWidget *DBView::resultBody() const
{
    return m_resultStack->currentWidget();
}

QString DBView::statisticsText(const QueryResult &r)
{
    return QStringLiteral("· ") + QString::asprintf("%.0fms", r.elapsed * 1000) + QStringLiteral(" · ")
        + (r.notice ? *r.notice : QString::number(r.rowCount) + QStringLiteral(" filas"));
}

void DBView::showLastResultInGrid()
{
    const auto &result = m_service->lastResult();
    const bool shown = result && !result->columns.isEmpty();
    // A result without columns, or none, empties the grid rather than keep the last one's rows.
    if (!shown && m_grid->gridModel()->result().columns.isEmpty())
        return;
    m_grid->setResult(shown ? *result : QueryResult{});
}

void DBView::refreshRunButton()
{
    // A style sheet re-polishes the button and a new icon is painted, so this follows the
    // running state alone, not every result or error.
    const bool running = m_service->running();
    const QString symbol = running ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill");
    m_runButton->setText(running ? QStringLiteral("Cancelar") : QStringLiteral("Ejecutar (Ctrl+↩)"));
    const QColor tint = running ? SystemColors::red() : palette().color(QPalette::Highlight);
    m_runButton->setIcon(QIcon(SymbolIcon::pixmap(symbol, 14, Qt::white, devicePixelRatioF())));
    m_runButton->setProperty("symbol", symbol);
    m_runButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 8px; }"
                                              " QPushButton:disabled { background: %2; color: rgba(255,255,255,150); }")
                                   .arg(tint.name(), secondary(this, 0.6).name(QColor::HexArgb)));
}

void DBView::refreshResultPane()
{
    const bool running = m_service->running();
    const auto &result = m_service->lastResult();
    const auto &error = m_service->lastError();

    m_statistics->setVisible(result.has_value());
    m_statistics->setText(result ? statisticsText(*result) : QString());
    m_copyButton->setVisible(result && !result->rows.isEmpty());

    if (running) {
        m_resultStack->setCurrentWidget(m_progressPage);
    } else if (error) {
        if (m_errorText->text() != *error) {
            m_errorText->setText(*error);
            m_errorPage->verticalScrollBar()->setValue(0); // a new text is read from its start
        }
        m_resultStack->setCurrentWidget(m_errorPage);
    } else if (result && !result->columns.isEmpty()) {
        m_resultStack->setCurrentWidget(m_grid);
    } else {
        const bool notice = result.has_value();
        m_message->setText(notice ? result->notice.value_or(QStringLiteral("Sin filas"))
                                  : QStringLiteral("Ejecutá una consulta para ver resultados aquí."));
        m_message->setFont(DBStyle::font(this, notice ? 12 : 11));
        m_resultStack->setCurrentWidget(m_message);
    }
}
