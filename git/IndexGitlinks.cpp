#include "git/IndexGitlinks.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough for every repository a person works with in one session; past it the memory starts
// over rather than growing without end.
constexpr std::size_t maxKnownIndexes = 4096;

// Larger than the index of any working tree a person checks out: left to git, never read whole.
constexpr off_t maxIndexBytes = off_t(256) << 20;

constexpr quint32 typeMask = 0170000;
constexpr quint32 gitlinkType = 0160000;

quint32 be32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 be16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

// A small file read whole; nothing when it cannot be read or is larger than `limit`.
std::optional<QByteArray> readSmallFile(const QByteArray &path, qsizetype limit)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    QByteArray data(limit + 1, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < data.size()) {
        const ssize_t n = ::read(fd, data.data() + length, data.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        length += n;
    }
    ::close(fd);
    if (length > limit)
        return std::nullopt;
    data.truncate(length);
    return data;
}

// A file's one line of text, without its line end; relative paths are taken from `base`.
QByteArray pathFromFile(QByteArray text, const QByteArray &base)
{
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    return text.startsWith('/') ? text : base + '/' + text;
}

bool isDirectory(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// git's own variable-length offset (index version 4): seven bits a byte, each continuation
// adding one before the shift. Nothing on overflow or when the bytes run out.
std::optional<quint64> decodeVarint(const uchar *&p, const uchar *end)
{
    if (p >= end)
        return std::nullopt;
    uchar c = *p++;
    quint64 value = c & 127;
    while (c & 128) {
        value += 1;
        if (value == 0 || (value >> 57) != 0 || p >= end)
            return std::nullopt;
        c = *p++;
        value = (value << 7) + (c & 127);
    }
    return value;
}

std::optional<QList<QByteArray>> parseWithHashSize(const QByteArray &data, qsizetype hashSize)
{
    const auto *begin = reinterpret_cast<const uchar *>(data.constData());
    if (data.size() < 12 + hashSize || std::memcmp(begin, "DIRC", 4) != 0)
        return std::nullopt;
    const quint32 version = be32(begin + 4);
    if (version < 2 || version > 4)
        return std::nullopt;
    const quint32 count = be32(begin + 8);
    const uchar *const end = begin + data.size() - hashSize; // the checksum follows
    const uchar *p = begin + 12;

    QList<QByteArray> gitlinks;
    std::set<QByteArray> seen; // the stages of a conflict name one path
    std::string name;          // version 4 builds each path on the one before
    qsizetype keptBytes = 0;
    for (quint32 i = 0; i < count; ++i) {
        // Times, device, inode, mode, owner, size, object name, flags.
        qsizetype header = 40 + hashSize + 2;
        if (end - p < header)
            return std::nullopt;
        const quint32 mode = be32(p + 24);
        const quint16 flags = be16(p + 40 + hashSize);
        if (flags & 0x4000) { // extended flags follow
            if (version < 3)
                return std::nullopt;
            header += 2;
            if (end - p < header)
                return std::nullopt;
        }
        const qsizetype recordedLength = flags & 0xFFF; // 0xFFF: that long or longer
        const uchar *nameStart = p + header;
        const uchar *nameEnd = nullptr;
        if (version == 4) {
            const uchar *q = nameStart;
            const std::optional<quint64> strip = decodeVarint(q, end);
            if (!strip || *strip > name.size())
                return std::nullopt;
            nameEnd = static_cast<const uchar *>(std::memchr(q, '\0', end - q));
            if (!nameEnd)
                return std::nullopt;
            name.resize(name.size() - *strip);
            name.append(reinterpret_cast<const char *>(q), nameEnd - q);
            nameStart = reinterpret_cast<const uchar *>(name.data());
            p = nameEnd + 1;
            nameEnd = nameStart + name.size();
        } else {
            nameEnd = static_cast<const uchar *>(std::memchr(nameStart, '\0', end - nameStart));
            if (!nameEnd)
                return std::nullopt;
            // NUL padding to a multiple of eight bytes, at least one.
            const qsizetype entrySize = (header + (nameEnd - nameStart) + 8) & ~qsizetype(7);
            if (end - p < entrySize)
                return std::nullopt;
            for (const uchar *pad = nameEnd; pad < p + entrySize; ++pad) {
                if (*pad != 0)
                    return std::nullopt;
            }
            p += entrySize;
        }
        const qsizetype length = nameEnd - nameStart;
        if (recordedLength < 0xFFF ? length != recordedLength : length < 0xFFF)
            return std::nullopt;
        if ((mode & typeMask) == gitlinkType) {
            const QByteArray path(reinterpret_cast<const char *>(nameStart), length);
            if (seen.insert(path).second) {
                // Version 4 names each path by what it shares with the one before, so a small
                // file can name paths without end; an index whose gitlinks' paths alone are
                // larger than it is left to git.
                keptBytes += length;
                if (keptBytes > data.size())
                    return std::nullopt;
                gitlinks.append(path);
            }
        }
    }
    // Extensions up to the checksum. A split index keeps most entries in another file.
    while (p < end) {
        if (end - p < 8 || std::memcmp(p, "link", 4) == 0)
            return std::nullopt;
        const quint32 size = be32(p + 4);
        if (quint64(end - p - 8) < size)
            return std::nullopt;
        p += 8 + size;
    }
    return gitlinks;
}

} // namespace

