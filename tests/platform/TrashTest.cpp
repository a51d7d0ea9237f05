#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

// GIO reads the trash location from the process's home, which the test harness points at a
// temporary folder (GIO caches it on first use, so no per-test home is made here). The items
// live below that home so they are on the same volume as its trash.
class TrashTest : public ::testing::Test {
protected:
    TrashTest() : dir(QString::fromLocal8Bit(g_get_home_dir()) + QStringLiteral("/trash-test-XXXXXX")) {}

    QString trashFiles() const { return QString::fromLocal8Bit(g_get_user_data_dir()) + QStringLiteral("/Trash/files"); }
    QString trashInfo(const QString &name) const
    {
        QFile info(QString::fromLocal8Bit(g_get_user_data_dir()) + QStringLiteral("/Trash/info/") + name
                   + QStringLiteral(".trashinfo"));
        return info.open(QIODevice::ReadOnly) ? QString::fromUtf8(info.readAll()) : QString();
    }

    QTemporaryDir dir;
};

TEST_F(TrashTest, MovesAFolderWithItsContentsAndRecordsWhereItCameFrom)
{
    ASSERT_TRUE(dir.isValid());
    // Never the real user's trash: GIO must be on the harness's temporary home.
    ASSERT_EQ(QString::fromLocal8Bit(g_get_home_dir()), QDir::homePath());
    const QString folder = dir.filePath(QStringLiteral("Informe viejo"));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QFile file(folder + QStringLiteral("/sub/data.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    EXPECT_EQ(Trash::moveToTrash(FilePath::fromText(folder)), QString());
    EXPECT_FALSE(QFileInfo::exists(folder));
    QFile trashed(trashFiles() + QStringLiteral("/Informe viejo/sub/data.txt"));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    EXPECT_EQ(trashed.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(trashInfo(QStringLiteral("Informe viejo")).contains(QStringLiteral("Path=")));
}

TEST_F(TrashTest, ALinkGoesToTheTrashAndWhatItPointsToStays)
{
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("real"));
    QDir().mkpath(target);
    const QString link = dir.filePath(QStringLiteral("shortcut"));
    ASSERT_TRUE(QFile::link(target, link));

    EXPECT_EQ(Trash::moveToTrash(FilePath::fromText(link)), QString());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(QFileInfo(trashFiles() + QStringLiteral("/shortcut")).isSymLink());
}

TEST_F(TrashTest, AMissingItemIsReportedAndNothingIsTrashed)
{
    ASSERT_TRUE(dir.isValid());
    const QStringList before = QDir(trashFiles()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    EXPECT_NE(Trash::moveToTrash(FilePath::fromText(dir.filePath(QStringLiteral("absent")))), QString());
    EXPECT_NE(Trash::moveToTrash(FilePath()), QString());
    EXPECT_EQ(QDir(trashFiles()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
}

} // namespace
