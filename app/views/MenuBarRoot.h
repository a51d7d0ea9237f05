#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>

class AppState;
#include "app/views/MainContainer.h"
class StatusPagesStore;
class UserDefaults;
class WindowTracker;

// A round header button of the tray panel (pin, gear, power).
class HeaderIconButton : public QToolButton {
    Q_OBJECT
public:
    HeaderIconButton(const QString &symbol, int symbolSize, const QString &help, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_symbolSize;
};

// The tray panel's content. While the main window is visible the panel has nothing of its own
// to show: it brings the main window forward and hides itself. Otherwise it shows a compact
// container with pin, gear and power buttons after the tab row. The content is built afresh
// whenever the main window's visibility flips, so the compact container's view state (page
// pool, reorder mode, an open form) does not survive that.
class MenuBarRoot : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showMainWindow; // create the main window or bring it forward
        std::function<void()> dismissMenuBarPopover;   // hide the panel and what it opened
        std::function<void()> quit;
    };

    MenuBarRoot(AppState *app, StatusPagesStore &pages, UserDefaults &defaults, WindowTracker &tracker,
                Actions actions, QWidget *parent = nullptr);

    // The process-wide action that opens the main window; empty until the panel first
    // appeared, then replaced at every appearance and never cleared.
    static std::function<void()> &openMainWindowAction();

    // Run by the panel each time it comes on screen.
    void appeared();
    void registerOpenMainWindowAction();

    MainContainer *container() const { return m_container; }
    HeaderIconButton *pinButton() const { return m_pin; }
    HeaderIconButton *gearButton() const { return m_gear; }
    HeaderIconButton *powerButton() const { return m_power; }

    void openMainWindow();
    void pinAction();
    void focusMainWindowAndClosePanel();
    // After the open request: the main window to the front, the tracker brought up to date.
    void bringMainWindowToFront();

private:
    void rebuild();

    AppState *m_app;
    StatusPagesStore &m_pages;
    UserDefaults &m_defaults;
    WindowTracker &m_tracker;
    Actions m_actions;
    QPointer<QWidget> m_content;
    QPointer<MainContainer> m_container;
    QPointer<HeaderIconButton> m_pin;
    QPointer<HeaderIconButton> m_gear;
    QPointer<HeaderIconButton> m_power;
};
