// The submodules a status read looks into come from the repository's index file, read by the
// program itself: for every index git writes they are the gitlinks `git ls-files --stage`
// lists, and whatever it cannot read in full is asked of git.

#include "git/IndexGitlinks.h"

#include "TempHome.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs git in `folder` without the system's configuration, feeding it `input`; the output's bytes.
QByteArray git(const QString &folder, const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), args);
    process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished && process.exitCode() == 0)
        << "git " << args.join(QLatin1Char(' ')).toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QList<QByteArray> gitlinksGitLists(const QString &repo)
{
    return IndexGitlinks::fromStagedListing(git(repo, {QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z")}));
}

class StatusReadIndex : public ::testing::Test {
protected:
    // A repository whose index holds files and gitlinks (none of them checked out): enough
    // files under one folder for version 4 to share path prefixes, gitlinks with a space, a
    // name that is not UTF-8, a path longer than the index's length field counts, and a
    // conflict whose three stages name one gitlink.
    QString makeRepo(const QString &name, const QStringList &initOptions = {})
    {
        const QString repo = m_dir.filePath(name);
        QDir().mkpath(repo);
        git(repo, QStringList{QStringLiteral("init"), QStringLiteral("-q")} + initOptions);
        const QByteArray oid = git(repo, {QStringLiteral("hash-object"), QStringLiteral("-w"), QStringLiteral("--stdin")}, "x\n").trimmed();
        QByteArray entries;
        const auto add = [&](const char *mode, int stage, const QByteArray &path) {
            entries += QByteArray(mode) + ' ' + oid + ' ' + QByteArray::number(stage) + '\t' + path + '\n';
        };
        for (int i = 0; i < 300; ++i)
            add("100644", 0, "src/module/file" + QByteArray::number(i) + ".txt");
        add("160000", 0, "lib");
        add("160000", 0, "with space/sub");
        add("160000", 0, "caf\xE9/mod");
        QByteArray longPath;
        while (longPath.size() < 0x1100)
            longPath += QByteArray(200, 'd') + '/';
        add("160000", 0, longPath + "sub");
        for (int stage = 1; stage <= 3; ++stage)
            add("160000", stage, "conflicted");
        add("100644", 0, "z.txt");
        git(repo, {QStringLiteral("update-index"), QStringLiteral("--index-info")}, entries);
        return repo;
    }

    static QByteArray indexOf(const QString &repo) { return readFileBytes(repo + QStringLiteral("/.git/index")); }

    TempHome m_home;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(StatusReadIndex, EveryIndexGitWritesGivesTheGitlinksGitLists)
{
    struct Case {
        const char *name;
        QStringList initOptions;
        int version;          // asked of git
        bool extendedFlags;   // an entry with skip-worktree, which version 2 cannot hold
        char writtenVersion;  // the version in the file's header
    };
    const QStringList sha256{QStringLiteral("--object-format=sha256")};
    const QList<Case> cases{
        {"version 2", {}, 2, false, 2},
        {"version 3, extended flags", {}, 2, true, 3},
        {"version 4, shared path prefixes", {}, 4, true, 4},
        {"SHA-256 object names, version 2", sha256, 2, false, 2},
        {"SHA-256 object names, version 4", sha256, 4, true, 4},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString repo = makeRepo(QStringLiteral("repo%1").arg(n++), c.initOptions);
        git(repo, {QStringLiteral("update-index"), QStringLiteral("--index-version"), QString::number(c.version)});
        if (c.extendedFlags)
            git(repo, {QStringLiteral("update-index"), QStringLiteral("--skip-worktree"), QStringLiteral("z.txt")});
        const QByteArray index = indexOf(repo);
        ASSERT_EQ(index.at(7), c.writtenVersion);

        const QList<QByteArray> expected = gitlinksGitLists(repo);
        ASSERT_EQ(expected.size(), 5);
        EXPECT_EQ(IndexGitlinks::parseIndex(index), expected);
        IndexGitlinks reader;
        EXPECT_EQ(reader.gitlinks(QFile::encodeName(repo), [] { return std::nullopt; }), expected)
            << "git was asked for an index that could be read";
    }
}

// A split index keeps most entries in another file, a damaged one can hide any of them: neither
// is read by half, git is asked, and its answer is kept until the index changes.
TEST_F(StatusReadIndex, WhatCannotBeReadInFullIsAskedOfGitOnceForEachIndex)
{
    const QString repo = makeRepo(QStringLiteral("repo"));
    const QByteArray whole = indexOf(repo);
    EXPECT_EQ(IndexGitlinks::parseIndex(whole.left(whole.size() - 40)), std::nullopt) << "cut short";
    QByteArray damaged = whole;
    damaged[12 + 40 + 20 + 1] ^= 1; // the first entry's recorded name length no longer matches its name
    EXPECT_EQ(IndexGitlinks::parseIndex(damaged), std::nullopt);
    EXPECT_EQ(IndexGitlinks::parseIndex("not an index at all"), std::nullopt);

    git(repo, {QStringLiteral("update-index"), QStringLiteral("--split-index")});
    EXPECT_EQ(IndexGitlinks::parseIndex(indexOf(repo)), std::nullopt);

    IndexGitlinks reader;
    int asked = 0;
    const auto askGit = [&]() -> std::optional<QList<QByteArray>> {
        ++asked;
        return gitlinksGitLists(repo);
    };
    const QByteArray worktree = QFile::encodeName(repo);
    EXPECT_EQ(reader.gitlinks(worktree, askGit), gitlinksGitLists(repo));
    EXPECT_EQ(reader.gitlinks(worktree, askGit), gitlinksGitLists(repo));
    EXPECT_EQ(asked, 1);

    const QByteArray oid(40, '1');
    git(repo, {QStringLiteral("update-index"), QStringLiteral("--add"), QStringLiteral("--cacheinfo"),
               QStringLiteral("160000,%1,added").arg(QString::fromLatin1(oid))});
    const std::optional<QList<QByteArray>> afterChange = reader.gitlinks(worktree, askGit);
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(afterChange);
    EXPECT_TRUE(afterChange->contains("added"));

    // When git cannot tell either, nothing is known.
    EXPECT_EQ(IndexGitlinks().gitlinks(worktree, [] { return std::nullopt; }), std::nullopt);
}

namespace {

// A version 4 index of gitlinks only, each sharing all but the last two bytes of a `length`-byte
// path with the one before: a few bytes in the file for every path of that length.
QByteArray sharedPrefixIndex(int length, int count)
{
    const auto be32 = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    QByteArray data = "DIRC" + be32(4) + be32(quint32(count));
    for (int i = 0; i < count; ++i) {
        data += QByteArray(24, '\0') + be32(0160000) + QByteArray(12, '\0') + QByteArray(20, '\x11');
        const int recorded = std::min(length, 0xFFF); // 0xFFF: that long or longer
        data += QByteArray(1, char(recorded >> 8)) + char(recorded & 0xFF);
        const QByteArray last = QByteArray(1, char(1 + i / 200)) + char(1 + i % 200);
        data += i == 0 ? QByteArray(1, '\0') + QByteArray(length - 2, 'p') + last : QByteArray(1, '\2') + last;
        data += '\0';
    }
    return data + QByteArray(20, '\0');
}

} // namespace

// A repository's index may be crafted: what it makes this reader hold stays within the file's own
// size, and a file larger than any index is left to git unread.
TEST_F(StatusReadIndex, ACraftedIndexCostsNoMoreThanItsOwnSize)
{
    const QByteArray shared = sharedPrefixIndex(8192, 400);
    ASSERT_LT(shared.size(), 40000);
    EXPECT_FALSE(IndexGitlinks::parseIndex(shared).has_value()) << "3 MiB of paths from a 35 KiB file";
    const std::optional<QList<QByteArray>> few = IndexGitlinks::parseIndex(sharedPrefixIndex(100, 2));
    ASSERT_TRUE(few.has_value());
    EXPECT_EQ(few->size(), 2);

    // Two TiB that take no room on the disk, behind an index's header.
    const QString repo = makeRepo(QStringLiteral("repo"));
    QFile index(repo + QStringLiteral("/.git/index"));
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    ASSERT_TRUE(index.resize(qint64(2) << 40));
    index.close();
    int asked = 0;
    EXPECT_EQ(IndexGitlinks().gitlinks(QFile::encodeName(repo),
                                       [&]() -> std::optional<QList<QByteArray>> {
                                           ++asked;
                                           return std::nullopt;
                                       }),
              std::nullopt);
    EXPECT_EQ(asked, 1);
}
