#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The outcome of an action: {"ok":true} or {"ok":false,"error":"…"}.
struct ActionResponse {
    bool ok = true;
    std::optional<QString> error; // left out of the JSON when absent

    bool operator==(const ActionResponse &other) const = default;

    // Compact JSON in member order; "{}" should encoding ever fail.
    QByteArray encode() const;
};
