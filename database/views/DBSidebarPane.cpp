#include "database/views/DBSidebarPane.h"

#include "database/DBService.h"
#include "database/DBStore.h"
#include "database/MSSQLClient.h"
#include "database/views/DBStyle.h"
#include "database/views/DBViewSidebar.h"
#include "database/views/InlineInstanceForm.h"
#include "ui/Accessibility.h"
#include "ui/Divider.h"
#include "ui/MenuStyle.h"
#include "ui/Palette.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using DBStyle::accent;
using DBStyle::secondary;
using Kind = DBSidebarRow::Kind;

bool holdsWidget(Kind kind)
{
    return kind == Kind::CreateForm || kind == Kind::EditForm || kind == Kind::Loading || kind == Kind::ListError;
}

// The controls inside `root` that Tab stops at, in reading order (the order they were made in).
QList<QWidget *> tabStops(QWidget *root)
{
    QList<QWidget *> stops;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            stops << w;
    }
    return stops;
}

} // namespace

DBSidebarPane::DBSidebarPane(DBStore *store, DBService &service, QWidget *parent)
    : QWidget(parent), m_store(store), m_service(service)
{
    setObjectName(QStringLiteral("dbSidebar"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    const auto [head, h, title] = DBStyle::paneHead(this, QStringLiteral("INSTANCIAS"));
    h->addStretch(1);
    m_addButton = new QToolButton(head);
    m_addButton->setAutoRaise(true);
    m_addButton->setObjectName(QStringLiteral("addInstance"));
    m_addButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_addButton, &QToolButton::clicked, this, &DBSidebarPane::toggleCreatingInstance);
    h->addWidget(m_addButton);
    stack->addWidget(head);
    stack->addWidget(new Divider(this));

    m_list = new DBSidebarList(this);
    m_model = new DBSidebarModel(m_list);
    m_delegate = new DBSidebarDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    m_list->onPress = [this](const DBSidebarRow &row, bool onChevron) { pressRow(row, onChevron); };
    m_list->onMenu = [this](const DBSidebarRow &row, const QPoint &pos) { showInstanceMenu(row, pos); };
    stack->addWidget(m_list, 1);

    // Structural changes redraw the list once the change is complete; a typed query
    // (lastQueryByInstance) touches nothing here.
    for (auto signal : {&DBStore::instancesChanged, &DBStore::selectedInstanceIdChanged, &DBStore::expandedInstancesChanged})
        connect(m_store, signal, this, &DBSidebarPane::scheduleSync);
    connect(m_store, &DBStore::databasesByInstanceChanged, this, &DBSidebarPane::scheduleSync);
    connect(m_store, &DBStore::dbListErrorByInstanceChanged, this, &DBSidebarPane::scheduleSync);
    connect(&m_service, &DBService::loadingDatabasesForChanged, this, &DBSidebarPane::scheduleSync);
    // A field that takes the keyboard inside the list is scrolled into view, so that nothing
    // is typed into a field the user cannot see.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { scrollToFocus(now); });
    sync();
}

InlineInstanceForm *DBSidebarPane::openForm() const
{
    return m_createForm ? m_createForm.data() : m_editForm.data();
}

QModelIndex DBSidebarPane::indexOf(const QString &instanceId, const std::optional<QString> &database) const
{
    DBSidebarRow probe;
    probe.kind = database ? Kind::Database : Kind::Instance;
    probe.instance.id = instanceId;
    probe.text = database.value_or(QString());
    const int row = m_model->indexOfKey(probe.key());
    return row < 0 ? QModelIndex() : m_model->index(row);
}

QStringList DBSidebarPane::texts() const
{
    QStringList texts;
    for (const DBSidebarRow &row : m_model->rows())
        texts << row.shownTexts();
    return texts;
}

void DBSidebarPane::scheduleSync()
{
    // Deferred: several store changes of one action are shown together.
    if (m_syncPending)
        return;
    m_syncPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_syncPending = false;
            sync();
        },
        Qt::QueuedConnection);
}

