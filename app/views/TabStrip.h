#pragma once

#include "app/MainTab.h"
#include "statuspages/views/AddStatusPagePopover.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class AddStatusPagePopover;
class QHBoxLayout;
class QToolButton;
class StatusPagesStore;

// The row of items in a container's header: the main tabs in the container's order, "Listo"
// in reorder mode, a separator when pages exist, one tab per status page and the add-page
// button. It holds no state of its own beyond the open add-page form: it is rebuilt from the
// tab state and the store whenever either changes.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    TabStrip(MainTabState &tabs, StatusPagesStore &pages, QWidget *parent = nullptr);

    // The items' identifiers in display order and each item's widget.
    QStringList itemIDs() const { return m_ids; }
    QHash<QString, QWidget *> items() const;
    QWidget *item(const QString &id) const { return items().value(id); }

    bool addingPage() const;
    AddStatusPagePopover *popover() const { return m_popover; }
    void openAddPagePopover();

    void togglePagePower(const QString &pageId);
    // Moves the active tab to the dashboard first when the page was active, then removes it.
    void removePageAndFallback(const QString &pageId, bool wasActive);

Q_SIGNALS:
    void itemsChanged();

private:
    void rebuild();

    MainTabState &m_tabs;
    StatusPagesStore &m_pages;
    QHBoxLayout *m_layout = nullptr;
    QList<QWidget *> m_widgets;
    QStringList m_ids;
    QHash<QString, QWidget *> m_items;
    QToolButton *m_addButton = nullptr;
    QPointer<AddStatusPagePopover> m_popover;
};
