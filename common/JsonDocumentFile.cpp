#include "common/JsonDocumentFile.h"

#include "common/PosixIo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

std::function<void(const QString &)> &reportHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

void report(const QString &line)
{
    if (reportHook())
        reportHook()(line);
}

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a file");
}

// Reads an open regular file whole, never more than the largest document: 0, or EINVAL for
// something that is no regular file, EFBIG for a larger file, or the read's own error.
template <typename Identity>
int readBounded(int fd, std::string &bytes, Identity &identity)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    if (info.st_size > JsonDocumentFile::maxDocumentSize)
        return EFBIG;
    identity = FileIdentity::of(info);
    bytes.resize(std::size_t(info.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // Grown since it was looked at: go on, but never past the largest document.
            if (qint64(done) > JsonDocumentFile::maxDocumentSize)
                return EFBIG;
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, JsonDocumentFile::maxDocumentSize + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return 0;
}

// A name beside `base` that nothing has yet: `base`, else `base`-2, -3, ...
QString freeName(const QString &base)
{
    QString name = base;
    struct stat info {};
    for (int n = 2; ::lstat(QFile::encodeName(name).constData(), &info) == 0; ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// The folder holding `name`, as the system resolves it, ending in "/": links and ".." taken as
// the kernel takes them, never lexically ("link/../x" lies beside the link's target, not
// beside the link). The folder as written when it cannot be resolved.
QByteArray realFolderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
    char *resolved = ::realpath(folder.constData(), nullptr);
    if (!resolved)
        return slash < 0 ? QByteArray() : name.left(slash + 1);
    QByteArray result(resolved);
    ::free(resolved);
    return result.endsWith('/') ? result : result + '/';
}

QByteArray inRealFolder(const QByteArray &name)
{
    return realFolderOf(name) + name.mid(name.lastIndexOf('/') + 1);
}

// The file a write through `path` replaces: the final target when `path` is a symbolic link
// (a chain of them followed to its end, the end possibly missing), named in the folder it
// really lies in, else `path` itself. Empty, with errno set, for a chain that does not end.
QString finalTarget(const QString &path)
{
    QByteArray at = QFile::encodeName(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t n = ::lstat(at.constData(), &info) == 0 && S_ISLNK(info.st_mode)
            ? ::readlink(at.constData(), target.data(), std::size_t(target.size()))
            : -1;
        // No link (or an unreadable one, written as a plain path, which then fails or replaces it).
        if (n <= 0 || n >= target.size())
            return hops == 0 ? path : QFile::decodeName(inRealFolder(at));
        target.truncate(int(n));
        at = target.startsWith('/') ? target : realFolderOf(at) + target;
    }
    errno = ELOOP;
    return QString();
}

} // namespace

JsonDocumentFile::JsonDocumentFile(QString path, Options options)
    : m_path(std::move(path)), m_options(options)
{
}

JsonDocumentFile::JsonDocumentFile(QString path) : JsonDocumentFile(std::move(path), Options{}) {}

void JsonDocumentFile::unreadable(const QString &why, bool setAsideNow)
{
    m_state = State::Unreadable;
    if (setAsideNow) {
        report(QStringLiteral("Document %1 %2: not read").arg(m_path, why));
        // Loading is no save: a rename that fails here is tried again by the first write.
        const QString writeError = m_writeError;
        if (!setAsideIfNeeded())
            report(QStringLiteral("Document %1 is set aside before the first save").arg(m_path));
        m_writeError = writeError;
        return;
    }
    report(QStringLiteral("Document %1 %2: not read; it is set aside before the first save").arg(m_path, why));
}

std::optional<nlohmann::ordered_json> JsonDocumentFile::read()
{
    const QByteArray name = QFile::encodeName(m_path);
    struct stat info {};
    // What is at the path is looked at before anything opens it: opening a FIFO blocks until a
    // writer comes, and a device may never end.
    if (::stat(name.constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            // Nothing, or a link to nothing: a file created there later is another program's.
            m_state = State::Missing;
            m_known.reset();
        } else {
            unreadable(QStringLiteral("cannot be reached (%1)").arg(errnoText(error)));
        }
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode))
            m_state = State::Unreadable; // a folder is left alone, and every write fails
        else
            unreadable(QStringLiteral("is not a regular file (%1)").arg(kindOf(info.st_mode)), true);
        return std::nullopt;
    }
    if (info.st_size > maxDocumentSize) {
        unreadable(QStringLiteral("is too large (%1 bytes)").arg(qint64(info.st_size)), true);
        return std::nullopt;
    }
    // Non-blocking all the same: the path may have been replaced since it was looked at.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        unreadable(QStringLiteral("cannot be opened (%1)").arg(errnoText(errno)));
        return std::nullopt;
    }
    std::string bytes;
    Identity identity;
    const int error = readBounded(fd, bytes, identity);
    ::close(fd);
    if (error != 0) {
        if (error == EFBIG || error == EINVAL)
            unreadable(error == EFBIG ? QStringLiteral("is too large") : QStringLiteral("is not a regular file"), true);
        else
            unreadable(QStringLiteral("cannot be read (%1)").arg(errnoText(error)));
        return std::nullopt;
    }
    // The file is the one this object knows from now on, decoded or not: it is set aside (when
    // unreadable) or replaced (when read) only as long as no other program changed it.
    m_known = identity;
    m_knownHash = std::hash<std::string>{}(bytes);
    // Before any tree exists: copying or encoding a deep enough one overflows the stack, and the
    // program would then fail at every start.
    if (!JsonNesting::withinBound(bytes, maxNesting)) {
        unreadable(QStringLiteral("nests deeper than %1 levels").arg(maxNesting), true);
        return std::nullopt;
    }
    auto parsed = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) {
        unreadable(QStringLiteral("is not valid JSON"));
        return std::nullopt;
    }
    m_state = State::Loaded;
    return parsed;
}