std::optional<QList<QByteArray>> IndexGitlinks::parseIndex(const QByteArray &data)
{
    // SHA-1 object names, else SHA-256: read with the wrong size, no index holds together to the
    // exact end of the file.
    if (std::optional<QList<QByteArray>> links = parseWithHashSize(data, 20))
        return links;
    return parseWithHashSize(data, 32);
}

QList<QByteArray> IndexGitlinks::fromStagedListing(const QByteArray &output)
{
    QList<QByteArray> gitlinks;
    std::set<QByteArray> seen;
    for (const QByteArray &entry : output.split('\0')) {
        const qsizetype tab = entry.indexOf('\t');
        if (!entry.startsWith("160000 ") || tab < 0)
            continue;
        const QByteArray path = entry.mid(tab + 1);
        if (seen.insert(path).second)
            gitlinks.append(path);
    }
    return gitlinks;
}

std::optional<QByteArray> IndexGitlinks::indexFileOf(const QByteArray &worktree)
{
    const QByteArray dotGit = worktree + "/.git";
    struct stat st {};
    if (::stat(dotGit.constData(), &st) != 0)
        return std::nullopt;
    QByteArray gitDir;
    if (S_ISDIR(st.st_mode)) {
        gitDir = dotGit;
    } else if (S_ISREG(st.st_mode)) {
        // A submodule's or a linked work tree's "gitdir: <path>".
        const std::optional<QByteArray> text = readSmallFile(dotGit, 4096);
        if (!text || !text->startsWith("gitdir: "))
            return std::nullopt;
        gitDir = pathFromFile(text->mid(8), worktree);
    } else {
        return std::nullopt;
    }
    // Only a folder git takes for a repository: otherwise git goes on looking in the folders
    // above, and reads another index. Objects and refs may live in the folder a linked work
    // tree shares.
    QByteArray common = gitDir;
    if (const std::optional<QByteArray> commonDir = readSmallFile(gitDir + "/commondir", 4096))
        common = pathFromFile(*commonDir, gitDir);
    if (::stat((gitDir + "/HEAD").constData(), &st) != 0 || !isDirectory(common + "/objects")
        || !isDirectory(common + "/refs"))
        return std::nullopt;
    return gitDir + "/index";
}

std::optional<QList<QByteArray>> IndexGitlinks::gitlinks(const QByteArray &worktree, const AskGit &askGit)
{
    const std::optional<QByteArray> indexFile = indexFileOf(worktree);
    if (!indexFile)
        return askGit();
    const int fd = ::open(indexFile->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return askGit(); // no index yet, or one this program may not read
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxIndexBytes) {
        ::close(fd);
        return askGit();
    }
    const Identity identity = Identity::of(st);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto known = m_known.find(*indexFile);
        if (known != m_known.end() && known->second.identity == identity) {
            ::close(fd);
            return known->second.gitlinks;
        }
    }
    // The file that was opened, whatever has been renamed over it since.
    QByteArray data(st.st_size, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < data.size()) {
        const ssize_t n = ::read(fd, data.data() + length, data.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += n;
    }
    ::close(fd);
    std::optional<QList<QByteArray>> links = length == data.size() ? parseIndex(data) : std::nullopt;
    data = QByteArray();
    if (!links)
        links = askGit();
    if (!links)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_known.size() >= maxKnownIndexes)
        m_known.clear();
    m_known[*indexFile] = Known{identity, *links};
    return links;
}
