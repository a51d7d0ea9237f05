#pragma once

#include "explorer/ExplorerState.h"

#include <QWidget>

#include <functional>

class ExplorerEntryList;
class ExplorerNewFolderRow;
class QAbstractButton;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;
class UserDefaults;

// The file explorer tab: a header with the shown folder and its buttons, the new-folder row,
// the error banner and the folder's items. The whole view takes dropped files and copies them
// into the shown folder. Made anew each time its tab becomes active; the folder itself lives in
// the user defaults.
class ExplorerView : public QWidget {
    Q_OBJECT
public:
    // Asked before an item goes to the Trash; true means "Eliminar".
    using Confirm = std::function<bool(QWidget *parent, const QString &name)>;

    explicit ExplorerView(QWidget *parent = nullptr);
    ExplorerView(UserDefaults &defaults, ExplorerState::Services services, QWidget *parent = nullptr);

    ExplorerState *state() const { return m_state; }
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    // The warning alert: "¿Eliminar <name>?" with "Eliminar" first and "Cancelar".
    static bool confirmWithAlert(QWidget *parent, const QString &name);

    // The operations the header, the rows and their menus start.
    void confirmDelete(const FilePath &path);
    // A path that is UTF-8 goes to the clipboard as plain text, exactly. Other bytes cannot be
    // text: the clipboard then gets the path's file URI (percent-encoded, so it names the very
    // bytes) as a URI list, and the decoded path as its text.
    void copyEntryPath(const FileEntry &entry);
    // The context menu of a row, with the view as its parent.
    QMenu *entryMenu(const FileEntry &entry);
    ExplorerEntryList *entryList() const { return m_list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void build();
    void syncHeader();
    void syncBanner();
    void syncList();
    void syncNewFolderRow();
    // Runs `step` once the listing asked for last is shown (at once when none is pending).
    void whenListed(std::function<void()> step);

    ExplorerState *m_state;
    std::function<void()> m_whenListed;
    Confirm m_confirm = &ExplorerView::confirmWithAlert;
    QAbstractButton *m_up = nullptr;
    QWidget *m_path = nullptr;
    QPushButton *m_newFolder = nullptr;
    QAbstractButton *m_reveal = nullptr;
    ExplorerNewFolderRow *m_newFolderRow = nullptr;
    QWidget *m_newFolderDivider = nullptr;
    QLabel *m_banner = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_empty = nullptr;
    ExplorerEntryList *m_list = nullptr;
    QWidget *m_outline = nullptr;
    QVariantAnimation *m_outlineFade = nullptr;
};
