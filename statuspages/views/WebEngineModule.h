#pragma once

#include <QString>

class QObject;
class QWidget;
class StatusPageEngine;
class StatusWebPage;

// Loads the web engine's module the first time a live page is needed, never at start: a run
// with no page switched on maps no part of the engine and creates no GL context. The module is
// looked for beside the program, then in the program's library folder. A module that is
// missing or does not load leaves every page with an error that says why.
class WebEngineModule {
public:
    // The file name of the module.
    static QString fileName();
    // Where the module is looked for, in order.
    static QStringList searchPaths();
    // Loads from `path` only (tests and benchmarks, which run from other folders). Must be
    // called before the first load.
    static void setPath(const QString &path);

    // The engine, loaded on the first call; nullptr when it could not be loaded (errorString()).
    static StatusPageEngine *engine();
    static bool isLoaded();
    static QString errorString();

    // The pools' page factory: a page of the engine, or, without one, a page whose every load
    // fails with the reason the engine could not be loaded.
    static StatusWebPage *makePage(QObject *parent);
    // A widget showing the page; nullptr when there is no engine or the page is not its own.
    static QWidget *makeView(StatusWebPage *page, QWidget *parent);

    // The error domain and code of a load without an engine.
    static const QString unavailableDomain;
    static constexpr int unavailableCode = -1;
};
