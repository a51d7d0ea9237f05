#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The notebook as one value: folders of notes plus the last selection. Plain values, copied,
// never shared; NotesStore is the only code that changes them.

struct Note {
    QString id;
    QString title; // as typed, never trimmed; may be empty
    QString content;
    QDateTime created;
    QDateTime modified;

    bool operator==(const Note &) const = default;
};

// Over every member, matching ==, so notes and folders can key hashed containers.
size_t qHash(const Note &note, size_t seed = 0) noexcept;

struct NoteFolder {
    QString id;
    QString name;
    qint64 order = 0; // sort key; may repeat and leave gaps
    QList<Note> notes; // most recently created first
    bool isGlobal = false;

    bool operator==(const NoteFolder &) const = default;
};

size_t qHash(const NoteFolder &folder, size_t seed = 0) noexcept;

struct NotesData {
    qint64 version = 1;
    QList<NoteFolder> folders; // stored order = order of creation
    std::optional<QString> selectedFolderId;
    std::optional<QString> selectedNoteId;

    // Version 1 with one global folder "Globales", selected, and no note selected.
    static NotesData makeDefault();

    // Absent selection ids are left out. Timestamps are whole-second UTC ("…T12:00:00Z").
    nlohmann::ordered_json toJson() const;
    // Every member of every folder and note is required and must have its JSON type; a
    // timestamp must have the written form. Any deviation fails the whole document.
    static std::optional<NotesData> fromJson(const nlohmann::ordered_json &json);
};
