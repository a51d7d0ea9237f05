#pragma once

#include "common/FileIdentity.h"
#include "common/JsonNesting.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <time.h>

// One JSON document on disk, shared by every store so that they all write the same safe way:
// - writes are atomic (temporary file in the same folder, fsync, rename, fsync of the folder);
// - a file that exists but cannot be read or decoded is renamed aside to
//   "<name>.unreadable-<UTC time>" before the first write (also when that write comes before
//   any read), so user data is never overwritten unread. A path that is no regular file (a
//   FIFO, a device, a link to one), which is never opened, and a file larger than any
//   document this program writes (maxDocumentSize), which is never read whole, go aside the
//   same way when they are read, and so does a document nested deeper than maxNesting, whose
//   tree would take more stack to build, copy or encode than a program can count on;
// - no write makes a file that reading would refuse: a document larger than maxDocumentSize
//   fails to save as it would on a full disk;
// - the file is shared with other programs (a sync tool, the user's editor): before a write
//   replaces it, a file that changed since it was last read or written here is kept as
//   "<name>.outside-<UTC time>" and notice() says so;
// - a document that is a symbolic link is written through it: the new file is made beside the
//   link's final target and renamed over that target, so the link stays;
// - an explicit file mode is set on the temporary file before any byte is written, so a
//   0600 document is never readable by others, not even for a moment.
// Every document set aside, and every one that is not read, is reported through the report
// hook (the launch log, once the application has set it).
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
    // The largest document read or written: a larger file is not read, a larger save fails.
    static constexpr qint64 maxDocumentSize = 64LL * 1024 * 1024;
    // Objects and arrays inside one another, the document itself counting as one level.
    static constexpr int maxNesting = JsonNesting::maxDepth;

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
    // While the last write failed: writes what it could not, as "<file name>.unsaved-<UTC time>"
    // (owner only), into the first of `folders` that takes it, and returns that copy's path;
    // empty when nothing is unsaved or no folder took it. The document itself is untouched.
    QString keepUnsavedCopy(const QStringList &folders);
    // What a view shows after a write kept another program's version of the file aside:
    // "<file name> cambió fuera del programa: esa versión se guardó como <kept copy>"; empty
    // again after the next successful write that kept nothing.
    const QString &notice() const { return m_notice; }

    // The exact bytes write() puts on disk.
    static std::string serialize(const nlohmann::ordered_json &document, const Options &options);
    // Where an unreadable file would be set aside at the given time.
    static QString setAsidePath(const QString &path, const QDateTime &when);
    // Where another program's version of the file would be kept at the given time.
    static QString outsideVersionPath(const QString &path, const QDateTime &when);

    // Receives one English line for every document that is not read, set aside or kept as
    // another program's version; an empty function removes the hook. Main thread.
    static void setReportHook(std::function<void(const QString &line)> hook);

    // Tests: called with each temporary file's descriptor the moment it exists, before its
    // mode is adjusted or any byte is written; an empty function removes the hook.
    static void setCreatedHookForTesting(std::function<void(int fd)> hook);

private:
    using Identity = FileIdentity;

    // `setAsideNow`: for what this program never reads (no regular file, too large), which
    // goes aside at once instead of at the first write.
    void unreadable(const QString &why, bool setAsideNow = false);
    bool setAsideIfNeeded();
    // Before the rename over `target`: keeps a version of it that this object neither read nor
    // wrote. False (with the write error set) when that cannot be done.
    bool keepOutsideVersion(const QString &target);
    bool writeBytes(const std::string &bytes);
    bool fail(int error);

    QString m_path;
    Options m_options;
    State m_state = State::Unknown;
    QString m_writeError;
    QString m_notice;
    std::string m_unsaved; // the bytes of the last write, while it failed
    // The file as last read or written here; none while no file was there.
    std::optional<Identity> m_known;
    std::size_t m_knownHash = 0;
};
