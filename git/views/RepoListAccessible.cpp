/*
 * Supplies Qt accessibility interfaces for the repository list through a factory that is installed
 * once and chooses by widget: the list's column, a made row's header, or a row's details. The list
 * interface reports one child per listed repository by asking its owning RepoListView. That view
 * returns either a made row's header interface or a registered pending item for a row not made
 * yet. A header puts the row's details under itself and reports the column as its own parent, so
 * the row widget between them is left out of the tree. Pending items find their index by key on
 * every call, so they follow list changes and turn invalid once their row is made or leaves.
 */
#include "git/views/RepoListAccessible.h"

#include "git/views/RepoDetailsView.h"
#include "git/views/RepoListView.h"
#include "git/views/RepoRowView.h"

#include <QApplication>
#include <QPointer>

namespace {

// The view a column of rows belongs to. Looked up, not kept: a screen reader may ask while the
// view is being destroyed, when the cast finds nothing.
RepoListView *owningView(const QWidget *column)
{
    // Starts at the column's parent and walks up; a null column gives null at once.
    for (QWidget *w = column ? column->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<RepoListView *>(w))
            return view;
    }
    return nullptr;
}

RepoRowView *rowOfHeader(const QWidget *header)
{
    // Only a widget whose direct parent is a RepoRowView counts as a header; null or anything else
    // gives null.
    return header ? qobject_cast<RepoRowView *>(header->parentWidget()) : nullptr;
}

// A made row's header: its item in the list. The row around it is no node of its own, so the
// header's labels and, while the row is open, its details are the item's children.
class RowHeaderAccessible : public QAccessibleWidget {
public:
    explicit RowHeaderAccessible(QWidget *header) : QAccessibleWidget(header, QAccessible::ListItem) {}

    QAccessibleInterface *parent() const override
    {
        // The column holding the row is reported as the parent, skipping the row widget; a header
        // outside a row falls back to its own widget parent.
        if (RepoRowView *row = rowOfHeader(widget()); row && row->parentWidget())
            return QAccessible::queryAccessibleInterface(row->parentWidget());
        return QAccessibleWidget::parent();
    }

    // The details, while the row has them, are one extra child after the header's own widget
    // children.
    int childCount() const override { return QAccessibleWidget::childCount() + (details() ? 1 : 0); }

