#pragma once

#include "database/DBInstance.h"

#include <QModelIndex>
#include <QPointer>
#include <QWidget>

#include <optional>

class DBService;
class DBSidebarDelegate;
class DBSidebarList;
class DBSidebarModel;
class DBStore;
struct DBSidebarRow;
class InlineInstanceForm;
class QToolButton;

// The workbench's left pane: the header with the add button and the list of profiles, each
// expandable to its server's databases, with the open form and any listing error in their
// rows. It keeps which form is open; everything else lives in the store.
class DBSidebarPane : public QWidget {
    Q_OBJECT
public:
    DBSidebarPane(DBStore *store, DBService &service, QWidget *parent = nullptr);

    bool creatingInstance() const { return m_creatingInstance; }
    std::optional<QString> editingInstanceId() const { return m_editingInstanceId; }

    void toggleCreatingInstance();
    void toggleInstanceSelection(bool selected, const DBInstance &instance);
    void toggleExpanded(const DBInstance &instance);
    void beginEditingInstance(const DBInstance &instance);
    void deleteInstance(const DBInstance &instance);
    void retryDatabaseList(const DBInstance &instance);
    void selectDatabase(const DBInstance &instance, bool active, const QString &name);

    QToolButton *addButton() const { return m_addButton; }
    DBSidebarList *list() const { return m_list; }
    InlineInstanceForm *openForm() const;
    QModelIndex indexOf(const QString &instanceId, const std::optional<QString> &database) const;
    QStringList texts() const;

    // Draws the rows now rather than on the next turn of the event loop.
    void sync();

private:
    void scheduleSync();
    QList<DBSidebarRow> rows() const;
    void pressRow(const DBSidebarRow &row, bool onChevron);
    void showInstanceMenu(const DBSidebarRow &row, const QPoint &globalPos);
    QWidget *makeRowWidget(const DBSidebarRow &row);
    QWidget *makeListError(const DBInstance &instance, const QString &error);
    void loadDatabasesTask(const DBInstance &instance);
    void closeForm(bool creating);
    // The add button's symbol, help and name, for the form being open or not.
    void syncAddButton();
    void orderFocusChain();
    void scrollToFocus(QWidget *focused);

    DBStore *m_store;
    DBService &m_service;
    bool m_creatingInstance = false;
    std::optional<QString> m_editingInstanceId;
    bool m_syncPending = false;
    // Where the keyboard goes once the rows are drawn: into a form just opened, or back to the
    // list (on the row of this key) when the form that held it closed.
    bool m_focusForm = false;
    std::optional<QString> m_focusListKey;

    QToolButton *m_addButton = nullptr;
    DBSidebarList *m_list = nullptr;
    DBSidebarModel *m_model = nullptr;
    DBSidebarDelegate *m_delegate = nullptr;
    QPointer<InlineInstanceForm> m_createForm;
    QPointer<InlineInstanceForm> m_editForm;
};
