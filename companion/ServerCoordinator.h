#pragma once

#include "companion/ActionRequest.h"
#include "companion/ServerSnapshot.h"

#include <QString>

#include <functional>
#include <optional>

// What the HTTP server needs of the application state. Both calls are made on the main
// thread. The server holds its coordinator weakly: when the implementing class is also a
// QObject its destruction is noticed automatically; otherwise clear it from the server first.
class ServerCoordinator {
public:
    // Called exactly once, on the main thread, with the outcome of an action; the error text
    // is meaningful only when ok is false.
    using ActionDone = std::function<void(bool ok, std::optional<QString> error)>;

    virtual ~ServerCoordinator() = default;

    // Synchronous; never fails.
    virtual ServerSnapshot makeServerSnapshot() = 0;
    // May answer later (after Git or a bulk run); must not block the main thread.
    virtual void handleAction(const ActionRequest &request, ActionDone done) = 0;
};
