#pragma once

#include "database/DBInstance.h"
#include "database/DBService.h"

#include <QModelIndex>
#include <QWidget>

#include <memory>
#include <optional>

class DBEditorPane;
class DBResultPane;
class DBSidebarList;
class DBSidebarPane;
class DBStore;
class InlineInstanceForm;
class QLabel;
class QPushButton;
class QToolButton;
class ResultGridView;
class ResizableSplit;
class SQLEditor;
class UserDefaults;

// The database tab: a sidebar of connection profiles (each expandable to its server's
// databases), the SQL editor and the result of the last query, each a pane of its own. The
// view composes them and carries what joins them: the editor text remembered per profile,
// the schema loaded for completion, and the runs. Profiles and every cache live in the shared
// store; each view has its own service, editor text and open form.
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
    bool creatingInstance() const;
    std::optional<QString> editingInstanceId() const;

    // The view's operations, as the sidebar and the panes trigger them.
    void toggleCreatingInstance();
    void toggleInstanceSelection(bool selected, const DBInstance &instance);
    void toggleExpanded(const DBInstance &instance);
    void beginEditingInstance(const DBInstance &instance);
    void deleteInstance(const DBInstance &instance);
    void runOrCancel();
    void runQuery(const std::optional<QString> &selectedText);

    // The cached schema of the selected connection, if any.
    std::optional<DBSchema> currentSchema() const;
    // The completion lists of the selected connection: sorted table names, distinct columns.
    QStringList completionTables() const;
    QStringList completionColumns() const;
    // "· 12ms · 3 filas".
    static QString statisticsText(const QueryResult &result);

    DBSidebarPane *sidebarPane() const { return m_sidebar; }
    DBEditorPane *editorPane() const { return m_editorPane; }
    DBResultPane *resultPane() const { return m_resultPane; }

    // Views and parts tests reach.
    SQLEditor *editor() const;
    QPushButton *runButton() const;
    QToolButton *addButton() const;
    QToolButton *copyButton() const;
    QLabel *statisticsLabel() const;
    QLabel *instanceNameLabel() const;
    // The sidebar's list (its viewport holds the row widgets: forms, loading lines, list errors),
    // the row of a profile or of one of its databases (invalid when not listed), and every
    // text the rows show, top to bottom.
    DBSidebarList *sidebarList() const;
    QWidget *sidebarContent() const;
    QModelIndex sidebarIndex(const QString &instanceId, const std::optional<QString> &database = std::nullopt) const;
    QStringList sidebarTexts() const;
    // What the result pane shows now: the progress page, the error page, the grid or the message.
    QWidget *resultBody() const;
    ResultGridView *resultGrid() const;
    InlineInstanceForm *openForm() const;
    ResizableSplit *outerSplit() const { return m_outer; }
    ResizableSplit *innerSplit() const { return m_inner; }

private:
    void restoreQueryOnAppear();
    void selectedInstanceChanged(const std::optional<QString> &id);
    void loadSchemaIfNeeded();
    void rememberQuery(const QString &text);
    void setSql(const QString &text);
    void scheduleChangeHandlers();
    void runChangeHandlers();
    void refreshEditorPane();

    DBStore *m_store;
    std::shared_ptr<DBService> m_service;
    QString m_sql;

    std::optional<QString> m_seenSelectedId;
    std::optional<QString> m_seenSelectedDatabase;
    bool m_handlersPending = false;

    ResizableSplit *m_outer = nullptr;
    ResizableSplit *m_inner = nullptr;
    DBSidebarPane *m_sidebar = nullptr;
    DBEditorPane *m_editorPane = nullptr;
    DBResultPane *m_resultPane = nullptr;
};
