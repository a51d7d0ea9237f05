#include "common/JsonDocumentFile.h"

#include "BlockedFolder.h"
#include "DescriptorsExhausted.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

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
    const QByteArray userData("{\"stations\": [ truncated");
    // A store reads before it writes; the guard holds for one that does not, too.
    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "read first" : "write first");
        TempHome home;
        const QString path = home.home() + QStringLiteral("/doc.json");
        ASSERT_TRUE(writeFileBytes(path, userData));

        JsonDocumentFile file(path);
        if (readFirst) {
            EXPECT_FALSE(file.read().has_value());
            EXPECT_EQ(file.state(), JsonDocumentFile::State::Unreadable);
            EXPECT_EQ(readFileBytes(path), userData) << "reading never touches the file";
        }

        ASSERT_TRUE(file.write({{"fresh", true}}));
        const QStringList names = entries(home.home());
        ASSERT_EQ(names.size(), 2) << names.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(names[0], QStringLiteral("doc.json"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^doc\.json\.unreadable-\d{8}T\d{6}Z$)"))
                        .match(names[1]).hasMatch())
            << names[1].toStdString();
        EXPECT_EQ(readFileBytes(home.home() + QLatin1Char('/') + names[1]), userData);

        // Later writes replace the new document only.
        ASSERT_TRUE(file.write({{"fresh", false}}));
        EXPECT_EQ(entries(home.home()).size(), 2);
        EXPECT_EQ(JsonDocumentFile(path).read(), nlohmann::ordered_json({{"fresh", false}}));
    }
}

// Writes that fail because the folder cannot be reached say nothing about the document: one
// that could not be read is still set aside by the first write that succeeds, also when the
// folder was already out of reach when it was read.
TEST(JsonDocumentFile, AnUnreadableFileIsStillSetAsideAfterFailedWrites)
{
    const QByteArray userData("{\"notes\": [ truncated");
    for (const bool blockedAtRead : {false, true}) {
        SCOPED_TRACE(blockedAtRead ? "out of reach when read" : "read, then out of reach");
        TempHome home;
        const QString folder = home.home() + QStringLiteral("/data");
        const QString path = folder + QStringLiteral("/doc.json");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeFileBytes(path, userData));

        JsonDocumentFile file(path);
        if (!blockedAtRead) {
            EXPECT_FALSE(file.read().has_value());
        }
        {
            BlockedFolder blocked(folder);
            if (blockedAtRead) {
                EXPECT_FALSE(file.read().has_value());
            }
            EXPECT_FALSE(file.write({{"fresh", 1}}));
            EXPECT_FALSE(file.write({{"fresh", 2}}));
        }
        ASSERT_TRUE(file.write({{"fresh", 3}}));
        const QStringList names = entries(folder);
        EXPECT_EQ(names.size(), 2) << names.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(readFileBytes(folder + QLatin1Char('/') + names.last()), userData);
    }
}

// Files set aside earlier under the name this second would give are never overwritten: the
// later one takes the next free name. Earlier files are made for every second the test could
// still reach, so the clash is certain whatever the clock does meanwhile.
TEST(JsonDocumentFile, ASetAsideNeverOverwritesAnEarlierOne)
{
    TempHome home;
    const QString path = home.home() + QStringLiteral("/doc.json");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList earlier;
    for (int second = 0; second < 120; ++second) {
        earlier << JsonDocumentFile::setAsidePath(path, now.addSecs(second));
        ASSERT_TRUE(writeFileBytes(earlier.last(), "earlier " + QByteArray::number(second)));
    }
    for (const QByteArray &userData : {QByteArray("{ first"), QByteArray("{ second")}) {
        ASSERT_TRUE(writeFileBytes(path, userData));
        JsonDocumentFile file(path);
        ASSERT_TRUE(file.write({{"fresh", true}}));
        EXPECT_EQ(file.state(), JsonDocumentFile::State::Loaded);
    }

    for (int second = 0; second < earlier.size(); ++second)
        EXPECT_EQ(readFileBytes(earlier[second]), "earlier " + QByteArray::number(second)) << second;
    QList<QByteArray> setAside;
    for (const QString &name : entries(home.home())) {
        const QString full = home.home() + QLatin1Char('/') + name;
        if (name != QLatin1String("doc.json") && !earlier.contains(full))
            setAside << readFileBytes(full);
    }
    std::sort(setAside.begin(), setAside.end());
    EXPECT_EQ(setAside, (QList<QByteArray>{"{ first", "{ second"}));
}

