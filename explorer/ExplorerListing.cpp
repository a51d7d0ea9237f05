/*
 * Reads one folder with POSIX calls and derives the texts the explorer shows. readNames opens the
 * folder by descriptor and collects the non-hidden names with the type readdir reports; it returns
 * every name or an error with none. readDetails fills in one entry through stat, which follows
 * links, and list runs both steps, then sorts. sortEntries puts folders ahead of files and orders
 * names with the locale collator. The remaining helpers turn a path or entry into a home-relative
 * path, an icon symbol and a size label.
 */
#include "explorer/ExplorerListing.h"

#include "explorer/FileName.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ExplorerListing {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Result readNames(const FilePath &folderPath)
{
    Result result;
    const FilePath folder = folderPath.cleaned();
    if (folder.isEmpty()) {
        // An empty cleaned path is reported as "no such file" instead of being passed to open.
        result.error = errnoText(ENOENT);
        return result;
    }
    // O_DIRECTORY makes open fail on anything but a folder, and that errno becomes the error text.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errnoText(errno);
        return result;
    }
    DIR *dir = ::fdopendir(fd);
    // When fdopendir fails the descriptor is still open and must be closed here; on success
    // closedir below closes it.
    if (!dir) {
        result.error = errnoText(errno);
        ::close(fd);
        return result;
    }
    // readdir returns null both at the end and on error, so errno is reset before each call, and
    // only a non-zero value after the loop means failure.
    errno = 0;
    while (const dirent *item = ::readdir(dir)) {
        // Hidden items are the dot files; this also drops "." and "..".
        if (item->d_name[0] == '.') {
            errno = 0;
            continue;
        }
        FileEntry entry;
        entry.path = folder.child(QByteArray(item->d_name));
        // Some file systems report DT_UNKNOWN or DT_LNK, so a folder or a link to one starts as a
        // file until readDetails sets it.
        entry.isDirectory = item->d_type == DT_DIR;
        entry.detailsKnown = false;
        result.entries.append(entry);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    // A read error drops the names already gathered, so a caller never gets a partial listing.
    if (readError != 0) {
        result.entries.clear();
        result.error = errnoText(readError);
    }
    return result;
}

void readDetails(FileEntry &entry, const StatCall &stat)
{
    // A link counts as what it points to; one that points nowhere has nothing to read and
    // stays a file of size 0 (the link's own size is the length of its target's name).
    struct stat st {};
    // ::stat follows links, so a link to a folder reads as a folder; a failed call leaves status
    // non-zero.
    const int status = stat ? stat(entry.path.c_str(), &st) : ::stat(entry.path.c_str(), &st);
    entry.isDirectory = status == 0 && S_ISDIR(st.st_mode);
    // Folders and items whose stat failed both get size 0.
    entry.byteSize = status == 0 && !entry.isDirectory ? qint64(st.st_size) : 0;
    entry.detailsKnown = true;
}

Result list(const FilePath &folder)
{
    Result result = readNames(folder);
    for (FileEntry &entry : result.entries)
        readDetails(entry);
    sortEntries(result.entries);
    return result;
}

void sortEntries(QList<FileEntry> &entries)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names compare as they are shown; each is decoded once, not at every comparison.
    QList<QPair<QString, FileEntry>> keyed;
    keyed.reserve(entries.size());
    for (FileEntry &entry : entries)
        keyed.append({entry.displayName(), std::move(entry)});
    std::stable_sort(keyed.begin(), keyed.end(), [&collator](const auto &a, const auto &b) {
        if (a.second.isDirectory != b.second.isDirectory)
            return a.second.isDirectory;
        return collator.compare(a.first, b.first) < 0;
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].second);
}

FilePath parentPath(const FilePath &path)
{
    return path.parent();
}

bool isAtRoot(const FilePath &path)
{
    return path.isEmpty() || path.isRoot();
}

QString displayPath(const FilePath &path, const FilePath &home)
{
    if (path == home)
        return QStringLiteral("~");
    const QByteArray &bytes = path.bytes();
    // Adding '/' keeps a home of /h/a from matching /h/ab, while /h/a/b shows as ~/b.
    if (!home.isEmpty() && bytes.startsWith(home.bytes() + '/'))
        return QLatin1Char('~') + QString::fromUtf8(bytes.mid(home.bytes().size()));
    return path.toDisplayString();
}

QString iconName(const FileEntry &entry)
{
    static const QHash<QString, QString> symbols = [] {
        QHash<QString, QString> table;
        const auto add = [&table](const QString &symbol, std::initializer_list<const char *> extensions) {
            for (const char *extension : extensions)
                table.insert(QString::fromLatin1(extension), symbol);
        };
        add(QStringLiteral("doc.text"),
            {"swift", "py", "js", "ts", "tsx", "go", "rs", "rb", "java", "kt", "c", "cpp", "h", "m", "mm"});
        add(QStringLiteral("doc.text.below.ecg"), {"json", "yaml", "yml", "toml", "xml", "plist"});
        add(QStringLiteral("doc.plaintext"), {"md", "txt"});
        add(QStringLiteral("photo"), {"png", "jpg", "jpeg", "gif", "webp", "heic"});
        add(QStringLiteral("film"), {"mp4", "mov", "avi", "mkv"});
        add(QStringLiteral("music.note"), {"mp3", "wav", "m4a", "flac"});
        add(QStringLiteral("doc.richtext"), {"pdf"});
        add(QStringLiteral("archivebox"), {"zip", "tar", "gz", "rar", "7z"});
        return table;
    }();
    // The lower-cased extension is looked up in the table; any extension not in it gives doc.
    return symbols.value(QString::fromUtf8(FileName::split(entry.name()).extension).toLower(), QStringLiteral("doc"));
}

QString sizeText(qint64 bytes)
{
    // One decimal, with units growing by powers of 1000.
    QString text = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    // The locale names the unit only in the plural; one byte is "1 byte", not "1 bytes".
    if (bytes == 1 && text.endsWith(QLatin1String(" bytes")))
        text.chop(1);
    return text;
}

} // namespace ExplorerListing
