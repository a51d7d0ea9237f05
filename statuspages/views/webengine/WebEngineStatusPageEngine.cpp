#include "statuspages/views/webengine/WebEngineStatusPageEngine.h"

#include "statuspages/views/webengine/WebEngineStatusPage.h"

#include <QWebEngineView>

StatusWebPage *WebEngineStatusPageEngine::makePage(QObject *parent)
{
    return new WebEngineStatusPage(parent);
}

QWidget *WebEngineStatusPageEngine::makeView(StatusWebPage *page, QWidget *parent)
{
    auto *engine = qobject_cast<WebEngineStatusPage *>(page);
    if (!engine)
        return nullptr;
    auto *view = new QWebEngineView(parent);
    view->setPage(engine->webPage());
    return view;
}