TEST(JsonDocumentFile, WellFormedButUndecodableIsSetAsideWhenTheStoreSaysSo)
{
    TempHome home;
    const QString path = home.home() + QStringLiteral("/doc.json");
    ASSERT_TRUE(writeFileBytes(path, "[1,2,3]"));
    JsonDocumentFile file(path);
    ASSERT_TRUE(file.read().has_value());
    file.markUnreadable();
    ASSERT_TRUE(file.write({{"ok", 1}}));
    EXPECT_EQ(entries(home.home()).size(), 2);
}

// Ways a write fails that root cannot bypass either; each leaves the old file as it was and
// says why, until a later write succeeds.
TEST(JsonDocumentFile, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const struct {
        const char *name;
        int error;
        std::function<bool(JsonDocumentFile &)> write;
    } cases[] = {
        {"no descriptor for the temporary file", EMFILE,
         [](JsonDocumentFile &file) {
             DescriptorsExhausted exhausted;
             return file.write({{"new", 1}});
         }},
        // A full disk, as far as this process can tell: no file may grow past 4 KiB, so the
        // temporary file's write stops partway.
        {"the temporary file cannot grow", EFBIG,
         [](JsonDocumentFile &file) {
             struct rlimit saved {};
             ::getrlimit(RLIMIT_FSIZE, &saved);
             struct rlimit small = saved;
             small.rlim_cur = 4096;
             const sighandler_t savedHandler = ::signal(SIGXFSZ, SIG_IGN);
             EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
             const bool written = file.write({{"big", std::string(64 * 1024, 'x')}});
             ::setrlimit(RLIMIT_FSIZE, &saved);
             ::signal(SIGXFSZ, savedHandler);
             return written;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.home() + QStringLiteral("/doc.json");
        const QByteArray old("{\"old\":1}");
        ASSERT_TRUE(writeFileBytes(path, old));
        JsonDocumentFile file(path);
        ASSERT_TRUE(file.read().has_value());

        EXPECT_FALSE(c.write(file));
        EXPECT_EQ(readFileBytes(path), old);
        EXPECT_EQ(entries(home.home()), QStringList{QStringLiteral("doc.json")});
        EXPECT_EQ(file.saveFailure(),
                  QStringLiteral("No se pudo guardar doc.json: ") + QString::fromLocal8Bit(std::strerror(c.error)));

        ASSERT_TRUE(file.write({{"new", 2}}));
        EXPECT_TRUE(file.saveFailure().isEmpty());
    }
}

TEST(JsonDocumentFile, AFolderAtTheDocumentPathIsLeftAlone)
{
    TempHome home;
    // Not a document, so not one to set aside either: the write fails and touches nothing.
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
    // And, without depending on the watcher's timing: each temporary file is private the
    // moment it is created, under a umask that takes nothing away.
    std::vector<mode_t> createdModes;
    JsonDocumentFile::setCreatedHookForTesting([&](int fd) {
        struct stat st {};
        createdModes.push_back(::fstat(fd, &st) == 0 ? st.st_mode & 0777 : 0777);
    });
    JsonDocumentFile file(path, {JsonDocumentFile::KeyOrder::Declaration, true, mode_t(0600)});
    int written = 0;
    for (int i = 0; i < 200; ++i)
        written += file.write({{"password", "hunter2"}, {"i", i}}) ? 1 : 0;
    JsonDocumentFile::setCreatedHookForTesting({});
    stop = true;
    watcher.join();
    ::umask(oldMask);
    EXPECT_EQ(written, 200);
    EXPECT_EQ(leaks.load(), 0);
    EXPECT_EQ(createdModes, std::vector<mode_t>(200, 0600));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