void JsonDocumentFile::markUnreadable()
{
    if (QFileInfo::exists(m_path) && m_state != State::Unreadable)
        unreadable(QStringLiteral("does not hold what this program stores there"));
}

QString JsonDocumentFile::setAsidePath(const QString &path, const QDateTime &when)
{
    return path + QStringLiteral(".unreadable-")
        + when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString JsonDocumentFile::outsideVersionPath(const QString &path, const QDateTime &when)
{
    return path + QStringLiteral(".outside-") + when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

void JsonDocumentFile::setReportHook(std::function<void(const QString &line)> hook)
{
    reportHook() = std::move(hook);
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
        m_known.reset();
        return true;
    }
    const QFileInfo info(m_path);
    // A folder at the document's path is no document of ours: it stays, and the write fails.
    if (info.isDir())
        return fail(EISDIR);
    // A link to a file is set aside at its target, so that the link stays for the new
    // document; a link to something that is no file (a device, a FIFO) goes aside itself.
    QString unread = m_path;
    if (info.isSymLink() && info.isFile()) {
        unread = finalTarget(m_path);
        if (unread.isEmpty())
            return fail(errno);
    }
    const QString target = freeName(setAsidePath(unread, QDateTime::currentDateTimeUtc()));
    if (::rename(QFile::encodeName(unread).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(errno);
    report(QStringLiteral("Document %1 set aside as %2").arg(m_path, target));
    m_state = State::SetAside;
    m_known.reset();
    return true;
}

bool JsonDocumentFile::keepOutsideVersion(const QString &target)
{
    const QByteArray name = QFile::encodeName(target);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT ? true : fail(errno); // gone: nothing to keep
    if (S_ISDIR(info.st_mode))
        return fail(EISDIR);
    if (m_known && S_ISREG(info.st_mode)) {
        const Identity now = Identity::of(info);
        if (now == *m_known)
            return true;
        // Touched or rewritten with the same bytes (a sync tool does that): nothing to keep.
        std::string bytes;
        Identity read;
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            const bool same = readBounded(fd, bytes, read) == 0 && std::hash<std::string>{}(bytes) == m_knownHash;
            ::close(fd);
            if (same)
                return true;
        }
    }
    // Another program's version: it keeps its name under a new one (a hard link, so the path
    // never goes missing for a reader), and only then is the file replaced.
    const QString kept = freeName(outsideVersionPath(target, QDateTime::currentDateTimeUtc()));
    const QByteArray keptName = QFile::encodeName(kept);
    if (::link(name.constData(), keptName.constData()) != 0
        && ::rename(name.constData(), keptName.constData()) != 0)
        return fail(errno);
    report(QStringLiteral("Document %1 was changed by another program; that version was kept as %2")
               .arg(m_path, kept));
    const QString shown = QFileInfo(kept).absolutePath() == QFileInfo(m_path).absolutePath()
                              ? QFileInfo(kept).fileName()
                              : kept;
    m_notice = QStringLiteral("%1 cambió fuera del programa: esa versión se guardó como %2")
                   .arg(QFileInfo(m_path).fileName(), shown);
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
    // A notice stays until a later write succeeds without keeping another version.
    QString notice = std::exchange(m_notice, QString());
    // Written, such a file would be refused at the next start: as full as a full disk.
    const bool written = qint64(bytes.size()) <= maxDocumentSize ? writeBytes(bytes) : fail(EFBIG);
    if (written) {
        m_unsaved.clear();
        m_unsaved.shrink_to_fit();
        return true;
    }
    if (m_notice.isEmpty())
        m_notice = std::move(notice);
    m_unsaved = std::move(bytes);
    return false;
}

QString JsonDocumentFile::keepUnsavedCopy(const QStringList &folders)
{
    if (m_writeError.isEmpty() || m_unsaved.empty())
        return QString();
    const QString name = QFileInfo(m_path).fileName() + QStringLiteral(".unsaved-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString copy = freeName(folder + QLatin1Char('/') + name);
        const QByteArray copyName = QFile::encodeName(copy);
        // Owner only, whatever the document's own mode: the copy may hold passwords.
        const int fd = ::open(copyName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;
        const bool written =
            PosixIo::writeAll(fd, m_unsaved.data(), m_unsaved.size()) == m_unsaved.size() && ::fsync(fd) == 0;
        if (::close(fd) == 0 && written) {
            report(QStringLiteral("Document %1 could not be saved; a copy of it was kept as %2").arg(m_path, copy));
            return copy;
        }
        ::unlink(copyName.constData());
    }
    return QString();
}

bool JsonDocumentFile::writeBytes(const std::string &bytes)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!setAsideIfNeeded())
        return false;

    // Through a symbolic link: the new file is made beside the link's target and replaces it.
    const QString targetPath = finalTarget(m_path);
    if (targetPath.isEmpty())
        return fail(errno);
    const QFileInfo info(targetPath);
    const QString folder = info.absolutePath();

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
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        return abandon();
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        return fail(error);
    }
    // As late as possible, so that the window for another program's change is smallest.
    if (!keepOutsideVersion(targetPath)) {
        ::unlink(tempName.constData());
        return false;
    }
    if (::rename(tempName.constData(), QFile::encodeName(targetPath).constData()) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        return fail(error);
    }
    syncFolder(folder);
    m_state = State::Loaded;
    // The rename itself changes the file's change time: the file as it stands now, as long as it
    // is still the one just written.
    struct stat renamed {};
    if (::stat(QFile::encodeName(targetPath).constData(), &renamed) == 0 && renamed.st_dev == written.st_dev
        && renamed.st_ino == written.st_ino)
        written = renamed;
    m_known = Identity::of(written);
    m_knownHash = std::hash<std::string>{}(bytes);
    m_writeError.clear();
    return true;
}
