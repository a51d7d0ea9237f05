/*
 * Checks that names whose bytes are not valid UTF-8 keep those bytes on every explorer path:
 * listing, entering a folder and making one inside it, restarting from saved defaults, trashing
 * through GIO, copying a dropped URI list, opening and revealing, and FilePath's URL round trip
 * and parent/name split. The fixture makes the file and the folder with raw POSIX calls, so no Qt
 * text conversion touches the names. It then stores the scratch folder as the one the explorer
 * opens. Each test builds an ExplorerState, reloads it and waits for the listing before it checks
 * anything.
 */
#include "explorer/ExplorerState.h"

#include "ExplorerFixture.h"
#include "platform/FileReveal.h"

#include <QDBusConnection>
#include <QDir>
#include <QMimeData>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_EXCL makes this fail rather than overwrite an existing file, and a short write also counts as
// failure.
bool makeFile(const FilePath &path, const QByteArray &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A write of fewer bytes, or -1 on error, makes ok false.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

// Reads at most 4096 bytes in a single read, which is enough for the small test files and the
// trashinfo record. A missing file or a failed read gives an empty array, so comparisons against
// expected content fail instead of crashing.
QByteArray readBytes(const FilePath &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out(4096, '\0');
    const ssize_t got = ::read(fd, out.data(), size_t(out.size()));
    ::close(fd);
    out.resize(got < 0 ? 0 : got);
    return out;
}

bool isDir(const FilePath &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const FilePath &path)
{
    struct stat st {};
    // Unlike stat in isDir, lstat does not follow a symlink, so a dangling link still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// A folder holding "caf\xE9.txt" (Latin-1, not UTF-8) and the folder "d\xFFir", under the
// home the harness gave GIO, so the real Trash takes them.
class NonUtf8NamesTest : public ExplorerTest {
protected:
    // The file and the folder must exist before storeFolder, so the first listing sees both names.
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        root = FilePath::fromText(scratch.path());
        ASSERT_TRUE(makeFile(file, "latin"));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(makeFile(folder.child("inner.txt"), "in"));
        storeFolder(scratch.path());
    }

    // Matches on name(), the raw bytes, not on the display name, so it finds entries whose shown
    // text has replacement characters. Returns null when nothing matches.
    const FileEntry *entryNamed(const ExplorerState &state, const QByteArray &name) const
    {
        for (const FileEntry &entry : state.entries())
            if (entry.name() == name)
                return &entry;
        return nullptr;
    }

    QTemporaryDir scratch{QString::fromLocal8Bit(g_get_home_dir()) + QStringLiteral("/explorer-bytes-XXXXXX")};
    FilePath root;
    const QByteArray fileName{"caf\xE9.txt"};
    const QByteArray folderName{"d\xFFir"};
    // Declared after scratch, so scratch.path() is already set when these are built.
    FilePath file = FilePath::fromText(scratch.path()).child(fileName);
    FilePath folder = FilePath::fromText(scratch.path()).child(folderName);
};

TEST_F(NonUtf8NamesTest, ListedWithTheirBytesAndShownWithReplacementCharacters)
{
    ExplorerState state(defaults, services);
    state.reload();
    ASSERT_TRUE(listed(state));
    ASSERT_FALSE(state.hasError()) << state.errorMessage().toStdString();
    // The folder is listed before the file.
    ASSERT_EQ(state.entries().size(), 2);
    EXPECT_EQ(state.entries()[0].path, folder);
    EXPECT_TRUE(state.entries()[0].isDirectory);
    EXPECT_EQ(state.entries()[1].path, file);
    // 5 is the length of "latin", the content makeFile wrote.
    EXPECT_EQ(state.entries()[1].byteSize, 5);
    // Only the invalid byte is replaced in the shown text; path and name() keep the original
    // bytes.
    EXPECT_EQ(state.entries()[1].displayName(), QString::fromUtf8("caf\xEF\xBF\xBD.txt"));
}

TEST_F(NonUtf8NamesTest, EnteringMakingAFolderInsideAndRestartingKeepTheBytes)
{
    {
        ExplorerState state(defaults, services);
        state.reload();
        ASSERT_TRUE(listed(state));
        state.enterFolder(*entryNamed(state, folderName));
        ASSERT_TRUE(listed(state));
        EXPECT_EQ(state.currentPath(), folder);
        EXPECT_FALSE(state.hasError()) << state.errorMessage().toStdString();
        ASSERT_EQ(state.entries().size(), 1);
        EXPECT_EQ(state.entries()[0].path, folder.child("inner.txt"));

        state.beginNewFolder();
        state.setNewFolderName(QStringLiteral("Nueva"));
        state.createFolder();
        ASSERT_TRUE(listed(state));
        EXPECT_FALSE(state.hasError()) << state.errorMessage().toStdString();
        EXPECT_TRUE(isDir(folder.child("Nueva")));
        EXPECT_EQ(state.entries().size(), 2);
    }
    // The inner block has ended the first state, so the reopened defaults hold the folder it was
    // in. The restart must return to the folder named by its raw bytes.
    UserDefaults reopened(defaults.filePath());
    ExplorerState restarted(reopened, services);
    EXPECT_EQ(restarted.currentPath(), folder);
    restarted.reload();
    ASSERT_TRUE(listed(restarted));
    EXPECT_FALSE(restarted.hasError());
    EXPECT_EQ(restarted.entries().size(), 2);
}

TEST_F(NonUtf8NamesTest, TheTrashTakesTheItemAndRecordsItsPath)
{
    // GLib keeps the data folder of its first use for the whole process, so an earlier run of
    // this test in the same process trashed a file of the same name there: clear it first, or
    // the new item would be stored under another name.
    const FilePath trash = FilePath(QByteArray(g_get_user_data_dir())).child("Trash");
    ::unlink(trash.child("files").child(fileName).c_str());
    ::unlink(trash.child("info").child(fileName + ".trashinfo").c_str());

    ExplorerState state(defaults, ExplorerState::defaultServices());
    state.reload();
    ASSERT_TRUE(listed(state));
    // The item is found by its raw name and trashed through the real default services, not the
    // fake desktop.
    state.moveToTrash(entryNamed(state, fileName)->path);
    ASSERT_TRUE(listed(state));
    ASSERT_FALSE(state.hasError()) << state.errorMessage().toStdString();
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(state.entries().size(), 1);

    EXPECT_EQ(readBytes(trash.child("files").child(fileName)), "latin");
    const QByteArray info = readBytes(trash.child("info").child(fileName + ".trashinfo"));
    // The value after "\nPath=" (six characters) runs to the next newline. For example, with at =
    // 12 and that newline at 40, mid takes 40 - 18 = 22 bytes. The value is percent-encoded, so
    // decoding it must give back the file's exact bytes.
    const qsizetype at = info.indexOf("\nPath=");
    ASSERT_GE(at, 0) << info.toStdString();
    const QByteArray recorded = info.mid(at + 6, info.indexOf('\n', at + 6) - at - 6);
    EXPECT_EQ(QByteArray::fromPercentEncoding(recorded), file.bytes());
}

TEST_F(NonUtf8NamesTest, ADroppedItemIsCopiedUnderItsOwnBytes)
{
    const FilePath shown = root.child("shown");
    ASSERT_EQ(::mkdir(shown.c_str(), 0755), 0);
    storeFolder(shown.toDisplayString());
    ExplorerState state(defaults, services);
    state.reload();
    ASSERT_TRUE(listed(state));

    // As a file manager puts it in a drag: a URI list with the bytes percent-encoded.
    QMimeData drag;
    // Each URL is percent-encoded from the raw bytes, with lines ending in CRLF as a URI list
    // does. drag.urls() parses them back into QUrls.
    drag.setData(QStringLiteral("text/uri-list"), file.toUrl().toEncoded() + "\r\n" + folder.toUrl().toEncoded() + "\r\n");
    state.handleDrop(drag.urls());
    ASSERT_TRUE(listed(state));
    EXPECT_FALSE(state.hasError()) << state.errorMessage().toStdString();
    EXPECT_EQ(readBytes(shown.child(fileName)), "latin");
    // The dropped folder is copied with its contents, under its own byte name.
    EXPECT_EQ(readBytes(shown.child(folderName).child("inner.txt")), "in");

    // A second drop of the same file is numbered before its extension, still in bytes.
    state.handleDrop({file.toUrl()});
    ASSERT_TRUE(listed(state));
    // The numbered copy leaves the invalid byte as it was. There are three entries: the file, the
    // folder and this copy.
    EXPECT_EQ(readBytes(shown.child("caf\xE9 (2).txt")), "latin");
    EXPECT_EQ(state.entries().size(), 3);
}

TEST_F(NonUtf8NamesTest, RevealAndOpenGetTheExactPath)
{
    ExplorerState state(defaults, services);
    state.reload();
    ASSERT_TRUE(listed(state));
    state.openEntry(*entryNamed(state, fileName));
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(FilePath::fromUrl(desktop.opened[0]), file);

    // Without a file manager the folder is opened by its URI, which names its bytes.
    QString opened;
    // The bus address names a socket that does not exist, so no file manager answers. The callback
    // then gets a file URI, which must name the containing folder exactly.
    FileReveal::reveal(folder.child("inner.txt"),
                       QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("none")),
                       [&](const QString &target) { opened = target; });
    // Drops the named connection so it does not outlive the test.
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    EXPECT_TRUE(opened.startsWith(QStringLiteral("file:///"))) << opened.toStdString();
    EXPECT_EQ(FilePath::fromUrl(QUrl(opened)), folder);
}

