#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Knows whether the main window is on screen. The tray panel reads this to decide between
// its compact copy of the workbench and bringing the main window forward; and while the main
// window is visible, the panel (or a form opened from it) that takes the focus is hidden and
// the main window focused instead. The windows themselves are reached through `Platform`,
// which the views layer fills in.
class WindowTracker : public QObject {
    Q_OBJECT
public:
    struct Window {
        QObject *handle = nullptr;
        QString title;
        QString objectName;
        bool canBecomeMain = false; // an ordinary top-level window (no tool window, popup or dialog)
        bool visible = false;
        bool minimized = false;
        bool panelOwned = false; // the tray panel, or a popup opened from it
    };
    struct Platform {
        std::function<QList<Window>()> windows;    // in stacking/creation order
        std::function<void(QObject *)> focus;      // restore if minimised, raise, activate
        std::function<void(QObject *)> hide;
    };

    explicit WindowTracker(Platform platform = {}, QObject *parent = nullptr);

    // The one tracker of the process, created on first access.
    static WindowTracker &shared();

    void setPlatform(Platform platform) { m_platform = std::move(platform); }

    bool mainWindowVisible() const { return m_mainWindowVisible; }

    // Can become main, and titled exactly "Corvenmoor" or named with "main" in its object name.
    static bool isMainWindow(const Window &window);
    static bool computeMainWindowVisible(const QList<Window> &windows);

    // Recomputes the flag; announces it only when it changed.
    void refreshMainWindowVisible();
    // Brings the first main window forward (visible or not); nothing when there is none.
    void focusMainWindow();
    // A window took the focus: the flag is recomputed first, then the panel rule applies.
    void windowBecameKey(QObject *handle);
    // The panel rule: while the main window is visible, the panel (or a popup opened from it)
    // that took the focus is hidden and the main window focused instead.
    void hideMenuBarPopoverWhenMainVisible(QObject *handle);

Q_SIGNALS:
    void mainWindowVisibleChanged(bool visible);

private:
    QList<Window> windows() const;

    Platform m_platform;
    bool m_mainWindowVisible = false;
};
