#pragma once

#include "ui/MainTab.h"
#include "statuspages/StatusPage.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class AppState;
class StatusPagesStore;

// How a tool hands its tab's content to the containers. The shell holds one Registry, filled
// at startup by each tool and handed to every container it makes; a tab whose tool has not
// registered shows an empty area.
//
// Content widgets are made when their tab becomes active and deleted when another tab does.
// A widget that outlives them (the one terminal, a pool's web view) must carry the property
// "corvenmoorShared" = true: the container hands it back (unparents and hides it) instead of
// deleting it with the content.
namespace TabContent {

struct Context {
    AppState *app = nullptr;
    StatusPagesStore *pages = nullptr;
    QObject *pagePool = nullptr; // this container's live web pages, when a pool is registered
    Qt::Orientation notesOrientation = Qt::Horizontal; // notes list beside (main window) or above (panel)
    QWidget *container = nullptr;
};

using MainFactory = std::function<QWidget *(const Context &)>;
using PageFactory = std::function<QWidget *(const StatusPage &, const Context &)>;

// Each container owns one pool of live web pages, made with the container. Every time the
// container comes on screen it binds the pool to the store's discard announcements (replacing
// the previous binding) before it restores its tab order.
struct PagePool {
    std::function<QObject *(QObject *owner)> make;
    std::function<void(QObject *pool, StatusPagesStore &store)> bindDiscards;
};

class Registry {
public:
    void setMain(MainTab tab, MainFactory factory);
    void setPage(PageFactory factory);
    void setPagePool(PagePool pool);

    bool hasMain(MainTab tab) const;
    const PagePool &pagePool() const { return m_pool; }
    QWidget *makeMain(MainTab tab, const Context &context) const;
    QWidget *makePage(const StatusPage &page, const Context &context) const;

private:
    QHash<MainTab, MainFactory> m_main;
    PageFactory m_page;
    PagePool m_pool;
};

// The content of a tab whose tool has not registered: an empty area.
QWidget *emptyArea();

} // namespace TabContent
