#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// An action asked for by the companion client (the body of "POST /action").
struct ActionRequest {
    // Wire values are the raw names, compared case-sensitively.
    enum class Kind {
        fetchAll,
        pullAll,
        pushAll,
        fetchRepo,
        pullRepo,
        pushRepo,
        undoCommit,
        commitRepo,
        switchStation,
        refresh,
    };

    Kind kind = Kind::refresh;
    std::optional<QString> repoPath;
    std::optional<QString> stationId;
    std::optional<QString> message;

    bool operator==(const ActionRequest &other) const = default;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString &raw);

    // Why a body could not be read; the text is what the 400 answer carries.
    struct DecodeError {
        QString description;
    };
    // The body must be a JSON object with a known "kind"; optional members that are missing
    // or null are absent, members of the wrong type fail the whole request, unknown keys
    // are ignored. A body nested deeper than JsonNesting allows is not in the correct format,
    // and is never parsed.
    static std::variant<ActionRequest, DecodeError> decode(const QByteArray &body);

    // Compact JSON, absent members left out (what a client sends).
    QByteArray encode() const;

    // The two decoder texts a client may be shown.
    static const QString &missingDataDescription();
    static const QString &wrongFormatDescription();
};