    QAccessibleInterface *child(int index) const override
    {
        RepoDetailsView *open = details();
        // The details take the index equal to the base count: with three labels, index 3 is the
        // details.
        if (open && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(open);
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        RepoDetailsView *open = details();
        // The details are matched by their object, since each query may return a different
        // interface for them.
        if (open && child && child->object() == open)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    QRect rect() const override
    {
        // An open row's item holds its details: the whole row.
        RepoRowView *row = rowOfHeader(widget());
        // A row without details, or one not visible, keeps the header's own rect; an open row's
        // item spans the whole row in global coordinates.
        if (!row || !row->details() || !row->isVisible())
            return QAccessibleWidget::rect();
        return QRect(row->mapToGlobal(QPoint(0, 0)), row->size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (RepoRowView *row = rowOfHeader(widget())) {
            // Every header inside a row reads as expandable, with expanded and collapsed following
            // the row.
            s.expandable = true;
            s.expanded = row->isExpanded();
            s.collapsed = !row->isExpanded();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Press is offered only while the header is enabled, and it is put in front of the
        // inherited actions.
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &name) override
    {
        // Any action but press is left to the widget's own handling.
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // The press emits the row's toggle request, and the view's connected handler flips the
        // selection.
        if (RepoRowView *row = rowOfHeader(widget()))
            Q_EMIT row->toggleRequested();
    }

private:
    RepoDetailsView *details() const
    {
        RepoRowView *row = rowOfHeader(widget());
        return row ? row->details() : nullptr;
    }
};

// An open row's details, read inside the row's item.
class DetailsAccessible : public QAccessibleWidget {
public:
    explicit DetailsAccessible(RepoDetailsView *details) : QAccessibleWidget(details) {}

    QAccessibleInterface *parent() const override
    {
        // The parent is the header of the row holding the details, which matches
        // RowHeaderAccessible::child.
        if (auto *row = qobject_cast<RepoRowView *>(widget()->parentWidget()))
            return QAccessible::queryAccessibleInterface(row->header());
        return QAccessibleWidget::parent();
    }
};

// A listed repository whose row is not made yet. It knows its row by key, so it follows the row
// when rows come and go above it, and stops being valid when the row leaves or is made (the
// made row's header takes its place).
class PendingRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PendingRowAccessible(RepoListView *view, const QString &key) : m_view(view), m_key(key) {}

    int index() const
    {
        // Looked up on every call: -1 when the view is gone, the key is no longer listed, or its
        // row has been made.
        const qsizetype at = m_view ? m_view->indexOfKey(m_key) : -1;
        return at >= 0 && !m_view->rowAt(at) ? int(at) : -1;
    }

    bool isValid() const override { return index() >= 0; }
    // No QObject stands behind this item; it exists only as an interface that the view registers
    // and keeps.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view->column()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        // Every text is empty once the item is invalid; only the name and description are given.
        const int at = index();
        if (at < 0)
            return {};
        if (t == QAccessible::Name)
            return RepoRowView::accessibleName(m_view->listedRepo(at));
        if (t == QAccessible::Description)
            return RepoRowView::accessibleDescription(m_view->listedRepo(at), false);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        const int at = index();
        if (at < 0)
            return {};
        // placeOf is in column coordinates, so it is mapped to global through the column.
        const QRect place = m_view->placeOf(at);
        return QRect(m_view->column()->mapToGlobal(place.topLeft()), place.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const int at = index();
        if (at < 0) {
            s.invalid = true;
            return s;
        }
        // As a closed row reads: reached by the keyboard, opened by a press.
        s.focusable = true;
        s.expandable = true;
        s.collapsed = true;
        QWidget *column = m_view->column();
        QWidget *viewport = column->parentWidget();
        // The place is moved by the column's position into viewport coordinates: with the column
        // scrolled by 500 (pos y -500), a row at top 520 lands at 20 and counts as on screen when
        // the viewport is taller than that.
        const QRect place = m_view->placeOf(at).translated(column->pos());
        s.offscreen = !viewport || !place.intersects(viewport->rect());
        s.invisible = !column->isVisible();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is the only extra interface this item exposes.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }

    void doAction(const QString &name) override
    {
        // Actions on an invalid item do nothing.
        const int at = index();
        if (at < 0)
            return;
        // Set focus makes the row current, which builds it and moves the focus to it; press
        // toggles the selection the same way a made header does.
        if (name == setFocusAction())
            m_view->focusRow(at);
        else if (name == pressAction())
            m_view->toggleRow(at);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // A QPointer, so a destroyed view reads as null instead of dangling.
    QPointer<RepoListView> m_view;
    QString m_key;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    // Returning null for anything not handled here lets Qt keep looking for another interface.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (auto *details = qobject_cast<RepoDetailsView *>(widget))
        return new DetailsAccessible(details);
    // A header is recognized by its object name, and only while it sits directly in a row.
    if (widget->objectName() == QLatin1String("repoRowHeader") && rowOfHeader(widget))
        return new RowHeaderAccessible(widget);
    if (widget->objectName() == QLatin1String("repoList")) {
        // A widget named like the list is taken only when it is the column of its owning view.
        if (RepoListView *view = owningView(widget); view && view->column() == widget)
            return new RepoListAccessible(view);
    }
    return nullptr;
}

} // namespace

RepoListAccessible::RepoListAccessible(RepoListView *view) : QAccessibleWidget(view->column(), QAccessible::List) {}

void RepoListAccessible::install()
{
    // The static initializer runs once per process, so the factory is installed once however many
    // views call this.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface *RepoListAccessible::itemInterface(RepoListView *view, const QString &key)
{
    // The caller takes the new item; the view registers it and deletes it later.
    return new PendingRowAccessible(view, key);
}

int RepoListAccessible::childCount() const
{
    RepoListView *view = owningView(widget());
    // Counts every listed repository, made or not.
    return view ? int(view->listedCount()) : 0;
}

QAccessibleInterface *RepoListAccessible::child(int index) const
{
    RepoListView *view = owningView(widget());
    return view ? view->accessibleItem(index) : nullptr;
}

int RepoListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    RepoListView *view = owningView(widget());
    if (!view || !child)
        return -1;
    if (QObject *object = child->object())
        return object->isWidgetType() ? int(view->indexOfRow(rowOfHeader(static_cast<QWidget *>(object)))) : -1;
    // Pending items have no object, so they are recognized by their type.
    if (auto *pending = dynamic_cast<const PendingRowAccessible *>(child))
        return pending->index();
    return -1;
}

QAccessibleInterface *RepoListAccessible::childAt(int x, int y) const
{
    RepoListView *view = owningView(widget());
    if (!view)
        return nullptr;
    // Only y decides, because rows span the full width of the column.
    const qsizetype at = view->indexAt(widget()->mapFromGlobal(QPoint(x, y)).y());
    return at >= 0 ? view->accessibleItem(at) : nullptr;
}

QAccessibleInterface *RepoListAccessible::focusChild() const
{
    // The item holding the focus: a row's header, or a control of its details.
    QWidget *w = QApplication::focusWidget();
    // Climbs from the focused widget to the column's direct child, which is the row holding the
    // focus.
    while (w && w->parentWidget() != widget())
        w = w->parentWidget();
    auto *row = qobject_cast<RepoRowView *>(w);
    RepoListView *view = owningView(widget());
    // Spare rows stay children of the column while hidden; indexOfRow rejects them, so they are
    // never reported.
    if (row && view && view->indexOfRow(row) >= 0)
        return QAccessible::queryAccessibleInterface(row->header());
    return QAccessibleWidget::focusChild();
}
