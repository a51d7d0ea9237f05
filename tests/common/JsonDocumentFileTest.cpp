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
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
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

namespace {

// Collects the lines the documents report (the launch log, in the program) while it lives.
class Reports {
public:
    Reports()
    {
        JsonDocumentFile::setReportHook([this](const QString &line) { m_lines << line; });
    }
    ~Reports() { JsonDocumentFile::setReportHook({}); }
    const QStringList &lines() const { return m_lines; }
    QString all() const { return m_lines.join(QLatin1Char('\n')); }

private:
    QStringList m_lines;
};

mode_t typeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

QString onlyEntryMatching(const QString &folder, const QString &pattern)
{
    QStringList found;
    for (const QString &name : entries(folder)) {
        if (QRegularExpression(pattern).match(name).hasMatch())
            found << name;
    }
    EXPECT_EQ(found.size(), 1) << entries(folder).join(QLatin1Char(',')).toStdString();
    return found.isEmpty() ? QString() : folder + QLatin1Char('/') + found.first();
}

// `{"x": [{"a": [{"a": ... 0}]}], "y": 1}`, `levels` deep counting the document itself: a member
// after the deep one, as a real file would have.
QByteArray deeplyNested(int levels)
{
    QByteArray open = "{\"x\": ";
    QByteArray close;
    for (int level = 2; level <= levels; ++level) {
        open += level % 2 == 0 ? "[" : "{\"a\": ";
        close += level % 2 == 0 ? ']' : '}';
    }
    std::reverse(close.begin(), close.end());
    return open + "0" + close + ", \"y\": 1}";
}

} // namespace

// Paths that are no document of this program: never opened in a way that could block, never
// read whole, on record, and set aside like an unreadable file.
TEST(JsonDocumentFile, NoRegularFileOrAnOversizedOneIsSetAsideUnread)
{
    const struct {
        const char *name;
        std::function<void(const QString &path)> make;
        mode_t keptType; // what stands under the set-aside name afterwards
        const char *reason;
    } cases[] = {
        {"FIFO", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         S_IFIFO, "is not a regular file (a FIFO)"},
        {"link to a device",
         [](const QString &path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }, S_IFLNK,
         "is not a regular file (a character device)"},
        {"larger than any document",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(JsonDocumentFile::maxDocumentSize + 1)); // sparse: costs no disk
         },
         S_IFREG, "is too large"},
        {"nested deeper than any document",
         [](const QString &path) { ASSERT_TRUE(writeFileBytes(path, deeplyNested(50000))); }, S_IFREG,
         "nests deeper than 512 levels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        Reports reports;
        const QString path = home.home() + QStringLiteral("/doc.json");
        c.make(path);

        // Never to be read, so nothing waits for the first write: it goes aside as it is found.
        JsonDocumentFile file(path);
        EXPECT_FALSE(file.read().has_value());
        EXPECT_EQ(file.state(), JsonDocumentFile::State::SetAside);
        const QString kept = onlyEntryMatching(home.home(), QStringLiteral(R"(^doc\.json\.unreadable-\d{8}T\d{6}Z$)"));
        EXPECT_EQ(typeOf(kept), c.keptType);
        EXPECT_EQ(typeOf(path), mode_t(0));
        ASSERT_EQ(reports.lines().size(), 2) << reports.all().toStdString();
        EXPECT_TRUE(reports.lines()[0].contains(path + QStringLiteral(" ") + QLatin1String(c.reason)))
            << reports.all().toStdString();
        EXPECT_TRUE(reports.lines()[1].contains(QStringLiteral("set aside as ") + kept)) << reports.all().toStdString();

        ASSERT_TRUE(file.write({{"fresh", true}}));
        EXPECT_EQ(typeOf(path), mode_t(S_IFREG));
        EXPECT_EQ(JsonDocumentFile(path).read(), nlohmann::ordered_json({{"fresh", true}}));
        EXPECT_EQ(entries(home.home()).size(), 2);
    }
}

