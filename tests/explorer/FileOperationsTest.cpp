/*
 * Tests FileOperations' choice of a free name, its copying of items and its folder creation, on
 * scratch folders through wrappers that take text paths. Each operation returns an empty string on
 * success and a message otherwise, and the cases check that result together with what is left on
 * disk. Folder copies are checked for completeness (hidden items, links copied as links, modes),
 * for refusing to replace, merge or copy into themselves, and for removing a partial copy after a
 * failure. For that last case, root's ability to ignore file modes is taken away so the failure
 * happens the same way under root.
 */
#include "explorer/FileOperations.h"

#include "ExplorerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The operations on paths given as text, as the cases below are written.
QString uniqueDestination(const QString &name, const QString &folder)
{
    // The name goes in as encoded file-name bytes, and the chosen path comes back as text so it
    // compares with dir.at.
    return FileOperations::uniqueDestination(QFile::encodeName(name), FilePath::fromText(folder)).toDisplayString();
}

QString copyItem(const QString &source, const QString &destination)
{
    return FileOperations::copyItem(FilePath::fromText(source), FilePath::fromText(destination));
}

QString createFolder(const QString &folder, const QString &name)
{
    return FileOperations::createFolder(FilePath::fromText(folder), name);
}

// While it lives, this thread loses the capabilities that let root ignore file modes (nothing
// changes for another user): a failure that depends on a mode then happens for root too.
class WithoutFileModeOverride {
public:
    WithoutFileModeOverride()
    {
        // If the capabilities cannot be read, nothing changes and m_dropped stays false, so the
        // destructor restores nothing.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Version 3 keeps two 32-bit words per set, and capability n sits in word n/32 at bit
        // n%32. Example: capability 33 would be bit 1 of word 1.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutFileModeOverride()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFileModeOverride(const WithoutFileModeOverride &) = delete;
    WithoutFileModeOverride &operator=(const WithoutFileModeOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0}; // pid 0: this thread
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

TEST(UniqueDestination, NumbersTheBaseBeforeTheLastExtension)
{
    // The number goes before the last extension, so "backup.tar.gz" becomes "backup.tar (2).gz". A
    // name with no dot, or only a leading one like ".env", gets the number at the end. Counting
    // starts at 2 and stops at the first free name.
    const struct {
        QStringList taken;
        const char *name;
        const char *expected;
    } cases[] = {
        {{}, "report.pdf", "report.pdf"},
        {{"report.pdf"}, "report.pdf", "report (2).pdf"},
        {{"report.pdf", "report (2).pdf"}, "report.pdf", "report (3).pdf"},
        {{"Makefile"}, "Makefile", "Makefile (2)"},
        {{"backup.tar.gz"}, "backup.tar.gz", "backup.tar (2).gz"},
        {{".env"}, ".env", ".env (2)"},
    };
    for (const auto &c : cases) {
        // A fresh folder for each case, so taken names do not carry over to the next one.
        ScratchFolder dir;
        for (const QString &taken : c.taken)
            dir.file(taken);
        EXPECT_EQ(uniqueDestination(QString::fromUtf8(c.name), dir.path()),
                  dir.at(QString::fromUtf8(c.expected)))
            << c.name;
    }
}

TEST(UniqueDestination, DanglingLinkIsTakenAndAllNumbersTakenGivesTheNameItself)
{
    ScratchFolder dir;
    // The link's target does not exist, yet the link still holds the name "a.txt".
    QFile::link(dir.at(QStringLiteral("nowhere")), dir.at(QStringLiteral("a.txt")));
    EXPECT_EQ(uniqueDestination(QStringLiteral("a.txt"), dir.path()), dir.at(QStringLiteral("a (2).txt")));

    dir.file(QStringLiteral("b.txt"));
    // Numbers go up to 999: with 2 through 998 taken, 999 is free. Once 999 is taken too there is
    // no free number, and the plain name is returned.
    for (int i = 2; i <= 998; ++i)
        dir.file(QStringLiteral("b (%1).txt").arg(i));
    EXPECT_EQ(uniqueDestination(QStringLiteral("b.txt"), dir.path()), dir.at(QStringLiteral("b (999).txt")));
    dir.file(QStringLiteral("b (999).txt"));
    EXPECT_EQ(uniqueDestination(QStringLiteral("b.txt"), dir.path()), dir.at(QStringLiteral("b.txt")));
}

TEST(CopyItem, CopiesAFileWithItsContentAndMode)
{
    ScratchFolder dir;
    const QString source = dir.file(QStringLiteral("in/run.sh"), "#!/bin/sh\necho hi\n");
    ::chmod(QFile::encodeName(source).constData(), 0750);
    const QString target = dir.at(QStringLiteral("out.sh"));

    // Success is an empty message; the mode 0750 has to come across, checked on the permission
    // bits only.
    EXPECT_EQ(copyItem(source, target), QString());
    EXPECT_EQ(ScratchFolder::read(target), QByteArray("#!/bin/sh\necho hi\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(ScratchFolder::read(source), QByteArray("#!/bin/sh\necho hi\n"));
}

TEST(CopyItem, CopiesAFolderWholeWithHiddenItemsAndLinksAsLinks)
{
    ScratchFolder dir;
    dir.file(QStringLiteral("src/a.txt"), "A");
    dir.file(QStringLiteral("src/.hidden"), "H");
    dir.file(QStringLiteral("src/deep/er/b.txt"), "B");
    dir.folder(QStringLiteral("src/empty"));
    dir.file(QStringLiteral("src/locked/c.txt"), "C");
    ::chmod(QFile::encodeName(dir.at(QStringLiteral("src/locked"))).constData(), 0555);
    // The link holds the relative text "a.txt", so its resolved target lies inside the copy only
    // if the link was copied as it is rather than followed.
    QFile::link(QStringLiteral("a.txt"), dir.at(QStringLiteral("src/link")));
    const QString target = dir.at(QStringLiteral("dest/src"));
    dir.folder(QStringLiteral("dest"));

    ASSERT_EQ(copyItem(dir.at(QStringLiteral("src")), target), QString());
    EXPECT_EQ(ScratchFolder::read(target + QStringLiteral("/a.txt")), "A");
    EXPECT_EQ(ScratchFolder::read(target + QStringLiteral("/.hidden")), "H");
    EXPECT_EQ(ScratchFolder::read(target + QStringLiteral("/deep/er/b.txt")), "B");
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/empty")).isDir());
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/link")).symLinkTarget(), target + QStringLiteral("/a.txt"));
    // A read-only folder is copied with its contents and ends read-only like its original.
    EXPECT_EQ(ScratchFolder::read(target + QStringLiteral("/locked/c.txt")), "C");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target + QStringLiteral("/locked")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    // Write access is given back so both trees can be removed when the scratch folder goes.
    for (const QString &locked : {dir.at(QStringLiteral("src/locked")), target + QStringLiteral("/locked")})
        ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST(CopyItem, NeverReplacesOrMergesIntoAnExistingItem)
{
    ScratchFolder dir;
    const QString file = dir.file(QStringLiteral("new.txt"), "new");
    const QString existing = dir.file(QStringLiteral("old.txt"), "old");
    dir.file(QStringLiteral("srcdir/x"), "incoming");
    dir.file(QStringLiteral("dstdir/y"), "kept");

    // Copying onto an existing file fails and leaves its content as it was.
    EXPECT_NE(copyItem(file, existing), QString());
    EXPECT_EQ(ScratchFolder::read(existing), "old");

    // Copying a folder onto an existing folder fails instead of merging: dstdir still holds only
    // y.
    EXPECT_NE(copyItem(dir.at(QStringLiteral("srcdir")), dir.at(QStringLiteral("dstdir"))), QString());
    EXPECT_EQ(QDir(dir.at(QStringLiteral("dstdir"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("y")});
    EXPECT_EQ(ScratchFolder::read(dir.at(QStringLiteral("dstdir/y"))), "kept");
}

TEST(CopyItem, RefusesAFolderIntoItselfOrItsSubtree)
{
    ScratchFolder dir;
    dir.file(QStringLiteral("proj/sub/f"), "f");
    QFile::link(dir.at(QStringLiteral("proj/sub")), dir.at(QStringLiteral("alias")));
    const QString source = dir.at(QStringLiteral("proj"));
    // Three targets inside the source: directly, deeper down, and through "alias", a link to its
    // subfolder. Each must fail and create nothing.
    for (const QString &target : {dir.at(QStringLiteral("proj/proj")), dir.at(QStringLiteral("proj/sub/proj")),
                                  dir.at(QStringLiteral("alias/proj"))}) {
        EXPECT_NE(copyItem(source, target), QString()) << target.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target)) << target.toStdString();
    }
    // A sibling whose name merely starts with the folder's is not inside it.
    EXPECT_EQ(copyItem(source, dir.at(QStringLiteral("proj2"))), QString());
}

TEST(CopyItem, AFailedFolderCopyLeavesNothingBehind)
{
    ScratchFolder dir;
    dir.file(QStringLiteral("src/a.txt"), "A");
    // Read-only folders copied before the failure must not keep the half copy from going away.
    // The folder's order decides which come first; with several of them, some do.
    QStringList locked;
    // Six read-only folders, each holding a file.
    for (int i = 1; i <= 6; ++i) {
        locked.append(dir.at(QStringLiteral("src/r%1").arg(i)));
        dir.file(QStringLiteral("src/r%1/f").arg(i), "f");
        ::chmod(QFile::encodeName(locked.last()).constData(), 0555);
    }
    // The copy fails inside a folder it has made, so there is always something to remove.
    dir.folder(QStringLiteral("src/deep"));
    // The pipe in src/deep is what makes the copy fail; how many of the r folders are copied
    // before it depends on the order the folder is read in.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.at(QStringLiteral("src/deep/pipe"))).constData(), 0600), 0);
    const QString target = dir.at(QStringLiteral("copy"));

    {
        // Folders the copy makes come without their owner's right to list them, which the
        // removal has to give back; and root is held to folder modes like anyone else.
        const mode_t umaskBefore = ::umask(0);
        ::umask(umaskBefore | S_IRUSR);
        // The capabilities are dropped for this thread only, for the length of the block, and the
        // umask is restored straight after the copy.
        const WithoutFileModeOverride heldToModes;
        EXPECT_NE(copyItem(dir.at(QStringLiteral("src")), target), QString());
        ::umask(umaskBefore);
    }
    // Nothing named "copy" is left, so the removal had to make the read-only and unreadable
    // folders of the half copy accessible again.
    EXPECT_FALSE(QFileInfo::exists(target));
    for (const QString &folder : locked)
        ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST(CopyItem, FailsForMissingSources)
{
    ScratchFolder dir;
    // A missing source fails and creates no target; the scratch folder stays empty.
    EXPECT_NE(copyItem(dir.at(QStringLiteral("missing")), dir.at(QStringLiteral("x"))), QString());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(CreateFolder, CreatesOneLevelOnlyAndNeverOverAnExistingItem)
{
    ScratchFolder dir;
    dir.folder(QStringLiteral("parent"));
    dir.file(QStringLiteral("taken"));

    EXPECT_EQ(createFolder(dir.path(), QStringLiteral("new")), QString());
    EXPECT_TRUE(QFileInfo(dir.at(QStringLiteral("new"))).isDir());
    // A name with a slash works when its parent exists, making one level below "parent".
    EXPECT_EQ(createFolder(dir.path(), QStringLiteral("parent/child")), QString());
    EXPECT_TRUE(QFileInfo(dir.at(QStringLiteral("parent/child"))).isDir());

    // The missing middle folder is not created, so the call fails and "missing" never appears.
    EXPECT_NE(createFolder(dir.path(), QStringLiteral("missing/child")), QString());
    EXPECT_FALSE(QFileInfo::exists(dir.at(QStringLiteral("missing"))));
    // An existing item of either kind is refused: a file here, the folder "new" made above next.
    EXPECT_NE(createFolder(dir.path(), QStringLiteral("taken")), QString());
    EXPECT_NE(createFolder(dir.path(), QStringLiteral("new")), QString());
}

} // namespace
