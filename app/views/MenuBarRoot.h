#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>

class MainContainer;
class WindowTracker;
struct ShellServices;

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

    // The root stores its way of opening the main window in `services` each time it appears.
    MenuBarRoot(ShellServices &services, WindowTracker &tracker, Actions actions, QWidget *parent = nullptr);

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

    ShellServices &m_services;
    WindowTracker &m_tracker;
    Actions m_actions;
    QPointer<QWidget> m_content;
    QPointer<MainContainer> m_container;
    QPointer<HeaderIconButton> m_pin;
    QPointer<HeaderIconButton> m_gear;
    QPointer<HeaderIconButton> m_power;
};
