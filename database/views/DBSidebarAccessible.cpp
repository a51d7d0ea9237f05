/*
 * Builds the sidebar's accessibility tree. The factory installed by `install` gives the sidebar
 * list a `DBSidebarAccessible` and each row widget a `RowWidgetAccessible`. Drawn rows get
 * `RowAccessible` items from `rowInterface`, which `DBSidebarAccessible::child` reaches through
 * the list's `accessibleRow`. A drawn-row item stores only its row's key and looks the row up
 * again on every query, so it follows moves and goes invalid once the row is removed. Actions are
 * queued to the event loop and look the row up once more when they run.
 */
#include "database/views/DBSidebarAccessible.h"

#include "database/views/DBViewSidebar.h"

#include <QPointer>
#include <QScrollBar>

namespace {

using Kind = DBSidebarRow::Kind;

// A row the list draws. It knows its row by key, so it follows the row when rows come and go
// above it, and stops being valid when its row is gone.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The list is held by `QPointer`, so if the list is destroyed every query below returns empty,
    // null or invalid instead of touching a dead widget.
    RowAccessible(DBSidebarList *list, const QString &key) : m_list(list), m_key(key) {}

    const QString &key() const { return m_key; }

    // `rowOfKey` is negative once the key is no longer in the list, e.g. after the profile is
    // deleted.
    bool isValid() const override { return m_list && m_list->rowOfKey(m_key) >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_list && m_list->window() ? m_list->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const DBSidebarRow *r = row();
        if (!r)
            return {};
        // Name is the first shown text and Description the second; `value` yields an empty string
        // when the row shows only one text.
        const QStringList shown = r->shownTexts();
        if (t == QAccessible::Name)
            return shown.value(0);
        if (t == QAccessible::Description)
            return shown.value(1);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        const int r = m_list ? m_list->rowOfKey(m_key) : -1;
        if (r < 0)
            return {};
        // `visualRect` is in viewport coordinates, so it is mapped to global screen coordinates,
        // which accessibility clients expect.
        const QRect local = m_list->visualRect(m_list->model()->index(r, 0));
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const DBSidebarRow *r = row();
        if (!r) {
            s.invalid = true;
            return s;
        }
        const int index = m_list->rowOfKey(m_key);
        s.focusable = r->navigable();
        // Focused only while the list itself has keyboard focus and its cursor is on this row.
        s.focused = m_list->hasFocus() && m_list->currentIndex().row() == index;
        // Only instance and database rows are selectable, and only instance rows expand and have a
        // popup, matching the actions offered in `actionNames`.
        if (r->kind == Kind::Instance || r->kind == Kind::Database) {
            s.selectable = true;
            s.selected = r->selected;
        }
        if (r->kind == Kind::Instance) {
            s.expandable = true;
            s.expanded = r->expanded;
            s.collapsed = !r->expanded;
            s.hasPopup = true;
        }
        const QRect local = m_list->visualRect(m_list->model()->index(index, 0));
        // A row scrolled out of the viewport is reported offscreen.
        s.offscreen = !local.intersects(m_list->viewport()->rect());
        s.invisible = !m_list->isVisible();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    // Instance rows offer four actions, database rows press and focus, and other rows only focus,
    // and only when navigable.
    QStringList actionNames() const override
    {
        const DBSidebarRow *r = row();
        if (!r)
            return {};
        if (r->kind == Kind::Instance)
            return {pressAction(), toggleAction(), showMenuAction(), setFocusAction()};
        if (r->kind == Kind::Database)
            return {pressAction(), setFocusAction()};
        return r->navigable() ? QStringList{setFocusAction()} : QStringList{};
    }

    void doAction(const QString &name) override
    {
        // Names not offered for this row's kind are ignored.
        if (!actionNames().contains(name))
            return;
        // Later, from the event loop: a menu runs its own loop, which must not run inside the
        // request of the assistive technology that asked for it.
        QPointer<DBSidebarList> list = m_list;
        // Key, name and a guarded list pointer are captured by value, because rows may change or
        // the list may go away before the queued call runs; the row is looked up again inside it.
        const QString key = m_key;
        QMetaObject::invokeMethod(
            m_list.data(),
            [list, key, name] {
                const int index = list ? list->rowOfKey(key) : -1;
                const DBSidebarRow *r = index >= 0 ? list->rowAt(index) : nullptr;
                if (!r)
                    return;
                // The press handler gets this copy, not a reference into the list's rows.
                const DBSidebarRow copy = *r;
                if (name == setFocusAction()) {
                    list->setFocus(Qt::OtherFocusReason);
                    list->setCurrentIndex(list->model()->index(index, 0));
                } else if (name == showMenuAction()) {
                    list->openMenu(index);
                } else if (list->onPress) {
                    // Toggle calls the handler with `true` (as a press on the chevron), press with
                    // `false`.
                    list->onPress(copy, name == toggleAction());
                }
            },
            Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    const DBSidebarRow *row() const
    {
        return m_list ? m_list->rowAt(m_list->rowOfKey(m_key)) : nullptr;
    }

    QPointer<DBSidebarList> m_list;
    QString m_key;
};

// A widget standing in a row: its parent is the list, not the list's viewport.
class RowWidgetAccessible : public QAccessibleWidget {
public:
    explicit RowWidgetAccessible(DBSidebarRowWidget *widget) : QAccessibleWidget(widget, widget->accessibleRole()) {}

    // A row widget's Qt parent is the viewport; reporting the list instead makes it a sibling of
    // the drawn rows, among the list's children.
    QAccessibleInterface *parent() const override
    {
        if (DBSidebarList *list = owningList())
            return QAccessible::queryAccessibleInterface(list);
        return QAccessibleWidget::parent();
    }

    // A row the list's cursor stops on (a list error) is focused while the cursor is on it,
    // as the drawn rows are.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        DBSidebarList *list = owningList();
        // Found by scanning the list's index widgets, so the cost grows with the number of rows.
        const int row = list ? rowOfWidget(list) : -1;
        const DBSidebarRow *r = row >= 0 ? list->rowAt(row) : nullptr;
        if (r && r->navigable()) {
            s.focusable = true;
            s.focused = list->hasFocus() && list->currentIndex().row() == row;
        }
        return s;
    }

private:
    int rowOfWidget(DBSidebarList *list) const
    {
        for (int i = 0; list->model() && i < list->model()->rowCount(); ++i) {
            if (list->indexWidget(list->model()->index(i, 0)) == widget())
                return i;
        }
        return -1;
    }

    DBSidebarList *owningList() const
    {
        QWidget *viewport = widget()->parentWidget();
        // Widget → viewport → list; if the grandparent is not a sidebar list, the cast yields null
        // and Qt's default parent is used.
        return viewport ? qobject_cast<DBSidebarList *>(viewport->parentWidget()) : nullptr;
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<DBSidebarList *>(object))
        return new DBSidebarAccessible(list);
    if (auto *row = qobject_cast<DBSidebarRowWidget *>(object))
        return new RowWidgetAccessible(row);
    // Returning null for any other object lets Qt fall back to its own interfaces.
    return nullptr;
}

} // namespace

DBSidebarAccessible::DBSidebarAccessible(DBSidebarList *list) : QAccessibleWidget(list, QAccessible::List) {}

void DBSidebarAccessible::install()
{
    // The static initialiser runs once, so repeated `install` calls register the factory only
    // once.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface *DBSidebarAccessible::rowInterface(DBSidebarList *list, const QString &key)
{
    return new RowAccessible(list, key);
}

DBSidebarList *DBSidebarAccessible::list() const
{
    return static_cast<DBSidebarList *>(widget());
}

int DBSidebarAccessible::childCount() const
{
    // A list without a model has no children.
    return list()->model() ? list()->model()->rowCount() : 0;
}

QAccessibleInterface *DBSidebarAccessible::child(int index) const
{
    return list()->accessibleRow(index);
}

int DBSidebarAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    // Drawn-row items are matched by key; widget rows are matched by comparing each row's index
    // widget with the child's object.
    if (auto *row = dynamic_cast<const RowAccessible *>(child))
        return list()->rowOfKey(row->key());
    const int count = childCount();
    for (int i = 0; i < count; ++i) {
        // Drawn rows have no index widget, so the null check skips them.
        if (QWidget *w = list()->indexWidget(list()->model()->index(i, 0)); w && w == child->object())
            return i;
    }
    return -1;
}

QAccessibleInterface *DBSidebarAccessible::childAt(int x, int y) const
{
    // The coordinates arrive in global screen space and are mapped into the viewport before
    // `indexAt`.
    const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = list()->indexAt(local);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface *DBSidebarAccessible::focusChild() const
{
    // While the list has focus, the focused child is the item under its cursor; otherwise Qt's
    // default is used.
    if (list()->hasFocus() && list()->currentIndex().isValid())
        return child(list()->currentIndex().row());
    return QAccessibleWidget::focusChild();
}