QList<DBSidebarRow> DBSidebarPane::rows() const
{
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
        if (m_service.loadingDatabasesFor().contains(p.id)) {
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

void DBSidebarPane::sync()
{
    const bool creating = m_creatingInstance;
    // The list follows every change of the store; the button's icon only the open form.
    syncAddButton();

    // A closed form goes with its row; an open one stays in its row with its unsaved input.
    if (!creating)
        m_createForm = nullptr;
    if (m_editForm && (!m_editingInstanceId || m_editForm->initial()->id != *m_editingInstanceId))
        m_editForm = nullptr;

    m_model->setRows(rows());

    for (int i = 0; i < m_model->rowCount(); ++i) {
        const DBSidebarRow &row = m_model->row(i);
        if (!holdsWidget(row.kind))
            continue;
        const QModelIndex index = m_model->index(i);
        QWidget *current = m_list->indexWidget(index);
        if (current && (row.kind != Kind::ListError || current->property("errorText").toString() == row.text))
            continue;
        m_list->setIndexWidget(index, makeRowWidget(row));
        m_delegate->rowWidgetResized(index);
    }
    orderFocusChain();
    m_list->keepCursorOnNavigableRow();

    if (m_focusForm && openForm()) {
        m_focusForm = false;
        const QList<QWidget *> stops = tabStops(openForm());
        if (!stops.isEmpty())
            stops.first()->setFocus(Qt::OtherFocusReason);
    }
    if (m_focusListKey) {
        const QString key = *m_focusListKey;
        m_focusListKey.reset();
        m_list->setFocus(Qt::OtherFocusReason);
        m_list->setCurrentKey(key);
    }
}

void DBSidebarPane::syncAddButton()
{
    const bool creating = m_creatingInstance;
    const QString symbol = creating ? QStringLiteral("xmark.circle") : QStringLiteral("plus.circle");
    if (m_addButton->property("symbol").toString() == symbol)
        return;
    m_addButton->setIcon(QIcon(SymbolIcon::pixmap(symbol, 14, secondary(this), devicePixelRatioF())));
    m_addButton->setProperty("symbol", symbol);
    m_addButton->setToolTip(creating ? QStringLiteral("Cancelar") : QStringLiteral("Nueva instancia"));
    // The open form has a "Cancelar" of its own: this one says what it cancels.
    m_addButton->setAccessibleName(creating ? QStringLiteral("Cancelar nueva instancia") : QStringLiteral("Nueva instancia"));
}

void DBSidebarPane::orderFocusChain()
{
    // Row widgets join the window's focus chain at its end when they are placed; Tab is to
    // meet them where they are read: the creation form under the add button, then the list,
    // then an edit form or a list error in their rows' order, then the panes after the sidebar.
    QList<QWidget *> chain{m_addButton};
    if (m_createForm)
        chain << tabStops(m_createForm);
    chain << m_list;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const Kind kind = m_model->row(i).kind;
        if (kind == Kind::CreateForm || !holdsWidget(kind))
            continue;
        if (QWidget *w = m_list->indexWidget(m_model->index(i)))
            chain << tabStops(w);
    }
    for (int i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i), chain.at(i + 1));
}

void DBSidebarPane::scrollToFocus(QWidget *focused)
{
    QWidget *viewport = m_list->viewport();
    if (!focused || !viewport->isAncestorOf(focused))
        return;
    // Where the field stands in the list as laid out now: a form that has just opened in its row
    // (taking the keyboard at once) is not placed yet, and its widget's geometry would be read
    // where the row stood before.
    QRect r(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const QModelIndex index = m_model->index(i);
        QWidget *row = m_list->indexWidget(index);
        if (row && (row == focused || row->isAncestorOf(focused))) {
            r.moveTopLeft(m_list->visualRect(index).topLeft() + focused->mapTo(row, QPoint(0, 0)));
            break;
        }
    }
    // The field with its label above and its help line below, as far as they fit.
    r.adjust(0, -22, 0, 16);
    const int height = viewport->height();
    QScrollBar *bar = m_list->verticalScrollBar();
    if (r.top() < 0 || r.height() > height)
        bar->setValue(bar->value() + r.top());
    else if (r.bottom() >= height)
        bar->setValue(bar->value() + r.bottom() - height + 1);
}

