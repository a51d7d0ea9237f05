/*
 * Tests ExplorerListing's pure helpers (home abbreviation, parent and root, icon by extension,
 * size text, sorting) and its reading of real scratch folders. The table-driven cases stream each
 * input after the expectation, so a failure names the row that broke. The listing cases lay out
 * folders with ScratchFolder and compare the displayed names in order, which pins down the rules
 * together: folders come before files, names compare without regard to case, dot-items are left
 * out, and links are classed by what they point to.
 */
#include "explorer/ExplorerListing.h"

#include "ExplorerFixture.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Display names in listing order, so a whole ordering is checked in one expectation.
QStringList names(const QList<FileEntry> &entries)
{
    QStringList out;
    for (const FileEntry &entry : entries)
        out.append(entry.displayName());
    return out;
}

TEST(ExplorerListing, DisplayPathAbbreviatesOnlyTheHomeFolderAndBelow)
{
    // "/Users/anabel" starts with the text "/Users/ana" but is not below it, so the abbreviation
    // has to match whole path components, not a string prefix.
    const FilePath home("/Users/ana");
    const struct {
        const char *path;
        const char *shown;
    } cases[] = {
        {"/Users/ana", "~"},
        {"/Users/ana/src/app", "~/src/app"},
        {"/Users/anabel", "/Users/anabel"},
        {"/Users", "/Users"},
        {"/", "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExplorerListing::displayPath(FilePath(c.path), home), QString::fromUtf8(c.shown))
            << c.path;
}

TEST(ExplorerListing, ParentAndRoot)
{
    // The empty path counts as root with an empty parent, like "/"; a trailing slash and a doubled
    // slash are both ignored, so "/Users/ana/src/" goes up to "/Users/ana" and "/Users//ana" to
    // "/Users".
    const struct {
        const char *path;
        const char *parent;
        bool root;
    } cases[] = {
        {"/", "", true},
        {"", "", true},
        {"/Users", "/", false},
        {"/Users/ana/src/", "/Users/ana", false},
        {"/Users//ana", "/Users", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExplorerListing::parentPath(FilePath(c.path)), FilePath(c.parent)) << c.path;
        EXPECT_EQ(ExplorerListing::isAtRoot(FilePath(c.path)), c.root) << c.path;
    }
}

TEST(ExplorerListing, IconFollowsTheLowerCasedLastExtension)
{
    // Only the text after the last dot is looked up, lower-cased: "backup.tar.gz" goes by "gz" and
    // "PHOTO.JPG" by "jpg". A name with no extension, or one that ends in a dot, gets the generic
    // document symbol.
    const struct {
        const char *name;
        const char *symbol;
    } cases[] = {
        {"PHOTO.JPG", "photo"},
        {"backup.tar.gz", "archivebox"},
        {"Makefile", "doc"},
        {"notes.rtf", "doc"},
        {"main.cpp", "doc.text"},
        {"Info.plist", "doc.text.below.ecg"},
        {"README.md", "doc.plaintext"},
        {"clip.MKV", "film"},
        {"song.flac", "music.note"},
        {"manual.pdf", "doc.richtext"},
        {"bundle.7z", "archivebox"},
        {"trailing.", "doc"},
    };
    for (const auto &c : cases) {
        // The braces give path, isDirectory and byteSize in that order; the size plays no part in
        // the icon.
        const FileEntry entry{FilePath(QByteArray("/tmp/") + c.name), false, 1};
        EXPECT_EQ(ExplorerListing::iconName(entry), QString::fromUtf8(c.symbol)) << c.name;
    }
}

TEST(ExplorerListing, SizeTextInDecimalUnitsWithOneByteInTheSingular)
{
    // The default locale is set to C so the decimal separator is a point, and restored at the end
    // so later tests are unaffected. Example: 1234 bytes is 1.234 thousand, shown with one decimal
    // as "1.2 kB".
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {{0, "0 bytes"}, {1, "1 byte"}, {999, "999 bytes"}, {1234, "1.2 kB"}, {2500000, "2.5 MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(ExplorerListing::sizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    QLocale::setDefault(saved);
}

TEST(ExplorerListing, FoldersFirstThenNamesIgnoringCaseWithoutHiddenItems)
{
    ScratchFolder dir;
    dir.file(QStringLiteral("beta"), "12345");
    dir.file(QStringLiteral("Alpha"));
    dir.folder(QStringLiteral("zeta"));
    dir.folder(QStringLiteral("lib.swift"));
    dir.file(QStringLiteral(".hidden"), "x");
    dir.folder(QStringLiteral(".git"));

    // "lib.swift" is a folder, so it sorts with "zeta" before both files; "Alpha" before "beta"
    // shows that case is ignored; ".hidden" and ".git" are dropped.
    const ExplorerListing::Result result = ExplorerListing::list(FilePath::fromText(dir.path()));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(names(result.entries),
              (QStringList{QStringLiteral("lib.swift"), QStringLiteral("zeta"), QStringLiteral("Alpha"),
                           QStringLiteral("beta")}));
    EXPECT_TRUE(result.entries[0].isDirectory);
    EXPECT_EQ(result.entries[0].path, FilePath::fromText(dir.at(QStringLiteral("lib.swift"))));
    // Sizes are byte counts: "Alpha" was written empty, "beta" with five bytes.
    EXPECT_EQ(result.entries[2].byteSize, 0);
    EXPECT_EQ(result.entries[3].byteSize, 5);
}

TEST(ExplorerListing, NamesThatCompareEqualKeepTheirOrder)
{
    QList<FileEntry> entries{
        {FilePath("/x/readme"), false, 1},
        {FilePath("/x/README"), false, 2},
        {FilePath("/x/Readme"), false, 3},
        {FilePath("/x/a"), false, 4},
    };
    // The sizes tag the entries: the three spellings of readme compare equal without case, so the
    // sort has to be stable and keep them in their input order 1, 2, 3, after "a".
    ExplorerListing::sortEntries(entries);
    QList<qint64> order;
    for (const FileEntry &entry : entries)
        order.append(entry.byteSize);
    EXPECT_EQ(order, (QList<qint64>{4, 1, 2, 3}));
}

TEST(ExplorerListing, OnlyHiddenItemsListAsEmptyWithoutError)
{
    ScratchFolder dir;
    dir.file(QStringLiteral(".profile"), "x");
    // A folder that holds only hidden items is still a successful read; its empty list must not be
    // reported as an error.
    const ExplorerListing::Result result = ExplorerListing::list(FilePath::fromText(dir.path()));
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.entries.isEmpty());
}

TEST(ExplorerListing, LinksCountAsWhatTheyPointTo)
{
    ScratchFolder dir;
    dir.folder(QStringLiteral("target"));
    dir.file(QStringLiteral("bytes"), "12345");
    QFile::link(dir.at(QStringLiteral("target")), dir.at(QStringLiteral("to-folder")));
    QFile::link(dir.at(QStringLiteral("bytes")), dir.at(QStringLiteral("to-file")));
    QFile::link(dir.at(QStringLiteral("a-long-name-that-is-gone")), dir.at(QStringLiteral("dangling")));

    const ExplorerListing::Result result = ExplorerListing::list(FilePath::fromText(dir.path()));
    ASSERT_TRUE(result.ok());
    // "dangling" sorts among the files: its target is missing, so it is classed as a file.
    EXPECT_EQ(names(result.entries), (QStringList{QStringLiteral("target"), QStringLiteral("to-folder"),
                                                  QStringLiteral("bytes"), QStringLiteral("dangling"),
                                                  QStringLiteral("to-file")}));
    EXPECT_TRUE(result.entries[1].isDirectory);
    EXPECT_EQ(result.entries[4].byteSize, 5);
    // Nothing to read behind it: a file of size 0, not the length of the link's text.
    EXPECT_FALSE(result.entries[3].isDirectory);
    EXPECT_EQ(result.entries[3].byteSize, 0);
}

TEST(ExplorerListing, UnreadableFolderFailsWithTheReason)
{
    ScratchFolder dir;
    const QString file = dir.file(QStringLiteral("plain.txt"), "x");
    // A missing path and a plain file both have to fail, and neither may leave entries behind.
    for (const QString &path : {dir.at(QStringLiteral("missing")), file}) {
        const ExplorerListing::Result result = ExplorerListing::list(FilePath::fromText(path));
        EXPECT_FALSE(result.ok()) << path.toStdString();
        EXPECT_TRUE(result.entries.isEmpty());
    }
}

} // namespace
