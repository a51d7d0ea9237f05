#include "statuspages/views/WebEngineModule.h"

#include "statuspages/StatusWebPage.h"
#include "statuspages/views/StatusPageEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QStringList>

// QtGui's application-wide share context, which Qt WebEngine requires before its first page.
// Qt makes one at start when asked to (AA_ShareOpenGLContexts), loading the GL driver in every
// run; made here it costs only the runs that show a page.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

#ifndef CORVENMOOR_MODULE_DIR_FROM_BIN
#define CORVENMOOR_MODULE_DIR_FROM_BIN "../lib/corvenmoor"
#endif

namespace {

struct State {
    bool tried = false;
    QString path; // set by tests; empty: the search paths
    StatusPageEngine *engine = nullptr;
    QString error;
};

State &state()
{
    static State s;
    return s;
}

void ensureShareContext()
{
    if (qt_gl_global_share_context())
        return;
    auto *context = new QOpenGLContext(qGuiApp);
    // A context that cannot be created (no GL at all, as on the offscreen platform or an X
    // server without GLX and EGL) still lets the engine start: it then draws in software, and
    // the module has its view drawn so too.
    context->create();
    qt_gl_set_global_share_context(context);
}

// A page for a program without its engine: every load fails, saying why.
class UnavailablePage : public StatusWebPage {
public:
    UnavailablePage(QString reason, QObject *parent) : StatusWebPage(parent), m_reason(std::move(reason)) {}

    void load(const QUrl &, int, quint64 navigation) override
    {
        // Reported on a later turn, as an engine's failure would be, after the pool has
        // recorded the load.
        QMetaObject::invokeMethod(
            this,
            [this, navigation] {
                Q_EMIT navigationFailed(navigation, Failure{WebEngineModule::unavailableCode,
                                                            WebEngineModule::unavailableDomain, m_reason});
            },
            Qt::QueuedConnection);
    }

private:
    QString m_reason;
};

} // namespace

const QString WebEngineModule::unavailableDomain = QStringLiteral("WebEngineModule");

QString WebEngineModule::fileName()
{
    return QStringLiteral("corvenmoor-webengine.so");
}

QStringList WebEngineModule::searchPaths()
{
    if (!state().path.isEmpty())
        return {state().path};
    const QDir bin(QCoreApplication::applicationDirPath());
    return {bin.filePath(fileName()),
            QDir::cleanPath(bin.filePath(QStringLiteral(CORVENMOOR_MODULE_DIR_FROM_BIN "/") + fileName()))};
}

void WebEngineModule::setPath(const QString &path)
{
    state().path = path;
}

StatusPageEngine *WebEngineModule::engine()
{
    State &s = state();
    if (s.tried)
        return s.engine;
    s.tried = true;
    QString path;
    for (const QString &candidate : searchPaths()) {
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        s.error = QStringLiteral("No se encontró el módulo del motor web (%1).")
                      .arg(searchPaths().join(QStringLiteral(", ")));
        return nullptr;
    }
    ensureShareContext();
    // Kept loaded for the rest of the run: its pages and views live until the program ends.
    auto *loader = new QPluginLoader(path, qApp);
    QObject *instance = loader->instance();
    s.engine = qobject_cast<StatusPageEngine *>(instance);
    if (!s.engine) {
        s.error = instance
                      ? QStringLiteral("El módulo del motor web no es válido (%1).").arg(path)
                      : QStringLiteral("No se pudo cargar el módulo del motor web: %1").arg(loader->errorString());
    }
    return s.engine;
}

bool WebEngineModule::isLoaded()
{
    return state().engine != nullptr;
}

QString WebEngineModule::errorString()
{
    return state().error;
}

StatusWebPage *WebEngineModule::makePage(QObject *parent)
{
    if (StatusPageEngine *e = engine())
        return e->makePage(parent);
    return new UnavailablePage(errorString(), parent);
}

QWidget *WebEngineModule::makeView(StatusWebPage *page, QWidget *parent)
{
    StatusPageEngine *e = engine();
    return e && page ? e->makeView(page, parent) : nullptr;
}