// The deepest document read is one at the bound; brackets inside strings are text, not levels.
TEST(JsonDocumentFile, NestingUpToTheBoundIsReadAndNoDeeper)
{
    const int bound = JsonDocumentFile::maxNesting;
    // An escaped quote does not end a string, an escaped backslash does not escape the quote
    // after it.
    const QByteArray inStrings = "{\"s\": \"\\\"" + QByteArray(bound + 1, '[') + "\\\\\", \"t\": [\""
                                 + QByteArray(bound + 1, '{') + "\"]}";
    const struct {
        const char *name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"one level short of the bound", deeplyNested(bound - 1), true},
        {"at the bound", deeplyNested(bound), true},
        {"one level past it", deeplyNested(bound + 1), false},
        {"brackets inside strings", inStrings, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.home() + QStringLiteral("/doc.json");
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        EXPECT_EQ(JsonNesting::withinBound(std::string_view(c.bytes.constData(), c.bytes.size()), bound), c.read);
        JsonDocumentFile file(path);
        EXPECT_EQ(file.read().has_value(), c.read);
        EXPECT_EQ(file.state(), c.read ? JsonDocumentFile::State::Loaded : JsonDocumentFile::State::SetAside);
    }
}

// The largest document read is also the largest written: a save that would be larger fails as
// on a full disk, leaves the file as it was and keeps what it held for a copy.
TEST(JsonDocumentFile, NoSaveIsLargerThanWhatIsRead)
{
    TempHome home;
    const QString path = home.home() + QStringLiteral("/doc.json");
    JsonDocumentFile file(path, {JsonDocumentFile::KeyOrder::Sorted, false, {}});
    ASSERT_TRUE(file.write({{"s", "small"}}));
    const QByteArray before = readFileBytes(path);
    const std::string atLimit(std::size_t(JsonDocumentFile::maxDocumentSize) - std::strlen(R"({"s":""})"), 'x');

    EXPECT_FALSE(file.write({{"s", atLimit + "x"}}));
    EXPECT_EQ(file.saveFailure(), "No se pudo guardar doc.json: File too large");
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_EQ(entries(home.home()), QStringList{QStringLiteral("doc.json")});
    const QString copy = file.keepUnsavedCopy({home.home()});
    EXPECT_EQ(QFileInfo(copy).size(), JsonDocumentFile::maxDocumentSize + 1);

    ASSERT_TRUE(file.write({{"s", atLimit}}));
    EXPECT_TRUE(file.saveFailure().isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), JsonDocumentFile::maxDocumentSize);
    const auto back = JsonDocumentFile(path).read();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)["s"].get_ref<const std::string &>().size(), atLimit.size());
}

