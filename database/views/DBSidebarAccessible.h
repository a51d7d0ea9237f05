#pragma once

#include <QAccessibleWidget>

class DBSidebarList;

// The database sidebar as assistive technology meets it: a list whose children are its rows,
// in order. A row the list draws (a profile, a database, a message) is an item with its
// states (selected, expanded) and actions (press, expand or collapse, menu); a row that holds
// a widget (an open form, a list error) is that widget, with its fields and buttons inside.
// Qt's own list interface would show such a row as an empty item.
class DBSidebarAccessible : public QAccessibleWidget {
public:
    explicit DBSidebarAccessible(DBSidebarList *list);

    // Makes Qt use these interfaces for the sidebar's list and its row widgets (once).
    static void install();
    // A new accessible item for the drawn row of `key` (the list registers and keeps it).
    static QAccessibleInterface *rowInterface(DBSidebarList *list, const QString &key);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    DBSidebarList *list() const;
};
