#include "database/views/DBView.h"

#include "ui/Divider.h"
#include "ui/Palette.h"
#include "ui/ResizableSplit.h"
#include "ui/SystemColors.h"
#include "database/DBStore.h"
#include "ui/SymbolIcon.h"
#include "database/views/DBStyle.h"
#include "database/views/InlineInstanceForm.h"
#include "database/views/ResultGridModel.h"
#include "database/views/ResultGridView.h"
#include "database/views/SQLEditor.h"
#include "database/views/SQLFindBar.h"
#include "ui/MenuStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using DBStyle::accent;
using DBStyle::secondary;

// A label that cuts its one line of text with an ellipsis where it lacks room.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString &full, Qt::TextElideMode mode, QWidget *parent)
        : QLabel(parent), m_full(full), m_mode(mode)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(Qt::convertFromPlainText(full)); // a name with markup stays text
        setText(full);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(m_full, m_mode, width()));
    }

private:
    QString m_full;
    Qt::TextElideMode m_mode;
};

// A row whose whole rectangle takes the click, with an optional tint and context menu.
class TapRow : public QWidget {
public:
    std::function<void()> onTap;
    std::function<void(QMenu &)> fillMenu;
    QColor tint;

    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && onTap)
            onTap();
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        if (!fillMenu)
            return;
        QMenu menu(this);
        fillMenu(menu);
        menu.exec(e->globalPos());
    }
    void paintEvent(QPaintEvent *) override
    {
        if (tint.isValid() && tint.alpha() > 0)
            QPainter(this).fillRect(rect(), tint);
    }
};

QString subtitle(const DBInstance &p)
{
    QString s = DBInstance::displayName(p.engine).toLower() + QStringLiteral(" · ") + p.host;
    if (!p.database.isEmpty())
        s += u'/' + p.database;
    return s;
}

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
    for (auto signal : {&DBService::runningChanged, &DBService::lastResultChanged, &DBService::lastErrorChanged})
        connect(m_service.get(), signal, this, &DBView::refreshResultPane);

    m_seenSelectedId = m_store->selectedInstanceId();
    const auto selected = m_store->selectedInstance();
    m_seenSelectedDatabase = selected ? std::optional<QString>(selected->database) : std::nullopt;
    rebuildSidebar();
    refreshEditorPane();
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
    m_sidebarScroll = new QScrollArea(sidebar);
    m_sidebarScroll->setWidgetResizable(true);
    m_sidebarScroll->setFrameShape(QFrame::NoFrame);
    m_sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(m_sidebarScroll, 1);
    return sidebar;
}

QWidget *DBView::sidebarContent() const
{
    return m_sidebarScroll->widget();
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
    // Deferred: the click that caused the change may come from a row this rebuild replaces.
    deferOnce(m_sidebarPending, &DBView::rebuildSidebar);
}