// Another program (a sync tool, an editor) changed the file since this one read or wrote it:
// its version is kept under a name of its own before the write replaces the file, the view's
// notice names the copy, and the log says so. The same bytes written again keep nothing.
TEST(JsonDocumentFile, AnOutsideChangeIsKeptBeforeTheWrite)
{
    const QByteArray ours("{\"ours\":1}");
    const QByteArray outside("{\"ours\":1,\"added elsewhere\":true}");
    const struct {
        const char *name;
        bool fileAtRead;
        std::function<void(const QString &path)> change;
        bool kept;
    } cases[] = {
        {"edited in place", true,
         [&](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(outside);
         },
         true},
        {"replaced by a rename, same size", true,
         [&](const QString &path) {
             const QByteArray sameSize("{\"ours\":7}");
             ASSERT_EQ(sameSize.size(), ours.size());
             ASSERT_TRUE(writeFileBytes(path + QStringLiteral(".new"), sameSize));
             ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         },
         true},
        {"created where there was none", false,
         [&](const QString &path) { ASSERT_TRUE(writeFileBytes(path, outside)); }, true},
        {"rewritten with the same bytes", true,
         [&](const QString &path) {
             ASSERT_TRUE(writeFileBytes(path + QStringLiteral(".new"), ours));
             ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        Reports reports;
        const QString path = home.home() + QStringLiteral("/doc.json");
        if (c.fileAtRead) {
            ASSERT_TRUE(writeFileBytes(path, ours));
        }
        JsonDocumentFile file(path, {JsonDocumentFile::KeyOrder::Sorted, false, {}});
        file.read();
        c.change(path);
        const QByteArray before = readFileBytes(path);

        ASSERT_TRUE(file.write({{"ours", 2}}));
        EXPECT_EQ(readFileBytes(path), "{\"ours\":2}");
        if (!c.kept) {
            EXPECT_EQ(entries(home.home()), QStringList{QStringLiteral("doc.json")});
            EXPECT_TRUE(file.notice().isEmpty());
            EXPECT_TRUE(reports.lines().isEmpty()) << reports.all().toStdString();
            continue;
        }
        const QString kept = onlyEntryMatching(home.home(), QStringLiteral(R"(^doc\.json\.outside-\d{8}T\d{6}Z$)"));
        EXPECT_EQ(readFileBytes(kept), before);
        EXPECT_EQ(file.notice(), QStringLiteral("doc.json cambió fuera del programa: esa versión se guardó como ")
                                     + QFileInfo(kept).fileName());
        ASSERT_EQ(reports.lines().size(), 1);
        EXPECT_TRUE(reports.lines()[0].contains(kept)) << reports.all().toStdString();

        // The file is now this program's own again: later writes keep nothing more, and the
        // first of them ends the notice.
        ASSERT_TRUE(file.write({{"ours", 3}}));
        EXPECT_EQ(entries(home.home()).size(), 2);
        EXPECT_TRUE(file.notice().isEmpty());
    }
}

// A document kept in another folder (a synced one) through a symbolic link: writes go to the
// link's final target, made beside it, and the link stays as the user made it, also when the
// target is not there yet or has to be set aside first.
TEST(JsonDocumentFile, ALinkedDocumentIsWrittenThroughTheLink)
{
    const struct {
        const char *name;
        QByteArray target; // what the target holds at first; empty: it does not exist
        bool unreadableKept;
    } cases[] = {
        {"readable target", "{\"old\":1}", false},
        {"target not there yet", "", false},
        {"unreadable target", "{ not json", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString data = home.home() + QStringLiteral("/data");
        const QString synced = home.home() + QStringLiteral("/Sync");
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(synced));
        const QString path = data + QStringLiteral("/doc.json");
        // A chain, the first link relative: each hop is followed from where it stands.
        ASSERT_TRUE(QFile::link(synced + QStringLiteral("/doc.json"), synced + QStringLiteral("/current.json")));
        ASSERT_EQ(::symlink("../Sync/current.json", QFile::encodeName(path).constData()), 0);
        if (!c.target.isEmpty()) {
            ASSERT_TRUE(writeFileBytes(synced + QStringLiteral("/doc.json"), c.target));
        }

        JsonDocumentFile file(path, {JsonDocumentFile::KeyOrder::Sorted, false, {}});
        file.read();
        for (int i = 1; i <= 2; ++i) {
            ASSERT_TRUE(file.write({{"new", i}}));
            EXPECT_EQ(QFile::symLinkTarget(path), synced + QStringLiteral("/current.json"));
            EXPECT_EQ(readFileBytes(synced + QStringLiteral("/doc.json")), "{\"new\":" + QByteArray::number(i) + "}");
        }
        EXPECT_EQ(entries(data), QStringList{QStringLiteral("doc.json")});
        QStringList expected{QStringLiteral("current.json"), QStringLiteral("doc.json")};
        if (c.unreadableKept) {
            const QString kept = onlyEntryMatching(synced, QStringLiteral(R"(^doc\.json\.unreadable-)"));
            EXPECT_EQ(readFileBytes(kept), c.target);
            expected << QFileInfo(kept).fileName();
        }
        EXPECT_EQ(entries(synced), expected);
    }
}

// What a failed write could not put on disk survives the program: a private copy in the first
// folder that takes it, the document itself untouched. Once a write succeeds there is nothing
// left to keep.
TEST(JsonDocumentFile, WhatAFailedWriteHeldIsKeptAsACopyWhereItCanBeWritten)
{
    TempHome home;
    Reports reports;
    const QString data = home.home() + QStringLiteral("/data");
    const QString elsewhere = home.home() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString path = data + QStringLiteral("/doc.json");
    ASSERT_TRUE(writeFileBytes(path, "{\"old\":1}"));
    JsonDocumentFile file(path, {JsonDocumentFile::KeyOrder::Sorted, true, {}});
    ASSERT_TRUE(file.read().has_value());
    EXPECT_TRUE(file.keepUnsavedCopy({elsewhere}).isEmpty()) << "nothing unsaved yet";

    const nlohmann::ordered_json typed{{"typed", "texto"}};
    QString copy;
    {
        BlockedFolder blocked(data);
        ASSERT_FALSE(file.write(typed));
        copy = file.keepUnsavedCopy({data, elsewhere});
    }
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(QFileInfo(copy).absolutePath(), elsewhere);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^doc\.json\.unsaved-\d{8}T\d{6}Z$)"))
                    .match(QFileInfo(copy).fileName()).hasMatch())
        << copy.toStdString();
    EXPECT_EQ(readFileBytes(copy),
              QByteArray::fromStdString(JsonDocumentFile::serialize(typed, file.options()) + '\n'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFileBytes(path), "{\"old\":1}");
    EXPECT_TRUE(reports.all().contains(QStringLiteral("a copy of it was kept as ") + copy)) << reports.all().toStdString();

    ASSERT_TRUE(file.write(typed));
    EXPECT_TRUE(file.keepUnsavedCopy({elsewhere}).isEmpty());
}

// A relative link is followed from the folder the link really stands in: with the data folder
// itself reached through a link, "../Sync" names the Sync beside the real folder, not beside
// the link. The new file is made in that real folder, the one the rename lands in.
TEST(JsonDocumentFile, ARelativeLinkIsFollowedFromItsRealFolder)
{
    TempHome home;
    const QString real = home.home() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/data")));
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/Sync")));
    ASSERT_TRUE(writeFileBytes(real + QStringLiteral("/Sync/doc.json"), "{\"old\":1}"));
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/data"), home.home() + QStringLiteral("/data")));
    const QString path = home.home() + QStringLiteral("/data/doc.json");
    ASSERT_EQ(::symlink("../Sync/doc.json", QFile::encodeName(path).constData()), 0);

    JsonDocumentFile file(path, {JsonDocumentFile::KeyOrder::Sorted, false, {}});
    ASSERT_TRUE(file.read().has_value());
    ASSERT_TRUE(file.write({{"new", 1}}));
    EXPECT_EQ(readFileBytes(real + QStringLiteral("/Sync/doc.json")), "{\"new\":1}");
    EXPECT_EQ(readFileBytes(path), "{\"new\":1}");
    EXPECT_FALSE(QFileInfo::exists(home.home() + QStringLiteral("/Sync")));
    EXPECT_EQ(entries(real + QStringLiteral("/Sync")), QStringList{QStringLiteral("doc.json")});
}

// Another program that rewrites the file in place with as many bytes and puts its old time back
// (`cp -p`, `rsync --inplace -t`) still changed it: its version is kept before the write.
TEST(JsonDocumentFile, AnInPlaceChangeThatKeepsTheTimeIsStillKept)
{
    TempHome home;
    const QString path = home.home() + QStringLiteral("/doc.json");
    ASSERT_TRUE(writeFileBytes(path, "{\"ours\":1}"));
    JsonDocumentFile file(path, {JsonDocumentFile::KeyOrder::Sorted, false, {}});
    ASSERT_TRUE(file.read().has_value());
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    {
        QFile outside(path);
        ASSERT_TRUE(outside.open(QIODevice::ReadWrite));
        ASSERT_EQ(outside.write("{\"ours\":7}"), 10);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    ASSERT_TRUE(file.write({{"ours", 2}}));
    const QString kept = onlyEntryMatching(home.home(), QStringLiteral(R"(^doc\.json\.outside-\d{8}T\d{6}Z$)"));
    EXPECT_EQ(readFileBytes(kept), "{\"ours\":7}");
    EXPECT_FALSE(file.notice().isEmpty());
}