namespace {
// An open form stands in its row with a divider under it.
QWidget *withDivider(InlineInstanceForm *form)
{
    auto *box = new DBSidebarRowWidget(QAccessible::Form);
    box->setAccessibleName(form->titleLabel()->text());
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(form);
    v->addWidget(new Divider(box));
    return box;
}
} // namespace

QWidget *DBSidebarPane::makeRowWidget(const DBSidebarRow &row)
{
    switch (row.kind) {
    case Kind::CreateForm:
        if (!m_createForm) {
            m_createForm = new InlineInstanceForm(
                std::nullopt,
                [this](const DBInstance &p) {
                    if (m_createForm && m_createForm->isAncestorOf(QApplication::focusWidget()))
                        m_focusListKey = QStringLiteral("instance:") + p.id;
                    m_store->addInstance(p);
                    m_creatingInstance = false;
                    scheduleSync();
                },
                [this] { closeForm(true); });
        }
        return withDivider(m_createForm);
    case Kind::EditForm:
        if (!m_editForm) {
            m_editForm = new InlineInstanceForm(
                row.instance,
                [this](const DBInstance &edited) {
                    if (m_editForm && m_editForm->isAncestorOf(QApplication::focusWidget()))
                        m_focusListKey = QStringLiteral("instance:") + edited.id;
                    m_store->updateInstance(edited);
                    m_editingInstanceId.reset();
                    scheduleSync();
                },
                [this] { closeForm(false); });
        }
        return withDivider(m_editForm);
    case Kind::Loading: {
        auto *line = new DBSidebarRowWidget(QAccessible::Grouping);
        line->setObjectName(QStringLiteral("databasesLoading"));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(32, 4, 0, 4);
        h->setSpacing(6);
        auto *spinner = new QProgressBar(line);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        spinner->setAccessibleName(QStringLiteral("Cargando bases..."));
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

void DBSidebarPane::closeForm(bool creating)
{
    InlineInstanceForm *form = creating ? m_createForm.data() : m_editForm.data();
    const bool focusInForm = form && form->isAncestorOf(QApplication::focusWidget());
    if (focusInForm && !creating && m_editingInstanceId)
        m_focusListKey = QStringLiteral("instance:") + *m_editingInstanceId;
    if (creating) {
        m_creatingInstance = false;
        // Named for adding again before the keyboard reaches it, so that it is read so.
        syncAddButton();
        if (focusInForm)
            m_addButton->setFocus(Qt::OtherFocusReason);
    } else {
        m_editingInstanceId.reset();
    }
    scheduleSync();
}

QWidget *DBSidebarPane::makeListError(const DBInstance &p, const QString &errorText)
{
    auto *block = new DBSidebarRowWidget(QAccessible::Grouping);
    block->setObjectName(QStringLiteral("databaseListErrorBlock"));
    block->setProperty("errorText", errorText);
    // The list's cursor stops on the block: it is read by its text.
    block->setAccessibleName(errorText);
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
        copy->setAccessibleName(QStringLiteral("Copiar ") + MSSQLClient::installCommand());
        auto *ch = new QHBoxLayout(copy);
        ch->setContentsMargins(6, 2, 6, 2);
        ch->setSpacing(4);
        ch->addWidget(SymbolIcon::label(QStringLiteral("doc.on.doc"), 10, palette().color(QPalette::ButtonText)));
        auto *label = new QLabel(copy);
        label->setTextFormat(Qt::MarkdownText); // a fixed label: the command in code style
        label->setText(QStringLiteral("Copiar `") + MSSQLClient::installCommand() + u'`');
        label->setFont(DBStyle::font(this, 10));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        ch->addWidget(label);
        copy->setMinimumSize(ch->sizeHint());
        copy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(copy, &QPushButton::clicked, this, [] {
            QClipboard *clipboard = QApplication::clipboard();
            clipboard->clear();
            clipboard->setText(MSSQLClient::installCommand());
        });
        v->addWidget(copy, 0, Qt::AlignLeft);
    }
    auto *retry = new QPushButton(QStringLiteral("Reintentar"), block);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setFlat(true);
    retry->setFont(DBStyle::font(this, 10));
    retry->setCursor(Qt::PointingHandCursor);
    // Borderless, so the keyboard's place is shown by an underline and the ring colour.
    retry->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }"
                                        " QPushButton:focus { color: %2; text-decoration: underline; }")
                             .arg(accent(this).name(), DBStyle::focusRing(this).name()));
    connect(retry, &QPushButton::clicked, this, [this, p, retry] {
        if (retry->hasFocus()) // the block goes away: the keyboard stays on the profile
            m_focusListKey = QStringLiteral("instance:") + p.id;
        retryDatabaseList(p);
    });
    v->addWidget(retry, 0, Qt::AlignLeft);
    return block;
}

