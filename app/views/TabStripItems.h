#pragma once

#include "app/MainTab.h"
#include "statuspages/StatusPage.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>

// The clickable rounded item shared by main tabs and page tabs: accent background when active,
// the reorder marking in reorder mode, a tap on its area and a context menu.
class TabItemBase : public QWidget {
    Q_OBJECT
public:
    enum class Marking { None, Selected, Candidate };

    // Makes the accessibility layer present tab items as page tabs rather than plain panes.
    explicit TabItemBase(QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setMarking(Marking marking);
    Marking marking() const { return m_marking; }

    // The context menu as it is shown on a right click (the caller owns it).
    virtual QMenu *makeContextMenu(QWidget *parent) = 0;

Q_SIGNALS:
    void tapped();

protected:
    virtual void activeChanged() {}
    void showSelected();
    // The strip's focusable item an arrow key (or Home/End) moves to, or nullptr.
    QWidget *stripNeighbour(int key) const;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    bool m_active = false;
    Marking m_marking = Marking::None;
    bool m_pressed = false;
};

class MainTabItem : public TabItemBase {
    Q_OBJECT
public:
    MainTabItem(MainTab tab, bool active, bool reorderMode, QWidget *parent = nullptr);
    MainTab tab() const { return m_tab; }
    void setReorderMode(bool reorderMode) { m_reorderMode = reorderMode; }
    QString title() const;
    QMenu *makeContextMenu(QWidget *parent) override;

Q_SIGNALS:
    void toggleReorderRequested();

protected:
    void activeChanged() override;

private:
    MainTab m_tab;
    bool m_reorderMode;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
};

class PageTabItem : public TabItemBase {
    Q_OBJECT
public:
    PageTabItem(const StatusPage &page, bool active, QWidget *parent = nullptr);
    const StatusPage &page() const { return m_page; }
    // Shows the page's current name and power state. Whether it is a Flutter page decides the
    // item's controls, so a page that changes that needs a new item.
    void setPage(const StatusPage &page);
    // The power control (nullptr for a Flutter page) and the Flutter mark (nullptr otherwise).
    QToolButton *powerButton() const { return m_power; }
    QLabel *flutterMark() const { return m_flutter; }
    QLabel *nameLabel() const { return m_name; }
    QMenu *makeContextMenu(QWidget *parent) override;

Q_SIGNALS:
    void togglePowerRequested();
    void removeRequested(bool wasActive);

protected:
    void activeChanged() override;

private:
    void showPage();

    StatusPage m_page;
    QToolButton *m_power = nullptr;
    QLabel *m_flutter = nullptr;
    QLabel *m_globe = nullptr;
    QLabel *m_name = nullptr;
};

// "Listo": leaves reorder mode.
class DoneButton : public QPushButton {
    Q_OBJECT
public:
    explicit DoneButton(QWidget *parent = nullptr);
};
