#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class SQLEditor;

// The workbench's editor pane: a header with the selected profile's name and the run button,
// then the SQL editor with its find bar. It shows what the view tells it and reports presses.
class DBEditorPane : public QWidget {
    Q_OBJECT
public:
    explicit DBEditorPane(QWidget *parent = nullptr);

    SQLEditor *editor() const { return m_editor; }
    QPushButton *runButton() const { return m_runButton; }
    QLabel *instanceNameLabel() const { return m_instanceName; }

    // The selected profile's name, or none; the run button is enabled only with one.
    void setSelectedName(const std::optional<QString> &name);
    void setRunning(bool running);

Q_SIGNALS:
    void runOrCancelPressed();

private:
    QLabel *m_instanceName;
    QPushButton *m_runButton;
    SQLEditor *m_editor;
};
