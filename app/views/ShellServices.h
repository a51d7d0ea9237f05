#pragma once

#include "app/views/MainContainer.h"
#include "ui/TabContent.h"

#include <functional>

class AppState;
class StatusPagesStore;
class Updater;
class UserDefaults;

// What the shell's windows share: the long-lived state objects, and the registries through
// which each tool and the status bar hand their views to the containers. Made once by main()
// (a test makes its own) and handed to the delegate, which hands it on to every window it makes.
struct ShellServices {
    ShellServices() = default;
    ShellServices(AppState *app, StatusPagesStore *pages, UserDefaults *defaults, Updater *updater)
        : app(app), pages(pages), defaults(defaults), updater(updater)
    {
    }

    AppState *app = nullptr;
    StatusPagesStore *pages = nullptr;
    UserDefaults *defaults = nullptr;
    Updater *updater = nullptr;
    // Each tool's tab content.
    TabContent::Registry tabs;
    // The bar at the bottom of every container.
    std::function<QWidget *(AppState *app)> statusBar;
    // Opens the main window; stored by the tray panel's content each time it comes on screen,
    // empty until then, never cleared.
    std::function<void()> openMainWindow;
    // At "Salir": saves the edits still waiting for their delayed save, saves once more every
    // document whose last save failed, and returns the file names that still cannot be saved.
    // Empty: nothing is checked.
    std::function<QStringList()> retryFailedSaves;

    // A container's options with this wiring: the tools' content and the status bar.
    MainContainer::Options containerOptions() const
    {
        MainContainer::Options options;
        options.tabs = &tabs;
        options.statusBar = statusBar;
        return options;
    }
};
