/*
 * Tests DBStore, which keeps connection profiles in db-instances.json under the data folder, in
 * the cases below. It loads the file when constructed and tracks a selected profile. Each add,
 * update and remove emits changed and saves the file owner-only, even while the file is being
 * replaced. It sets aside a file it cannot decode, caches schemas by connectionKey and publishes a
 * failed save. Each test creates a TempHome before the store, so url() points into a fresh folder.
 */
#include "database/DBStore.h"

#include "TestProfiles.h"
#include "BlockedFolder.h"
#include "TempHome.h"

#include <QSignalSpy>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Builds a postgres profile in which only the id and name vary; tests that need a duplicate id
// pass the same id again with another name.
DBInstance profile(const QString &id, const QString &name = QStringLiteral("Local"))
{
    return profileOf(DBInstance::Engine::postgres, id, name, QStringLiteral("localhost"), 5432, QStringLiteral("postgres"),
                     QStringLiteral("secret"));
}

// Masking with 0777 keeps only the permission bits, so a regular owner-only file (0100600) reads
// 0600. If stat fails, the zeroed struct gives 0.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Gives the layout the store's file is expected to have. An ordered_json array keeps each object's
// keys in the order toJson inserts them, and dump(2) indents by two spaces with no final line
// feed, so callers append '\n' before comparing with the store's file.
QByteArray fileOf(const QList<DBInstance> &list)
{
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    for (const auto &p : list)
        doc.push_back(p.toJson());
    return QByteArray::fromStdString(doc.dump(2));
}

} // namespace

// With no file yet, nothing is listed, selected or written. The first add emits changed once,
// selects the new profile and creates the file with mode 0600.
TEST(DBStore, FirstStartThenAdd)
{
    TempHome home;
    DBStore store;
    const QString path = home.dataFolder() + QStringLiteral("/db-instances.json");
    EXPECT_EQ(store.url(), path);
    EXPECT_TRUE(store.instances().isEmpty());
    EXPECT_FALSE(store.selectedInstance());
    EXPECT_FALSE(QFile::exists(path));

    int saves = 0;
    QObject::connect(&store, &DBStore::changed, [&] { ++saves; });
    store.addInstance(profile(QStringLiteral("lte1m2b7k3x9q2ab")));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(store.selectedInstance()->id, QStringLiteral("lte1m2b7k3x9q2ab"));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(readFileBytes(path), QByteArray(R"([
  {
    "id": "lte1m2b7k3x9q2ab",
    "name": "Local",
    "engine": "postgres",
    "host": "localhost",
    "port": 5432,
    "database": "shop",
    "username": "postgres",
    "password": "secret",
    "sslMode": "prefer"
  }
]
)"));
}

TEST(DBStore, ListOperationsAndSelection)
{
    TempHome home;
    const QString path = home.dataFolder() + QStringLiteral("/db-instances.json");
    // Hand-written: two profiles share an id; the original writer's spacing and escapes.
    EXPECT_TRUE(writeFileBytes(path, QByteArray(R"([ {"id":"a","name":"A\/1","engine":"postgres","host":"h","port":1,"database":"d",
        "username":"u","password":"p","sslMode":"prefer"},)")
                        + fileOf({profile(QStringLiteral("b")), profile(QStringLiteral("a"), QStringLiteral("A2"))}).mid(1)));
    // The hand-written object ends in a comma and mid(1) drops the second array's '[', so one
    // array holds a, b and a second a. All three are kept, the escaped slash decodes to A/1, and
    // the first entry is selected.
    DBStore store;
    ASSERT_EQ(store.instances().size(), 3);
    EXPECT_EQ(store.instances()[0].name, QStringLiteral("A/1"));
    EXPECT_EQ(store.selectedInstanceId(), QStringLiteral("a"));

    store.addInstance(profile(QStringLiteral("c")));
    EXPECT_EQ(store.selectedInstanceId(), QStringLiteral("c"));

    // Unknown id: nothing changes, nothing is written.
    const QByteArray before = readFileBytes(path);
    // An unchanged inode shows the file was not replaced, so an unknown id on update must leave
    // both the bytes and the inode as they were.
    const ino_t inode = inodeOf(path);
    store.updateInstance(profile(QStringLiteral("zz")));
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_EQ(inodeOf(path), inode);

    DBInstance renamed = profile(QStringLiteral("a"), QStringLiteral("renamed"));
    store.updateInstance(renamed);
    EXPECT_EQ(store.instances()[0], renamed);
    EXPECT_EQ(store.instances()[2].name, QStringLiteral("A2")); // only the first of the pair

    store.removeInstance(QStringLiteral("b")); // not selected: selection stays
    EXPECT_EQ(store.selectedInstanceId(), QStringLiteral("c"));
    store.removeInstance(QStringLiteral("c"));
    // Removing the selected profile moves the selection to the first profile left.
    EXPECT_EQ(store.selectedInstanceId(), QStringLiteral("a"));
    store.removeInstance(QStringLiteral("a")); // removes both of the pair
    EXPECT_TRUE(store.instances().isEmpty());
    EXPECT_FALSE(store.selectedInstanceId());
    // An empty list is still written, as an empty array followed by a line feed.
    EXPECT_EQ(readFileBytes(path), QByteArray("[]\n"));

    const ino_t emptyInode = inodeOf(path);
    store.removeInstance(QStringLiteral("nobody")); // still rewrites
    // Unlike an update of an unknown id, a remove that matches nothing still replaces the file, so
    // the inode changes.
    EXPECT_NE(inodeOf(path), emptyInode);

    DBStore reloaded;
    EXPECT_TRUE(reloaded.instances().isEmpty());
}

