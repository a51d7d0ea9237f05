#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

// A context-menu entry that removes what the menu was opened on (a station, a repository).
// Chosen (from the keyboard or with a click), it runs while the menu still stands and the menu then closes: the
// focus the menu gives back is already on what took the removed item's place, so the removed
// item is never focused (and read) on the way.
class RemovingMenuEntry : public QObject {
public:
    // Watches `menu` for `action` being chosen; goes with the menu.
    static void install(QMenu *menu, QAction *action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RemovingMenuEntry(QMenu *menu, QAction *action);

    QMenu *m_menu;
    QPointer<QAction> m_action;
    bool m_pressed = false; // the mouse went down on the entry
};
