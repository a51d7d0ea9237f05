#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

// A path in the file system as the kernel has it: bytes. Linux file names are any bytes but
// "/" and NUL, and names that are not valid UTF-8 are ordinary names, so a name read from a
// folder keeps its bytes through every operation and is decoded only to be shown (invalid
// sequences become replacement characters there). Going through QString and back would turn
// such a name into a different path, one that does not exist.
class FilePath {
public:
    FilePath() = default;
    explicit FilePath(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    // A path typed or stored as text (a folder name typed by the user, a setting).
    static FilePath fromText(const QString &text);
    // The path of a file URL, percent-escapes decoded to bytes; nothing for other URLs.
    static std::optional<FilePath> fromUrl(const QUrl &url);

    const QByteArray &bytes() const { return m_bytes; }
    const char *c_str() const { return m_bytes.constData(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    bool isAbsolute() const { return m_bytes.startsWith('/'); }
    bool isRoot() const;
    // Whether the bytes decode as UTF-8 without loss, so the text form is the path itself.
    bool isValidUtf8() const;

    // For display only: UTF-8 with replacement characters.
    QString toDisplayString() const;
    // The file URL, every byte outside the unreserved set percent-encoded, so the URL names
    // exactly this path (also for bytes that are not UTF-8).
    QUrl toUrl() const;

    // The last component, ignoring trailing slashes ("/a/b/" → "b"; "/" → "/").
    QByteArray fileName() const;
    QString displayName() const;
    // The folder holding this path; empty for the root and for an empty path.
    FilePath parent() const;
    FilePath child(const QByteArray &name) const;
    // Absolute (relative paths are taken from the working folder), without "." and ".."
    // components, repeated or trailing slashes. Purely textual: links are not resolved.
    FilePath cleaned() const;
    // Whether `other` lies strictly below this folder.
    bool contains(const FilePath &other) const;

    friend bool operator==(const FilePath &a, const FilePath &b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const FilePath &a, const FilePath &b) { return a.m_bytes != b.m_bytes; }

private:
    QByteArray m_bytes;
};

inline size_t qHash(const FilePath &path, size_t seed = 0)
{
    return qHash(path.bytes(), seed);
}

Q_DECLARE_METATYPE(FilePath)