TEST(FilePath, UrlsAndComponentsKeepTheBytes)
{
    // Each row gives a path with its expected parent and file name. Trailing and doubled slashes,
    // "." and ".." are resolved, so "/a/b/../c" has parent "/a". "/" and "/a/.." have an empty
    // parent and keep "/" or ".." as their name.
    const struct {
        const char *path;
        const char *parent;
        const char *name;
    } cases[] = {
        {"/tmp/caf\xE9.txt", "/tmp", "caf\xE9.txt"},
        {"/tmp/d\xFFir/", "/tmp", "d\xFFir"},
        {"/tmp/a b%20c", "/tmp", "a b%20c"},
        {"/tmp/caf\xC3\xA9", "/tmp", "caf\xC3\xA9"},
        {"/x", "/", "x"},
        {"/", "", "/"},
        {"/a/b/../c", "/a", "c"},
        {"/a/./b//", "/a", "b"},
        {"/a/..", "", ".."},
    };
    for (const auto &c : cases) {
        const FilePath path(c.path);
        EXPECT_EQ(FilePath::fromUrl(path.toUrl()), path) << c.path;
        // The second check round-trips through the URL's string form, not only through the QUrl
        // object.
        EXPECT_EQ(FilePath::fromUrl(QUrl(path.toUrl().toString())), path) << c.path;
        EXPECT_EQ(path.parent(), FilePath(c.parent)) << c.path;
        EXPECT_EQ(path.fileName(), QByteArray(c.name)) << c.path;
    }
    EXPECT_FALSE(FilePath("/tmp/caf\xE9").isValidUtf8());
    EXPECT_TRUE(FilePath("/tmp/caf\xC3\xA9").isValidUtf8());
    // A URL that is not a file URL gives no path.
    EXPECT_EQ(FilePath::fromUrl(QUrl(QStringLiteral("https://example.com/a"))), std::nullopt);
}

} // namespace
