#include "common/JsonDocumentFile.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(JsonDocumentFile, KeyOrderAndLayoutFollowTheOptions)
{
    nlohmann::ordered_json doc;
    doc["zeta"] = 1;
    doc["alpha"] = {{"y", true}, {"b", nullptr}};
    using O = JsonDocumentFile::Options;
    EXPECT_EQ(JsonDocumentFile::serialize(doc, O{JsonDocumentFile::KeyOrder::Sorted, false, {}}),
              R"({"alpha":{"b":null,"y":true},"zeta":1})");
    EXPECT_EQ(JsonDocumentFile::serialize(doc, O{JsonDocumentFile::KeyOrder::Declaration, false, {}}),
              R"({"zeta":1,"alpha":{"y":true,"b":null}})");
    EXPECT_EQ(JsonDocumentFile::serialize(doc, O{JsonDocumentFile::KeyOrder::Sorted, true, {}}),
              "{\n  \"alpha\": {\n    \"b\": null,\n    \"y\": true\n  },\n  \"zeta\": 1\n}");
}

TEST(JsonDocumentFile, MissingThenWrittenThenReadBack)
{
    TempHome home;
    const QString path = home.home() + QStringLiteral("/sub/doc.json");
    JsonDocumentFile file(path);
    EXPECT_FALSE(file.read().has_value());
    EXPECT_EQ(file.state(), JsonDocumentFile::State::Missing);
    ASSERT_TRUE(file.write({{"a", 1}}));
    const auto back = JsonDocumentFile(path).read();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)["a"], 1);
    EXPECT_EQ(entries(home.home() + QStringLiteral("/sub")), QStringList{QStringLiteral("doc.json")});
}

TEST(JsonDocumentFile, UnreadableFileIsSetAsideBeforeTheFirstWrite)
{
    TempHome home;
    const QString path = home.home() + QStringLiteral("/doc.json");
    const QByteArray userData("{\"stations\": [ truncated");
    writeFile(path, userData);

    JsonDocumentFile file(path);
    EXPECT_FALSE(file.read().has_value());
    EXPECT_EQ(file.state(), JsonDocumentFile::State::Unreadable);
    EXPECT_EQ(readFile(path), userData) << "reading never touches the file";

    ASSERT_TRUE(file.write({{"fresh", true}}));
    const QStringList names = entries(home.home());
    ASSERT_EQ(names.size(), 2) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(names[0], QStringLiteral("doc.json"));
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("doc.json.unreadable-")));
    EXPECT_EQ(readFile(home.home() + QLatin1Char('/') + names[1]), userData);

    // Later writes replace the new document only.
    ASSERT_TRUE(file.write({{"fresh", false}}));
    EXPECT_EQ(entries(home.home()).size(), 2);
}

TEST(JsonDocumentFile, WellFormedButUndecodableIsSetAsideWhenTheStoreSaysSo)
{
    TempHome home;
    const QString path = home.home() + QStringLiteral("/doc.json");
    writeFile(path, "[1,2,3]");
    JsonDocumentFile file(path);
    ASSERT_TRUE(file.read().has_value());
    file.markUnreadable();
    ASSERT_TRUE(file.write({{"ok", 1}}));
    EXPECT_EQ(entries(home.home()).size(), 2);
}

TEST(JsonDocumentFile, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    TempHome home;
    const QString folder = home.home() + QStringLiteral("/ro");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/doc.json");
    writeFile(path, "{\"old\":1}");
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    JsonDocumentFile file(path);
    EXPECT_FALSE(file.write({{"new", 1}}));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(readFile(path), QByteArray("{\"old\":1}"));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("doc.json")});
}

TEST(JsonDocumentFile, FailedReplaceLeavesNoTemporaryFile)
{
    TempHome home;
    // A folder standing where the document should be: the final rename must fail.
    const QString path = home.home() + QStringLiteral("/doc.json");
    QDir().mkpath(path + QStringLiteral("/inside"));
    JsonDocumentFile file(path);
    EXPECT_FALSE(file.write({{"new", 1}}));
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(entries(home.home()).isEmpty()) << entries(home.home()).join(QLatin1Char(',')).toStdString();
}

TEST(JsonDocumentFile, PrivateModeHoldsFromTheFirstByte)
{
    TempHome home;
    const QString path = home.home() + QStringLiteral("/secret.json");
    const mode_t oldMask = ::umask(0);
    // While writes run, watch every file that appears in the folder: none may ever be
    // readable or writable by group or others.
    std::atomic<bool> stop{false};
    std::atomic<int> leaks{0};
    std::thread watcher([&] {
        const QByteArray folder = QFile::encodeName(home.home());
        while (!stop) {
            const QStringList names = QDir(home.home()).entryList(QDir::Files | QDir::Hidden);
            for (const QString &name : names) {
                struct stat st {};
                if (::stat((folder + '/' + QFile::encodeName(name)).constData(), &st) == 0
                    && (st.st_mode & 077) != 0)
                    ++leaks;
            }
        }
    });
    JsonDocumentFile file(path, {JsonDocumentFile::KeyOrder::Declaration, true, mode_t(0600)});
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(file.write({{"password", "hunter2"}, {"i", i}}));
    stop = true;
    watcher.join();
    ::umask(oldMask);
    EXPECT_EQ(leaks.load(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
