/*
 * Hands the shell two factories. One makes a container's StatusPagePool with
 * WebEngineModule::makePage as its page factory, together with a binder that ties that pool to the
 * store's discards. The other makes a StatusPageView over that pool.
 */
#include "statuspages/views/StatusPagesRegistration.h"

#include "ui/TabContent.h"
#include "statuspages/StatusPagePool.h"
#include "statuspages/views/StatusPageView.h"
#include "statuspages/views/WebEngineModule.h"

void registerStatusPageViews(TabContent::Registry &tabs)
{
    tabs.setPagePool({
        [](QObject *owner) -> QObject * { return new StatusPagePool(&WebEngineModule::makePage, owner); },
        [](QObject *pool, StatusPagesStore &store) {
            // The cast keeps a pool object of another type from being bound; such an object is
            // left as it is.
            if (auto *pages = qobject_cast<StatusPagePool *>(pool))
                pages->bindDiscards(store);
        },
    });
    tabs.setPage([](const StatusPage &page, const TabContent::Context &context) -> QWidget * {
        auto *pool = qobject_cast<StatusPagePool *>(context.pagePool);
        if (!pool)
            return TabContent::emptyArea(); // a container made before the pool was registered
        // The view keeps the pool only by QPointer, so it does not own it.
        return new StatusPageView(page, *pool);
    });
}
