#pragma once

#include <QAccessibleWidget>

class RepoListView;

// The dashboard's repositories as assistive technology meets them: one list, named for the
// station, with an item per listed repository in list order, so that each is read with its place
// and the count. A row that has been made is its header (with its labels and, while open, its
// details and their controls inside); a row not made yet (rows are made as they come into view)
// is a light item with the same name and description, which the keyboard can still reach.
class RepoListAccessible : public QAccessibleWidget {
public:
    explicit RepoListAccessible(RepoListView *view);

    // Makes Qt use these interfaces for the list, its rows' headers and their details (once).
    static void install();
    // A new item for the row of `key` that is not made yet (the view registers and keeps it).
    static QAccessibleInterface *itemInterface(RepoListView *view, const QString &key);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
};
