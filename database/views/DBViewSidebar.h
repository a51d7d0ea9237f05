#pragma once

#include "database/DBInstance.h"
#include "ui/KeyedListModel.h"
#include "ui/TapListView.h"

#include <QAccessible>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>

// One line of the database sidebar, as it is drawn: a profile, one of its databases, the
// messages of its database list, or a place for an open form.
struct DBSidebarRow {
    enum class Kind { CreateForm, Empty, Instance, EditForm, Loading, ListError, NoDatabases, Database };
    Kind kind = Kind::Instance;
    DBInstance instance; // the profile the row belongs to, as drawn
    QString text;        // Database: its name; ListError: the error text
    bool selected = false; // Instance: the selected profile; Database: the profile's active database
    bool expanded = false;

    // What the row stands for; a row keeps its place in the list while its key stays.
    QString key() const;
    // The texts the row shows, in reading order (none for a row that holds a widget).
    QStringList shownTexts() const;
    // Whether the keyboard's cursor stops on the row: the drawn rows and a list error (whose
    // buttons Tab also reaches); the other rows that hold a widget are reached by Tab.
    bool navigable() const;
    bool operator==(const DBSidebarRow &) const = default;
};

// The sidebar's rows. A new list of rows is applied as the smallest set of removals,
// insertions and changes, so the view keeps its scroll position and its row widgets.
class DBSidebarModel : public KeyedListModel<DBSidebarRow> {
    Q_OBJECT
public:
    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role) const override;
    const DBSidebarRow &row(int i) const { return m_rows.at(i); }
    void setRows(const QList<DBSidebarRow> &rows);
    int indexOfKey(const QString &key) const;
};

// Paints profile rows, database rows and the one-line messages; rows that hold a widget
// (a form, the loading line, a list error) take that widget's height.
class DBSidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DBSidebarDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The chevron's square in a profile row, in the row's coordinates.
    static QRect chevronRect(const QRect &row);
    void rowWidgetResized(const QModelIndex &index) { Q_EMIT sizeHintChanged(index); }

private:
    QPixmap glyph(const QString &symbol, int size, const QColor &color) const;

    QAbstractItemView *m_view;
};

// What stands in a row of the list as a widget (an open form, the loading line, a list error).
// Its own class so that assistive technology meets it as a child of the list, in its row.
class DBSidebarRowWidget : public QWidget {
    Q_OBJECT
public:
    DBSidebarRowWidget(QAccessible::Role role, QWidget *parent = nullptr);
    QAccessible::Role accessibleRole() const { return m_role; }

private:
    QAccessible::Role m_role;
};

// The list itself: a press on a row acts at once (the chevron expands, the rest selects), a
// right click opens the profile's menu. Nothing is selected in the view's own sense.
// From the keyboard: the arrows move the cursor over profiles, databases and list errors, Space
// or Return acts as a press (on a list error: lists again), Right / Left (or + / -) expand and
// collapse a profile (Left under a profile goes back to it), the menu key or Shift+F10 opens
// the profile's menu.
class DBSidebarList : public TapListView {
    Q_OBJECT
public:
    explicit DBSidebarList(QWidget *parent = nullptr);
    ~DBSidebarList() override;

    std::function<void(const DBSidebarRow &row, bool onChevron)> onPress;
    std::function<void(const DBSidebarRow &row, const QPoint &globalPos)> onMenu;

    const DBSidebarRow *rowAt(int row) const;
    int rowOfKey(const QString &key) const;
    // The row's menu, placed under the row.
    void openMenu(int row);
    // Moves the keyboard's cursor to the row of `key`, if it is listed.
    void setCurrentKey(const QString &key);
    // While the list has the keyboard, puts its cursor back on a row it stands on when rows
    // went away under it: the nearest one above, else below, else the first.
    void keepCursorOnNavigableRow();
    // The accessible item of a row drawn by the list (not one that holds a widget).
    QAccessibleInterface *accessibleRow(int row);

protected:
    void rowPressed(const QModelIndex &index, const QPoint &pos) override;
    void rowMenuRequested(const QModelIndex &index, const QPoint &globalPos) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    int nextNavigable(int from, int step) const;
    void forgetAccessibleRows();
    void announceRowStates(const QModelIndex &first, const QModelIndex &last);

    QHash<QString, QAccessible::Id> m_accessibleRows;
    // The states each row's item last told a screen reader of.
    struct RowStates {
        bool selected = false;
        bool expanded = false;
    };
    QHash<QString, RowStates> m_announcedStates;
};
