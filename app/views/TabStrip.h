#pragma once

#include "app/MainTab.h"
#include "statuspages/views/AddStatusPagePopover.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class AddStatusPagePopover;
class DoneButton;
class MainTabItem;
class PageTabItem;
class QHBoxLayout;
class QToolButton;
class StatusPagesStore;

// The row of items in a container's header: the main tabs in the container's order, "Listo"
// in reorder mode, a separator when pages exist, one tab per status page and the add-page
// button. Each item is one widget for as long as its tab exists: a change of the tab state or
// of the store updates the items in place, adds and removes only the pages that came and went,
// and reorders without recreating, so the row around it keeps its scroll position.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    TabStrip(MainTabState &tabs, StatusPagesStore &pages, QWidget *parent = nullptr);

    // The items' identifiers in display order and each item's widget.
    QStringList itemIDs() const { return m_ids; }
    // The controls that take the focus, in the order they stand on screen (a page's power
    // control after its tab); hidden ones included, Tab passes them by.
    QList<QWidget *> focusOrder() const;
    QHash<QString, QWidget *> items() const;
    QWidget *item(const QString &id) const { return items().value(id); }

    bool addingPage() const;
    AddStatusPagePopover *popover() const { return m_popover; }
    void openAddPagePopover();

    void togglePagePower(const QString &pageId);
    // Moves the active tab to the dashboard first when the page was active, then removes it.
    void removePageAndFallback(const QString &pageId, bool wasActive);
    // What the strip says of itself in reorder mode.
    static QString reorderDescription();

Q_SIGNALS:
    // The set or the order of the items changed.
    void itemsChanged();
    // The active tab changed other than by a tap on this strip's own item: the row shows it.
    void activeItemNeedsReveal(const QString &id);

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeAddPagePopover();
    void announceReorderTap(MainTab tab, std::optional<MainTab> picked);
    void showReorderMode(bool reorder);
    void sync();
    QWidget *gap(int width);

    MainTabState &m_tabs;
    StatusPagesStore &m_pages;
    QHBoxLayout *m_layout = nullptr;
    QMap<MainTab, MainTabItem *> m_mainItems;
    QHash<QString, PageTabItem *> m_pageItems; // by page id
    QWidget *m_doneGap = nullptr;
    DoneButton *m_done = nullptr;
    QWidget *m_separatorBefore = nullptr;
    QWidget *m_separator = nullptr;
    QWidget *m_separatorAfter = nullptr;
    QList<QWidget *> m_sequence; // every widget in layout order, shown or not
    QStringList m_ids;
    QHash<QString, QWidget *> m_items;
    QToolButton *m_addButton = nullptr;
    QPointer<AddStatusPagePopover> m_popover;
    QString m_shownActive;
    bool m_tapping = false;
    std::optional<bool> m_shownReorder;
};
