#include "common/JsonDocumentFile.h"

#include "common/PosixIo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<void(int)> &createdHook()
{
    static std::function<void(int)> hook;
    return hook;
}

QString errnoText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in `buffer`.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

// 0 when something is at `path`, else why not. Only ENOENT says it is not there: a folder out
// of reach (replaced by a file, not searchable) hides a document that may well be there.
int lookUp(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? 0 : errno;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// JSON has no "/" outside strings, and the encoder never escapes one itself, so every "/" of
// the text is an unescaped slash inside a string (UTF-8 never uses the byte inside a longer
// sequence).
std::string escapeSlashes(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // Whole runs between slashes at a time: a large document is mostly runs.
    size_t from = 0;
    for (size_t at = text.find('/'); at != std::string::npos; at = text.find('/', from)) {
        out.append(text, from, at - from);
        out += "\\/";
        from = at + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace

JsonDocumentFile::JsonDocumentFile(QString path, Options options)
    : m_path(std::move(path)), m_options(options)
{
}

JsonDocumentFile::JsonDocumentFile(QString path) : JsonDocumentFile(std::move(path), Options{}) {}

std::optional<nlohmann::ordered_json> JsonDocumentFile::read()
{
    QFile file(m_path);
    if (const int error = lookUp(m_path); error != 0) {
        m_state = error == ENOENT ? State::Missing : State::Unreadable;
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_state = State::Unreadable;
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_state = State::Unreadable;
        return std::nullopt;
    }
    auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        m_state = State::Unreadable;
        return std::nullopt;
    }
    m_state = State::Loaded;
    return parsed;
}

void JsonDocumentFile::markUnreadable()
{
    if (QFileInfo::exists(m_path))
        m_state = State::Unreadable;
}

QString JsonDocumentFile::setAsidePath(const QString &path, const QDateTime &when)
{
    return path + QStringLiteral(".unreadable-")
        + when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString JsonDocumentFile::saveFailure() const
{
    if (m_writeError.isEmpty())
        return QString();
    return QStringLiteral("No se pudo guardar %1: %2").arg(QFileInfo(m_path).fileName(), m_writeError);
}

bool JsonDocumentFile::fail(int error)
{
    m_writeError = error != 0 ? errnoText(error) : errnoText(EIO);
    return false;
}

bool JsonDocumentFile::setAsideIfNeeded()
{
    // A store that writes before it has read still must not overwrite a file nobody could read.
    if (m_state == State::Unknown)
        read();
    if (m_state != State::Unreadable)
        return true;
    if (const int error = lookUp(m_path); error != 0) {
        if (error != ENOENT)
            return fail(error); // still unread, still to be set aside
        m_state = State::Missing;
        return true;
    }
    const QFileInfo info(m_path);
    // A folder at the document's path is no document of ours: it stays, and the write fails.
    if (info.isDir())
        return fail(EISDIR);
    const QString base = setAsidePath(m_path, QDateTime::currentDateTimeUtc());
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    // rename(2) does not overwrite-check, but the loop above picked a free name.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(errno);
    m_state = State::SetAside;
    return true;
}

void JsonDocumentFile::setCreatedHookForTesting(std::function<void(int fd)> hook)
{
    createdHook() = std::move(hook);
}

std::string JsonDocumentFile::serialize(const nlohmann::ordered_json &document, const Options &options)
{
    const int indent = options.pretty ? 2 : -1;
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    std::string text;
    if (options.keyOrder == KeyOrder::Sorted) {
        const nlohmann::json sorted = document; // std::map-backed: every object's keys sorted
        text = sorted.dump(indent, ' ', false, replace);
    } else {
        text = document.dump(indent, ' ', false, replace);
    }
    return options.escapeSlashes ? escapeSlashes(text) : text;
}

bool JsonDocumentFile::write(const nlohmann::ordered_json &document)
{
    std::string bytes;
    try {
        bytes = serialize(document, m_options);
    } catch (const nlohmann::json::exception &) {
        m_writeError = QStringLiteral("the document cannot be encoded");
        return false;
    }
    if (options().pretty)
        bytes.push_back('\n');

    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    QDir().mkpath(folder);
    if (!setAsideIfNeeded())
        return false;

    const mode_t createMode = m_options.fileMode.value_or(0666);
    QString tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempPath = folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-")
            + QString::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(QFile::encodeName(tempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    createMode);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);
    if (createdHook())
        createdHook()(fd);
    const QByteArray tempName = QFile::encodeName(tempPath);
    auto abandon = [&] {
        const int error = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        return fail(error);
    };
    // The umask can only take bits away at creation; an explicit mode is set exactly,
    // still before the first byte is written.
    if (m_options.fileMode && ::fchmod(fd, *m_options.fileMode) != 0)
        return abandon();
    errno = 0;
    if (PosixIo::writeAll(fd, bytes.data(), bytes.size()) != bytes.size() || ::fsync(fd) != 0)
        return abandon();
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        return fail(error);
    }
    if (::rename(tempName.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        return fail(error);
    }
    syncFolder(folder);
    m_state = State::Loaded;
    m_writeError.clear();
    return true;
}
