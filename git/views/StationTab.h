#pragma once

#include "git/models/Station.h"

#include <QWidget>

class AppState;
class QLineEdit;
class QMenu;
class QToolButton;

// One tab of the station strip. Normal mode shows the name (faded unless active, with an
// accent bar under the active one); a click switches to the station and a right click opens
// the menu (rename, batch width, delete). Rename mode shows an inline field instead. The
// strip keeps one tab per station id, so the rename mode survives redraws.
class StationTab : public QWidget {
    Q_OBJECT
public:
    StationTab(AppState *app, const Station &station, bool isActive, QWidget *parent = nullptr);

    void setStation(const Station &station, bool isActive);
    const Station &station() const { return m_station; }
    bool isActive() const { return m_active; }
    // Tells assistive technology that the tab was chosen or left.
    void announceSelection();

    bool isRenaming() const { return m_renaming; }
    QLineEdit *nameField() const { return m_field; }
    void beginRename();
    // Stores the trimmed draft unless it is blank; always leaves rename mode.
    void confirmRename();
    void cancelRename();

    // The menu a right click opens in normal mode (the caller owns it).
    QMenu *createContextMenu(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The station tab an arrow, Home or End key moves to, or nullptr where it stays on this one.
    QWidget *neighbour(int key) const;
    void setRenaming(bool renaming);
    void leaveRenaming();
    void placeRenameRow();

    AppState *m_app;
    Station m_station;
    bool m_active = false;
    bool m_renaming = false;
    QWidget *m_renameRow;
    QLineEdit *m_field;
    QToolButton *m_confirm;
    QToolButton *m_cancel;
};