void DBView::rebuildSidebar()
{
    const bool creating = m_creatingInstance;
    m_addButton->setIcon(QIcon(SymbolIcon::pixmap(creating ? QStringLiteral("xmark.circle") : QStringLiteral("plus.circle"),
                                               14, secondary(this), devicePixelRatioF())));
    m_addButton->setProperty("symbol", creating ? QStringLiteral("xmark.circle") : QStringLiteral("plus.circle"));
    m_addButton->setToolTip(creating ? QStringLiteral("Cancelar") : QStringLiteral("Nueva instancia"));

    // Open forms keep their unsaved input across rebuilds: they move into the new list.
    if (m_createForm && !creating) {
        m_createForm->deleteLater();
        m_createForm = nullptr;
    }
    if (m_editForm && (!m_editingInstanceId || m_editForm->initial()->id != *m_editingInstanceId)) {
        m_editForm->deleteLater();
        m_editForm = nullptr;
    }

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dbSidebarList"));
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    if (creating) {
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
        list->addWidget(m_createForm);
        list->addWidget(new Divider(content));
    }
    const QList<DBInstance> &instances = m_store->instances();
    if (instances.isEmpty() && !creating) {
        auto *empty = DBStyle::label(content, QStringLiteral("No hay instancias. Tocá + para agregar la primera."), 11,
                           QFont::Normal, secondary(this));
        empty->setObjectName(QStringLiteral("emptyInstances"));
        empty->setWordWrap(true);
        empty->setContentsMargins(12, 12, 12, 12);
        list->addWidget(empty);
    }
    const std::optional<QString> selectedId = m_store->selectedInstanceId();
    for (const DBInstance &p : instances) {
        if (m_editingInstanceId == p.id) {
            if (!m_editForm) {
                m_editForm = new InlineInstanceForm(
                    p,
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
            list->addWidget(m_editForm);
            list->addWidget(new Divider(content));
            continue;
        }
        const bool selected = selectedId == p.id;
        const bool expanded = m_store->expandedInstances().contains(p.id);
        auto *row = new TapRow(content);
        row->setObjectName(QStringLiteral("instanceRow"));
        row->setProperty("instanceId", p.id);
        row->tint = selected ? accent(this, 0.15) : QColor();
        row->onTap = [this, selected, p] { toggleInstanceSelection(selected, p); };
        row->fillMenu = [this, expanded, p](QMenu &menu) {
            menu.addAction(expanded ? QStringLiteral("Cerrar bases") : QStringLiteral("Listar bases"), this,
                           [this, p] { toggleExpanded(p); });
            menu.addAction(QStringLiteral("Editar"), this, [this, p] { beginEditingInstance(p); });
            MenuStyle::markDestructive(menu.addAction(QStringLiteral("Eliminar"), this, [this, p] { deleteInstance(p); }));
        };
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 5, 8, 5);
        h->setSpacing(4);
        auto *chevron = new TapRow(row);
        chevron->setObjectName(QStringLiteral("chevron"));
        chevron->setFixedSize(22, 22);
        chevron->onTap = [this, p] { toggleExpanded(p); };
        auto *chevronLayout = new QHBoxLayout(chevron);
        chevronLayout->setContentsMargins(0, 0, 0, 0);
        chevronLayout->addWidget(SymbolIcon::label(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                                11, secondary(this)),
                                 0, Qt::AlignCenter);
        h->addWidget(chevron, 0, Qt::AlignVCenter);
        h->addWidget(SymbolIcon::label(selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"), 12,
                                    selected ? accent(this) : secondary(this)),
                     0, Qt::AlignVCenter);
        const bool postgres = p.engine == DBInstance::Engine::postgres;
        h->addWidget(SymbolIcon::label(postgres ? QStringLiteral("cylinder.split.1x2") : QStringLiteral("server.rack"), 11,
                                    postgres ? Palette::blue() : SystemColors::orange()),
                     0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *name = new ElidingLabel(p.name, Qt::ElideRight, row);
        name->setObjectName(QStringLiteral("instanceName"));
        name->setFont(DBStyle::font(this, 12, selected ? QFont::DemiBold : QFont::Normal));
        auto *sub = new ElidingLabel(subtitle(p), Qt::ElideMiddle, row);
        sub->setObjectName(QStringLiteral("instanceSubtitle"));
        sub->setFont(DBStyle::font(this, 9));
        QPalette subPal = sub->palette();
        subPal.setColor(QPalette::WindowText, secondary(this));
        sub->setPalette(subPal);
        texts->addWidget(name);
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        list->addWidget(row);
        if (expanded) {
            if (QWidget *databases = makeDatabaseList(p, content))
                list->addWidget(databases);
        }
    }
    list->addStretch(1);
    // Forms move over before the old list (their former parent) goes.
    QWidget *old = m_sidebarScroll->takeWidget();
    m_sidebarScroll->setWidget(content);
    if (old)
        old->deleteLater();
}

QWidget *DBView::makeDatabaseList(const DBInstance &p, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("databaseList"));
    box->setProperty("instanceId", p.id);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (m_service->loadingDatabasesFor().contains(p.id)) {
        auto *row = new QWidget(box);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(32, 4, 0, 4);
        h->setSpacing(6);
        auto *spinner = new QProgressBar(row);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        h->addWidget(spinner);
        h->addWidget(DBStyle::label(row, QStringLiteral("Cargando bases..."), 10, QFont::Normal, secondary(this)));
        h->addStretch(1);
        stack->addWidget(row);
        return box;
    }
    if (const auto it = m_store->dbListErrorByInstance().constFind(p.id); it != m_store->dbListErrorByInstance().cend()) {
        auto *block = new QWidget(box);
        auto *v = new QVBoxLayout(block);
        v->setContentsMargins(32, 6, 8, 6);
        v->setSpacing(6);
        auto *error = DBStyle::label(block, it.value(), 10, QFont::Normal, Palette::red());
        error->setObjectName(QStringLiteral("databaseListError"));
        error->setWordWrap(true);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->addWidget(error);
        if (it.value().contains(QStringLiteral("sqlcmd no está instalado"))) {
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
        stack->addWidget(block);
        return box;
    }
    const auto cached = m_store->databasesByInstance().constFind(p.id);
    if (cached == m_store->databasesByInstance().cend())
        return nullptr;
    if (cached->isEmpty()) {
        auto *none = DBStyle::label(box, QStringLiteral("Sin bases visibles"), 10, QFont::Normal, secondary(this));
        none->setContentsMargins(32, 4, 0, 4);
        stack->addWidget(none);
        return box;
    }
    for (const QString &name : *cached) {
        const bool active = m_store->selectedInstanceId() == p.id && p.database == name;
        auto *row = new TapRow(box);
        row->setObjectName(QStringLiteral("databaseRow"));
        row->setProperty("database", name);
        row->tint = active ? accent(this, 0.1) : QColor();
        row->onTap = [this, p, active, name] { selectDatabase(p, active, name); };
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(32, 3, 8, 3);
        h->setSpacing(6);
        h->addWidget(SymbolIcon::label(active ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"), 10,
                                    active ? accent(this) : secondary(this, 0.6)));
        h->addWidget(SymbolIcon::label(QStringLiteral("tablecells"), 10, secondary(this)));
        auto *label = new ElidingLabel(name, Qt::ElideRight, row);
        label->setFont(DBStyle::font(this, 11, active ? QFont::DemiBold : QFont::Normal));
        h->addWidget(label, 1);
        stack->addWidget(row);
    }
    return box;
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
    m_resultLayout = new QVBoxLayout(pane);
    m_resultLayout->setContentsMargins(0, 0, 0, 0);
    m_resultLayout->setSpacing(0);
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
    m_resultLayout->addWidget(head);
    m_resultLayout->addWidget(new Divider(pane));
    return pane;
}

QString DBView::statisticsText(const QueryResult &r)
{
    return QStringLiteral("· ") + QString::asprintf("%.0fms", r.elapsed * 1000) + QStringLiteral(" · ")
        + (r.notice ? *r.notice : QString::number(r.rowCount) + QStringLiteral(" filas"));
}

void DBView::refreshResultPane()
{
    const bool running = m_service->running();
    const auto &result = m_service->lastResult();
    const auto &error = m_service->lastError();

    m_runButton->setText(running ? QStringLiteral("Cancelar") : QStringLiteral("Ejecutar (Ctrl+↩)"));
    const QColor tint = running ? SystemColors::red() : palette().color(QPalette::Highlight);
    m_runButton->setIcon(QIcon(SymbolIcon::pixmap(running ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill"),
                                               14, Qt::white, devicePixelRatioF())));
    m_runButton->setProperty("symbol", running ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill"));
    m_runButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 8px; }"
                                              " QPushButton:disabled { background: %2; color: rgba(255,255,255,150); }")
                                   .arg(tint.name(), secondary(this, 0.6).name(QColor::HexArgb)));

    m_statistics->setVisible(result.has_value());
    m_statistics->setText(result ? statisticsText(*result) : QString());
    m_copyButton->setVisible(result && !result->rows.isEmpty());

    QWidget *body = nullptr;
    if (running) {
        body = new QWidget;
        auto *v = new QVBoxLayout(body);
        v->setContentsMargins(8, 8, 8, 8);
        auto *progress = new QProgressBar(body);
        progress->setObjectName(QStringLiteral("queryProgress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(80, 10);
        v->addWidget(progress, 0, Qt::AlignHCenter);
        v->addStretch(1);
    } else if (error) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        auto *label = DBStyle::label(scroll, *error, 12, QFont::Normal, Palette::red());
        label->setObjectName(QStringLiteral("queryErrorText"));
        label->setFont(mono);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setContentsMargins(12, 12, 12, 12);
        scroll->setWidget(label);
        body = scroll;
    } else if (result && !result->columns.isEmpty()) {
        body = new ResultGridView(*result, 180, 24, 50);
        body->setObjectName(QStringLiteral("resultGrid"));
    } else {
        const bool notice = result.has_value();
        const QString message = notice ? result->notice.value_or(QStringLiteral("Sin filas"))
                                       : QStringLiteral("Ejecutá una consulta para ver resultados aquí.");
        auto *label = DBStyle::label(this, message, notice ? 12 : 11, QFont::Normal, secondary(this));
        label->setObjectName(QStringLiteral("resultMessage"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        body = label;
    }
    if (m_resultBody) {
        m_resultLayout->removeWidget(m_resultBody);
        m_resultBody->hide(); // deleted later, but gone from the screen now
        m_resultBody->deleteLater();
    }
    m_resultBody = body;
    m_resultLayout->addWidget(body, 1);
}
