#pragma once

#include "app/MainTab.h"
#include "ui/TabContent.h"

#include <QPointer>
#include <QWidget>

class AppState;
class QVBoxLayout;
class ScrollableTabRow;
class StatusPagesStore;
class TabStrip;
class UserDefaults;

// The root of the main window and, compact, of the tray panel: a header with the tab row
// (and the caller's extra views), a divider, the active tab's content and the status bar.
// Both containers share the active tab live through the user defaults; each keeps its own
// main-tab order, read again every time it comes on screen.
class MainContainer : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget *headerLeading = nullptr;  // adopted
        QWidget *headerTrailing = nullptr; // adopted
        Qt::Orientation notesOrientation = Qt::Horizontal;
        bool showStatusBar = true;
        // Each tool's content; without it every tab shows an empty area. Must outlive the container.
        const TabContent::Registry *tabs = nullptr;
        // Makes the status bar shown at the bottom (none without it).
        std::function<QWidget *(AppState *app)> statusBar;
    };

    MainContainer(AppState *app, StatusPagesStore &pages, UserDefaults &defaults, Options options,
                  QWidget *parent = nullptr);
    // Hands back the shared widgets its content shows, which outlive every container.
    ~MainContainer() override;

    MainTabState &tabState() { return m_tabs; }
    const MainTabState &tabState() const { return m_tabs; }
    TabStrip *strip() const { return m_strip; }
    ScrollableTabRow *tabRow() const { return m_row; }
    QWidget *contentWidget() const { return m_content; }
    QWidget *statusBar() const { return m_statusBar; }
    // Which content is shown: "main:<raw>", "<page id>-on" or "<page id>-off".
    QString contentIdentity() const { return m_identity; }
    QStringList tabIDs() const;
    const Options &options() const { return m_options; }
    QObject *pagePool() const { return m_pool; }
    // Shows the next (1) or previous (-1) tab of the strip, round the end: Ctrl+PageDown /
    // Ctrl+PageUp anywhere in the window, Ctrl+Tab / Ctrl+Shift+Tab outside text editors.
    void switchTab(int step);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeMain(MainTab tab, const TabContent::Context &context) const;
    void updateContent();
    void replaceContent(QWidget *content, const QString &identity);
    void syncRow();
    void installTabKeys();

    AppState *m_app;
    StatusPagesStore &m_pages;
    MainTabState m_tabs;
    Options m_options;
    ScrollableTabRow *m_row = nullptr;
    TabStrip *m_strip = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<QWidget> m_content;
    QWidget *m_statusBar = nullptr;
    QString m_identity;
    QObject *m_pool = nullptr;
};
