#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// One JSON document on disk, shared by every store so that they all write the same safe way:
// - writes are atomic (temporary file in the same folder, fsync, rename, fsync of the folder);
// - a file that exists but cannot be read or decoded is renamed aside to
//   "<name>.unreadable-<UTC time>" before the first write (also when that write comes before
//   any read), so user data is never overwritten unread;
// - an explicit file mode is set on the temporary file before any byte is written, so a
//   0600 document is never readable by others, not even for a moment.
class JsonDocumentFile {
public:
    enum class KeyOrder { Sorted, Declaration };
    struct Options {
        KeyOrder keyOrder = KeyOrder::Sorted;
        bool pretty = true;
        std::optional<mode_t> fileMode; // e.g. 0600; when absent, 0666 reduced by the umask
        // Writes every "/" inside strings as "\/", a form some documents have always had on disk;
        // reading takes both forms.
        bool escapeSlashes = false;
    };
    enum class State { Unknown, Missing, Loaded, Unreadable, SetAside };

    explicit JsonDocumentFile(QString path, Options options);
    JsonDocumentFile(QString path); // sorted keys, pretty, default mode

    const QString &path() const { return m_path; }
    const Options &options() const { return m_options; }
    State state() const { return m_state; }

    // The parsed document, or nullopt when the file is missing or unreadable (see state()).
    std::optional<nlohmann::ordered_json> read();
    // For a store whose typed decoding failed on well-formed JSON: treat the file as
    // unreadable so the next write sets it aside first.
    void markUnreadable();
    // Replaces the file whole; false (and the old file untouched) on any failure, including
    // a failure to set an unreadable file aside.
    bool write(const nlohmann::ordered_json &document);
    // Why the last write failed (the system's text), empty when it succeeded or none was tried.
    const QString &writeError() const { return m_writeError; }
    // What a view shows while the last write failed: "No se pudo guardar <file name>: <reason>";
    // empty otherwise.
    QString saveFailure() const;

    // The exact bytes write() puts on disk.
    static std::string serialize(const nlohmann::ordered_json &document, const Options &options);
    // Where an unreadable file would be set aside at the given time.
    static QString setAsidePath(const QString &path, const QDateTime &when);

    // Tests: called with each temporary file's descriptor the moment it exists, before its
    // mode is adjusted or any byte is written; an empty function removes the hook.
    static void setCreatedHookForTesting(std::function<void(int fd)> hook);

private:
    bool setAsideIfNeeded();
    bool fail(int error);

    QString m_path;
    Options m_options;
    State m_state = State::Unknown;
    QString m_writeError;
};
