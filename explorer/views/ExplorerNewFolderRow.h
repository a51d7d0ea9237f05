#pragma once

#include <QWidget>

#include "platform/FilePath.h"

class ExplorerState;
class QLineEdit;
class QPushButton;

// The row for naming a new folder: a name field (Return creates, Escape closes), "Crear",
// enabled while the name holds more than spaces and tabs, and "Cancelar".
class ExplorerNewFolderRow : public QWidget {
    Q_OBJECT
public:
    explicit ExplorerNewFolderRow(ExplorerState *state, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_field; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }
    // While a folder is being created from the row: the row closes because it succeeded.
    bool isCreating() const { return m_creating; }
    // Called from `created`: the keyboard stays held in the closed row until releaseHeldFocus(),
    // so that it can go straight to the new folder once the folder's listing has it.
    void keepHeldFocus() { m_keepHeld = true; }
    // Lets go of the held keyboard: whatever still has it in the closed row hands it on.
    void releaseHeldFocus();

Q_SIGNALS:
    // A folder was created from the row (which has closed).
    void created(const FilePath &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void create();

    ExplorerState *m_state;
    QLineEdit *m_field;
    QPushButton *m_create;
    QPushButton *m_cancel;
    bool m_creating = false;
    bool m_keepHeld = false;
};
