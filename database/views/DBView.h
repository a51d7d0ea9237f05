#pragma once

#include "database/DBInstance.h"
#include "database/DBService.h"

#include <QModelIndex>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class DBSidebarDelegate;
class DBSidebarList;
class DBSidebarModel;
class DBStore;
struct DBSidebarRow;
class InlineInstanceForm;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class ResultGridView;
class ResizableSplit;
class SQLEditor;
class UserDefaults;

// The database tab: a sidebar of connection profiles (each expandable to its server's
// databases), the SQL editor and the result of the last query. Profiles and every cache live
// in the shared store; each view has its own service, editor text and open form.
class DBView : public QWidget {
    Q_OBJECT
public:
    // `defaults` and `options` are for tests; null defaults mean UserDefaults::shared().
    explicit DBView(DBStore *store, QWidget *parent = nullptr, UserDefaults *defaults = nullptr,
                    DBService::Options options = {});
    ~DBView() override;

    DBStore *store() const { return m_store; }
    DBService &service() const { return *m_service; }
    QString sql() const { return m_sql; }
    bool creatingInstance() const { return m_creatingInstance; }
    std::optional<QString> editingInstanceId() const { return m_editingInstanceId; }

    // The view's operations, as the sidebar and the panes trigger them.
    void toggleCreatingInstance();
    void toggleInstanceSelection(bool selected, const DBInstance &instance);
    void toggleExpanded(const DBInstance &instance);
    void beginEditingInstance(const DBInstance &instance);
    void deleteInstance(const DBInstance &instance);
    void retryDatabaseList(const DBInstance &instance);
    void selectDatabase(const DBInstance &instance, bool active, const QString &name);
    void runOrCancel();
    void runQuery(const std::optional<QString> &selectedText);
    void copyResultAsTSV(const QStringList &columns, const QList<QStringList> &rows);

    // The cached schema of the selected connection, if any.
    std::optional<DBSchema> currentSchema() const;
    // The completion lists of the selected connection: sorted table names, distinct columns.
    QStringList completionTables() const;
    QStringList completionColumns() const;
    // "· 12ms · 3 filas".
    static QString statisticsText(const QueryResult &result);

    // Views and parts tests reach.
    SQLEditor *editor() const { return m_editor; }
    QPushButton *runButton() const { return m_runButton; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *copyButton() const { return m_copyButton; }
    QLabel *statisticsLabel() const { return m_statistics; }
    QLabel *instanceNameLabel() const { return m_instanceName; }
    // The sidebar's list (its viewport holds the row widgets: forms, loading lines, list errors),
    // the row of a profile or of one of its databases (invalid when not listed), and every
    // text the rows show, top to bottom.
    DBSidebarList *sidebarList() const { return m_sidebarList; }
    QWidget *sidebarContent() const;
    QModelIndex sidebarIndex(const QString &instanceId, const std::optional<QString> &database = std::nullopt) const;
    QStringList sidebarTexts() const;
    // What the result pane shows now: the progress page, the error page, the grid or the message.
    // Each is made once and kept for the view's life.
    QWidget *resultBody() const;
    ResultGridView *resultGrid() const { return m_grid; }
    InlineInstanceForm *openForm() const;
    ResizableSplit *outerSplit() const { return m_outer; }
    ResizableSplit *innerSplit() const { return m_inner; }

private:
    void restoreQueryOnAppear();
    void selectedInstanceChanged(const std::optional<QString> &id);
    void loadSchemaIfNeeded();
    void rememberQuery(const QString &text);
    void loadDatabasesTask(const DBInstance &instance);
    void setSql(const QString &text);

    // Runs `step` once on the next turn of the event loop, however often it is asked for before.
    void deferOnce(bool &pending, void (DBView::*step)());
    void scheduleSidebar();
    void syncSidebar();
    QList<DBSidebarRow> sidebarRows() const;
    void pressSidebarRow(const DBSidebarRow &row, bool onChevron);
    void showInstanceMenu(const DBSidebarRow &row, const QPoint &globalPos);
    QWidget *makeRowWidget(const DBSidebarRow &row);
    void scheduleChangeHandlers();
    void runChangeHandlers();
    void refreshEditorPane();
    void refreshRunButton();
    void refreshResultPane();
    void showLastResultInGrid();
    QWidget *makeListError(const DBInstance &instance, const QString &error);

    QWidget *makeSidebar();
    QWidget *makeEditorPane();
    QWidget *makeResultPane();

    DBStore *m_store;
    std::shared_ptr<DBService> m_service;
    QString m_sql;
    bool m_creatingInstance = false;
    std::optional<QString> m_editingInstanceId;

    std::optional<QString> m_seenSelectedId;
    std::optional<QString> m_seenSelectedDatabase;
    bool m_sidebarPending = false;
    bool m_handlersPending = false;

    ResizableSplit *m_outer = nullptr;
    ResizableSplit *m_inner = nullptr;
    QToolButton *m_addButton = nullptr;
    DBSidebarList *m_sidebarList = nullptr;
    DBSidebarModel *m_sidebarModel = nullptr;
    DBSidebarDelegate *m_sidebarDelegate = nullptr;
    QPointer<InlineInstanceForm> m_createForm;
    QPointer<InlineInstanceForm> m_editForm;
    SQLEditor *m_editor = nullptr;
    QLabel *m_instanceName = nullptr;
    QPushButton *m_runButton = nullptr;
    QLabel *m_statistics = nullptr;
    QToolButton *m_copyButton = nullptr;
    QStackedWidget *m_resultStack = nullptr;
    QWidget *m_progressPage = nullptr;
    QScrollArea *m_errorPage = nullptr;
    QLabel *m_errorText = nullptr;
    ResultGridView *m_grid = nullptr;
    QLabel *m_message = nullptr;
};
