/*
 * Plugin entry that makes WebEngine status pages and their views; its constructor switches Qt
 * Quick to software rendering when no GL context is usable.
 */
#pragma once

#include "statuspages/views/StatusPageEngine.h"

#include <QObject>

// The module's entry: status pages on Qt WebEngine.
class WebEngineStatusPageEngine : public QObject, public StatusPageEngine {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID StatusPageEngine_iid)
    Q_INTERFACES(StatusPageEngine)
public:
    WebEngineStatusPageEngine();

    StatusWebPage *makePage(QObject *parent) override;
    QWidget *makeView(StatusWebPage *page, QWidget *parent) override;
};