void DBSidebarPane::pressRow(const DBSidebarRow &row, bool onChevron)
{
    switch (row.kind) {
    case Kind::Instance:
        if (onChevron)
            toggleExpanded(row.instance);
        else
            toggleInstanceSelection(row.selected, row.instance);
        break;
    case Kind::Database:
        selectDatabase(row.instance, row.selected, row.text);
        break;
    case Kind::ListError:
        retryDatabaseList(row.instance);
        break;
    default:
        break;
    }
}

void DBSidebarPane::showInstanceMenu(const DBSidebarRow &row, const QPoint &globalPos)
{
    const DBInstance p = row.instance;
    QMenu menu(this);
    menu.addAction(row.expanded ? QStringLiteral("Cerrar bases") : QStringLiteral("Listar bases"), this,
                   [this, p] { toggleExpanded(p); });
    menu.addAction(QStringLiteral("Editar"), this, [this, p] { beginEditingInstance(p); });
    MenuStyle::markDestructive(menu.addAction(QStringLiteral("Eliminar"), this, [this, p] { deleteInstance(p); }));
    menu.exec(globalPos);
}

// ---------------------------------------------------------------------------------------------
// Operations

void DBSidebarPane::toggleCreatingInstance()
{
    m_editingInstanceId.reset();
    m_creatingInstance = !m_creatingInstance;
    // Opened with the keyboard on the sidebar (the add button), the form takes it at once;
    // "Cancelar" gives it back to the add button.
    QWidget *focus = QApplication::focusWidget();
    m_focusForm = m_creatingInstance && focus && (focus == m_addButton || isAncestorOf(focus));
    scheduleSync();
}

void DBSidebarPane::toggleInstanceSelection(bool selected, const DBInstance &instance)
{
    m_store->setSelectedInstanceId(selected ? std::nullopt : std::optional<QString>(instance.id));
}

void DBSidebarPane::toggleExpanded(const DBInstance &instance)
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

void DBSidebarPane::loadDatabasesTask(const DBInstance &instance)
{
    // Bound to the store, not the view: a listing still fills the cache after the tab is left.
    QPointer<DBStore> store = m_store;
    QPointer<DBSidebarPane> pane = this;
    const QString id = instance.id;
    m_service.listDatabases(instance).then(m_store, [store, pane, id](DBExpected<QStringList> result) {
        if (!store)
            return;
        if (result.ok()) {
            store->setDatabases(id, result.value());
            store->setDbListError(id, std::nullopt);
        } else {
            const QString error = result.failure().description();
            store->setDbListError(id, error);
            // What the expansion or the retry ended with is said where it was asked for.
            if (pane)
                Accessibility::announce(pane, error);
        }
    });
}

void DBSidebarPane::beginEditingInstance(const DBInstance &instance)
{
    // Opened from the list (its menu), the form takes the keyboard at once.
    QWidget *focus = QApplication::focusWidget();
    m_focusForm = focus && (isAncestorOf(focus) || focus->parentWidget() == this); // the list, or its menu
    m_creatingInstance = false;
    m_editingInstanceId = instance.id;
    scheduleSync();
}

void DBSidebarPane::deleteInstance(const DBInstance &instance)
{
    m_store->removeInstance(instance.id);
}

void DBSidebarPane::retryDatabaseList(const DBInstance &instance)
{
    QHash<QString, QStringList> lists = m_store->databasesByInstance();
    if (lists.remove(instance.id))
        m_store->setDatabasesByInstance(lists);
    m_store->setDbListError(instance.id, std::nullopt);
    toggleExpanded(instance);
    toggleExpanded(instance);
}

void DBSidebarPane::selectDatabase(const DBInstance &instance, bool active, const QString &name)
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