// One entry without sslMode makes the whole file undecodable, so nothing loads. The first save
// moves the old bytes, unchanged, into a single db-instances.json.unreadable-* file and writes
// only the new profile.
TEST(DBStore, UndecodableFileLoadsEmptyAndIsKeptAside)
{
    TempHome home;
    const QString path = home.dataFolder() + QStringLiteral("/db-instances.json");
    QList<DBInstance> five;
    for (int i = 0; i < 5; ++i)
        five.append(profile(QString::number(i)));
    auto doc = nlohmann::ordered_json::parse(fileOf(five).toStdString());
    doc[3].erase("sslMode");
    const QByteArray original = QByteArray::fromStdString(doc.dump(2));
    EXPECT_TRUE(writeFileBytes(path, original));

    DBStore store;
    EXPECT_TRUE(store.instances().isEmpty());
    EXPECT_FALSE(store.selectedInstanceId());
    store.addInstance(profile(QStringLiteral("new")));

    const QStringList aside = QDir(home.dataFolder()).entryList({QStringLiteral("db-instances.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFileBytes(home.dataFolder() + u'/' + aside[0]), original);
    EXPECT_EQ(readFileBytes(path), fileOf({profile(QStringLiteral("new"))}) + '\n');
}

// The file holds passwords: never readable by others, not even while it is being replaced.
TEST(DBStore, FileIsOwnerOnlyAtEveryMoment)
{
    TempHome home;
    const QString folder = home.dataFolder();
    const QString path = folder + QStringLiteral("/db-instances.json");
    EXPECT_TRUE(writeFileBytes(path, "[]"));
    // Starting from a mode of 0644 makes the first save narrow the mode, not merely keep it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    DBStore store;
    store.addInstance(profile(QStringLiteral("first")));
    EXPECT_EQ(modeOf(path), mode_t(0600));

    std::atomic<bool> done{false};
    std::atomic<int> exposed{0};
    // Lists hidden files too, so temporary files made during a replace are seen. A file counts as
    // exposed only if it has group or other bits and still exists.
    std::thread watcher([&] {
        while (!done) {
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
                if (modeOf(folder + u'/' + name) & 0077 && QFile::exists(folder + u'/' + name))
                    ++exposed;
            }
        }
    });
    for (int i = 0; i < 100; ++i)
        store.addInstance(profile(QString::number(i)));
    done = true;
    watcher.join();
    EXPECT_EQ(exposed.load(), 0);
    EXPECT_EQ(modeOf(path), mode_t(0600));
}

// connectionKey joins the id and the database with a colon, as in k3x:shop. A cached schema is
// therefore missed once the profile names another database, and found again when it names shop
// once more.
TEST(DBStore, SchemaCacheFollowsTheConnectionKey)
{
    TempHome home;
    DBStore store;
    DBInstance p = profile(QStringLiteral("k3x"));
    EXPECT_EQ(DBStore::connectionKey(p), QStringLiteral("k3x:shop"));
    DBSchema shop;
    shop.tables[QStringLiteral("orders")] = {QStringLiteral("id")};
    store.setSchema(DBStore::connectionKey(p), shop);
    p.database = QStringLiteral("crm");
    EXPECT_FALSE(store.schemaByConnection().contains(DBStore::connectionKey(p)));
    p.database = QStringLiteral("shop");
    EXPECT_EQ(store.schemaByConnection().value(DBStore::connectionKey(p)), shop);
}

// A profile added while the data folder cannot be written is not lost: the failure is
// published with its reason, the profile stays listed, and the next change writes both.
TEST(DBStore, AFailedSaveIsPublishedAndTheNextChangeWritesEverything)
{
    TempHome home;
    DBStore store;
    QSignalSpy failures(&store, &DBStore::saveFailureChanged);
    {
        // While BlockedFolder lives, the save fails with the system's reason. The profile stays in
        // memory and saveFailureChanged fires once.
        BlockedFolder blocked(home.dataFolder());
        store.addInstance(profile(QStringLiteral("one")));
        EXPECT_EQ(store.saveFailure(), QStringLiteral("No se pudo guardar db-instances.json: Not a directory"));
        EXPECT_EQ(failures.count(), 1);
        EXPECT_EQ(store.instances().size(), 1);
    }
    // After the folder is unblocked, the next add clears the failure, which fires the signal a
    // second time, and writes both profiles owner-only; a fresh DBStore reads both back.
    store.addInstance(profile(QStringLiteral("two")));
    EXPECT_TRUE(store.saveFailure().isEmpty());
    EXPECT_EQ(failures.count(), 2);
    EXPECT_EQ(modeOf(store.url()), mode_t(0600));
    EXPECT_EQ(DBStore().instances().size(), 2);
}
