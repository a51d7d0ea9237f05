#include "statuspages/views/webengine/WebEngineStatusPageEngine.h"

#include "statuspages/views/webengine/WebEngineStatusPage.h"

#include <QOpenGLContext>
#include <QQuickWindow>
#include <QWebEngineView>

WebEngineStatusPageEngine::WebEngineStatusPageEngine()
{
    // Made before the module was loaded: without a usable one there is no GL at all (the
    // offscreen platform, an X server without GLX and EGL). The engine then draws in software,
    // and so must Qt Quick, which its view is built on: drawn through GL that is not there, the
    // view's first paint takes the whole program down.
    const QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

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
