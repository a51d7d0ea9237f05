#pragma once

#include <QtPlugin>

class QObject;
class QWidget;
class StatusWebPage;

// The web engine behind the status pages, as the program sees it once the engine's module is
// loaded: it makes the live pages the pools hold and the widget that shows one. The module is
// loaded on first use only, so the program itself never links the engine.
class StatusPageEngine {
public:
    virtual ~StatusPageEngine() = default;

    // A new live page, owned by `parent`.
    virtual StatusWebPage *makePage(QObject *parent) = 0;
    // A widget showing `page`, or nullptr when the page is not one of this engine's. Several
    // widgets may show the same page one after another; the page outlives them.
    virtual QWidget *makeView(StatusWebPage *page, QWidget *parent) = 0;
};

#define StatusPageEngine_iid "org.corvenmoor.StatusPageEngine/1"
Q_DECLARE_INTERFACE(StatusPageEngine, StatusPageEngine_iid)
