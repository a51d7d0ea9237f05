#pragma once

#include "terminal/views/FolderPickerPopover.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class PTYTerminalHost;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TerminalSession;
class UserDefaults;

// The terminal tab: a toolbar (the working folder with its picker, "Iniciar Claude", the
// prepared commands) above the shared terminal. Each window makes its own; the terminal and
// the remembered folder are shared.
class TerminalTabView : public QWidget {
    Q_OBJECT
public:
    static inline const QString cwdKey = QStringLiteral("Corvenmoor.terminal.cwd");

    TerminalTabView(AppState *app, UserDefaults &defaults, TerminalSession &session, QWidget *parent = nullptr);

    // The folder dialog of "Elegir otra carpeta...", opened at `start`; tests answer it themselves.
    using FolderDialog = std::function<std::optional<QString>(QWidget *parent, const QString &start)>;
    void setFolderDialog(FolderDialog dialog) { m_folderDialog = std::move(dialog); }

    QString workingDir() const { return m_workingDir; }
    bool showingFolderPicker() const { return m_picker && m_picker->isVisible(); }
    FolderPickerPopover *folderPicker() const { return m_picker; }
    QToolButton *folderButton() const { return m_folderButton; }
    QString folderButtonText() const;
    QPushButton *claudeButton() const { return m_claudeButton; }
    // The prepared commands' menu, the one that shows next.
    QMenu *commandMenu();

    QStringList folderCandidates() const;
    void restoreTerminalCwd();
    void selectTerminalFolder(const QString &path);
    void pickOtherTerminalFolder();
    void sendToTerminal(const QString &text);
    void toggleFolderPicker();
    // Where the folder dialog opens: the shell's folder now, else the one it was started in,
    // else the home folder.
    QString terminalFolder() const;

protected:
    void showEvent(QShowEvent *event) override;
    // F6 and Shift+F6, which the terminal and the toolbar's controls leave alone, go from one to
    // the other.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setWorkingDir(const QString &path);
    // The toolbar's controls hand the keyboard back to the shell once used.
    void focusTerminal();
    void closeFolderPicker();

    AppState *m_app;
    UserDefaults &m_defaults;
    TerminalSession &m_session;
    QString m_workingDir;
    QToolButton *m_folderButton = nullptr;
    QLabel *m_folderLabel = nullptr;
    QPushButton *m_claudeButton = nullptr;
    QPointer<QMenu> m_commandMenu;
    PTYTerminalHost *m_host = nullptr;
    QPointer<FolderPickerPopover> m_picker;
    FolderDialog m_folderDialog;
};
