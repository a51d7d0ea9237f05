/*
 * Exercises StatusPagesStore against a real status-pages.json in a per-test temporary data folder,
 * and reads the file back byte for byte after each step. The tests cover how a typed address is
 * completed and named, and how adding, switching and removing publish pagesChanged and
 * discardRequested, including their order. They also check which stored entries and flags are
 * dropped or defaulted at load, when the file is left untouched, how an undecodable file is set
 * aside before the first write, and how a failed save is reported and then recovered.
 */
#include "statuspages/StatusPagesStore.h"

#include "BlockedFolder.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh TempHome, so a store built without arguments starts from that home's
// empty data folder, and path() names the file the store reads and writes.
class StatusPagesStoreTest : public ::testing::Test {
protected:
    TempHome home;
    QString path() const { return home.dataFolder() + QStringLiteral("/status-pages.json"); }
};

TEST_F(StatusPagesStoreTest, MissingFileIsWrittenAsEmptyListAtOnce)
{
    StatusPagesStore store;
    EXPECT_TRUE(store.pages().isEmpty());
    // Construction alone writes the empty list, with its trailing newline, when no file exists
    // yet.
    EXPECT_EQ(readFileBytes(path()), QByteArray("[]\n"));
}

TEST_F(StatusPagesStoreTest, AddCompletesAddressAndNamesAfterHostWithKeysInDeclarationOrder)
{
    StatusPagesStore store;
    store.add(QStringLiteral("   "), QStringLiteral("  Status.Example.com \n"), false);
    ASSERT_EQ(store.pages().size(), 1);
    const StatusPage page = store.pages().first();
    EXPECT_EQ(page.url, QStringLiteral("https://Status.Example.com"));
    EXPECT_EQ(page.name, QStringLiteral("Status.Example.com"));
    EXPECT_TRUE(page.enabled);
    EXPECT_FALSE(page.builtin);
    EXPECT_FALSE(page.isFlutter);
    EXPECT_FALSE(page.id.isEmpty());

    // Keys come out in a fixed order (id, name, url, builtin, enabled, isFlutter) with two-space
    // indentation, so the whole file can be compared; only the generated id is taken from the
    // store.
    const QByteArray expected = "[\n  {\n    \"id\": \"" + page.id.toUtf8()
        + "\",\n    \"name\": \"Status.Example.com\",\n    \"url\": \"https://Status.Example.com\",\n"
          "    \"builtin\": false,\n    \"enabled\": true,\n    \"isFlutter\": false\n  }\n]\n";
    EXPECT_EQ(readFileBytes(path()), expected);

    // A given name is trimmed but otherwise kept, accents included, and the flutter flag is stored
    // as passed.
    store.add(QStringLiteral(" Mi página "), QStringLiteral("x.io"), true);
    ASSERT_EQ(store.pages().size(), 2);
    EXPECT_EQ(store.pages().at(1).name, QStringLiteral("Mi página"));
    EXPECT_TRUE(store.pages().at(1).isFlutter);
}

TEST_F(StatusPagesStoreTest, AddressCompletionAndNamingRules)
{
    struct Case {
        const char *typed;
        const char *url;
        const char *name;
    };
    const Case cases[] = {
        {"HTTP://X.example", "HTTP://X.example", "X.example"},
        {"https://a.b/c?d", "https://a.b/c?d", "a.b"},
        {"ftp://x", "https://ftp://x", nullptr},
        {"/just/a/path", "https:///just/a/path", "Página"},
        {"has space.com", "https://has space.com", "Página"},
        {"user@Host.io:8080/p", "https://user@Host.io:8080/p", "Host.io"},
    };
    for (const Case &c : cases) {
        const QString url = StatusPagesStore::completedUrl(QString::fromUtf8(c.typed));
        EXPECT_EQ(url, QString::fromUtf8(c.url)) << c.typed;
        if (c.name) {
            EXPECT_EQ(StatusPagesStore::nameForUrl(url), QString::fromUtf8(c.name)) << c.typed;
        }
    }
}

TEST_F(StatusPagesStoreTest, BlankAddressChangesNothing)
{
    StatusPagesStore store;
    const QByteArray before = readFileBytes(path());
    QSignalSpy changed(&store, &StatusPagesStore::pagesChanged);
    // A whitespace-only address is refused before any signal or write, whatever the name.
    store.add(QStringLiteral("Nombre"), QStringLiteral(" \t\n "), false);
    EXPECT_TRUE(store.pages().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(readFileBytes(path()), before);
}

TEST_F(StatusPagesStoreTest, SwitchingOffAnnouncesAfterPublishingEveryTime)
{
    StatusPagesStore store;
    store.add(QStringLiteral("A"), QStringLiteral("a.example"), false);
    const QString id = store.pages().first().id;

    QStringList events;
    // Each handler records whether the page reads as enabled at the moment it fires, which shows
    // that the list is already updated when either signal arrives.
    QObject::connect(&store, &StatusPagesStore::pagesChanged, [&] {
        events << (store.pages().first().enabled ? QStringLiteral("on") : QStringLiteral("off"));
    });
    QObject::connect(&store, &StatusPagesStore::discardRequested, [&](const QString &d) {
        events << QStringLiteral("discard:") + d + (store.pages().first().enabled ? "/on" : "/off");
    });
    store.setEnabled(id, false);
    store.setEnabled(id, false);
    // Every switch-off call, even one that changes nothing, publishes pagesChanged on both sides
    // of discardRequested, so two calls give six events.
    EXPECT_EQ(events, (QStringList{"off", "discard:" + id + "/off", "off", "off", "discard:" + id + "/off", "off"}));
    EXPECT_TRUE(readFileBytes(path()).contains("\"enabled\": false"));

    events.clear();
    store.setEnabled(id, true);
    // Switching on also publishes pagesChanged twice, but never a discard.
    EXPECT_EQ(events, (QStringList{"on", "on"})); // no discard when switching on
    EXPECT_TRUE(readFileBytes(path()).contains("\"enabled\": true"));

    events.clear();
    // An unknown id publishes nothing.
    store.setEnabled(QStringLiteral("nope"), false);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(StatusPagesStoreTest, FlutterPageCannotBeSwitchedOffButAStoredOffOneCanBeSwitchedOn)
{
    // f1 is stored as flutter and off; f2 has no enabled key and so loads as on.
    EXPECT_TRUE(writeFileBytes(path(), R"([{"id":"f1","name":"F","url":"https://f","isFlutter":true,"enabled":false},
                           {"id":"f2","name":"G","url":"https://g","isFlutter":true}])"));
    StatusPagesStore store;
    ASSERT_EQ(store.pages().size(), 2);
    QSignalSpy discards(&store, &StatusPagesStore::discardRequested);
    QSignalSpy changed(&store, &StatusPagesStore::pagesChanged);
    const QByteArray before = readFileBytes(path());

    // Switching a flutter page off is ignored outright, and switching it on when it is already on
    // neither publishes nor writes.
    store.setEnabled(QStringLiteral("f2"), false);
    store.setEnabled(QStringLiteral("f2"), true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(readFileBytes(path()), before);

    // A flutter page stored as off can still be switched on, and that path raises no discard.
    store.setEnabled(QStringLiteral("f1"), true);
    EXPECT_TRUE(store.page(QStringLiteral("f1"))->enabled);
    EXPECT_EQ(discards.count(), 0);
    EXPECT_NE(readFileBytes(path()), before);
}

TEST_F(StatusPagesStoreTest, RemoveAnnouncesFirstAndAlwaysSaves)
{
    // Two entries share the id a, so a single remove drops both of them.
    EXPECT_TRUE(writeFileBytes(path(), R"([{"id":"a","name":"A","url":"https://a"},{"id":"b","name":"B","url":"https://b"},
                           {"id":"a","name":"A2","url":"https://a2"}])"));
    StatusPagesStore store;
    int sizeAtDiscard = -1;
    QObject::connect(&store, &StatusPagesStore::discardRequested,
                     [&] { sizeAtDiscard = int(store.pages().size()); });
    store.remove(QStringLiteral("a"));
    // discardRequested fires while all three entries are still in the list, before any of them is
    // taken out.
    EXPECT_EQ(sizeAtDiscard, 3);
    ASSERT_EQ(store.pages().size(), 1);
    EXPECT_EQ(store.pages().first().id, QStringLiteral("b"));

    // Deleting the file first shows that remove announces the discard and saves even for an id
    // that matches nothing.
    QFile::remove(path());
    QSignalSpy discards(&store, &StatusPagesStore::discardRequested);
    store.remove(QStringLiteral("unknown"));
    EXPECT_EQ(discards.count(), 1);
    EXPECT_TRUE(QFile::exists(path())); // rewritten although nothing matched
}

TEST_F(StatusPagesStoreTest, LoadDropsBuiltinsAndReadsFlagsLeniently)
{
    // Builtin entries are left out at load. A non-boolean enabled reads as true, a missing
    // isFlutter reads as false, and unknown keys are not carried over.
    EXPECT_TRUE(writeFileBytes(path(), R"([{"id":"x","name":"X","url":"https://x","builtin":true},
                           {"id":"y","name":"Y","url":"https://y","builtin":false,"enabled":"yes","extra":1}])"));
    StatusPagesStore store;
    ASSERT_EQ(store.pages().size(), 1);
    const StatusPage &page = store.pages().first();
    EXPECT_EQ(page.id, QStringLiteral("y"));
    EXPECT_TRUE(page.enabled);
    EXPECT_FALSE(page.isFlutter);
    // The dropped entry makes the loaded list differ from the file, so the file is rewritten in
    // the store's own form.
    const QByteArray rewritten = readFileBytes(path());
    EXPECT_FALSE(rewritten.contains("\"x\""));
    EXPECT_FALSE(rewritten.contains("extra"));
}

TEST_F(StatusPagesStoreTest, CleanFileIsNotRewrittenAtLoad)
{
    // A file that already holds only what the store keeps is left exactly as it is.
    const QByteArray bytes = R"([{"id":"y","name":"Y","url":"https://y"}])";
    EXPECT_TRUE(writeFileBytes(path(), bytes));
    StatusPagesStore store;
    EXPECT_EQ(store.pages().size(), 1);
    EXPECT_EQ(readFileBytes(path()), bytes);
}

TEST_F(StatusPagesStoreTest, UndecodableFileIsKeptAndSetAsideBeforeTheFirstWrite)
{
    // Each sample breaks a different rule: an entry without url, text that is not JSON, an object
    // instead of an array, and an id that is not a string.
    const QList<QByteArray> bad = {R"([{"id":"y","name":"Y"}])", "not json", R"({"id":"y"})",
                                   R"([{"id":1,"name":"Y","url":"u"}])"};
    for (const QByteArray &bytes : bad) {
        // Clearing the folder each round keeps set-aside copies from earlier rounds out of the
        // count.
        QDir(home.dataFolder()).removeRecursively();
        EXPECT_TRUE(writeFileBytes(path(), bytes));
        StatusPagesStore store;
        EXPECT_TRUE(store.pages().isEmpty()) << bytes.constData();
        // An unreadable file yields an empty list but stays untouched at load.
        EXPECT_EQ(readFileBytes(path()), bytes);

        store.add(QStringLiteral("N"), QStringLiteral("n.example"), false);
        // The first save moves the old bytes into exactly one status-pages.json.unreadable-* file
        // before writing the new list.
        const QStringList aside = QDir(home.dataFolder())
                                      .entryList({QStringLiteral("status-pages.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1) << bytes.constData();
        EXPECT_EQ(readFileBytes(home.dataFolder() + "/" + aside.first()), bytes);
        EXPECT_TRUE(readFileBytes(path()).contains("n.example"));
    }
}

} // namespace

// Adding, switching and removing while the data folder cannot be written: each failure is
// published with its reason and the list in memory keeps every change until a save succeeds.
TEST_F(StatusPagesStoreTest, AFailedSaveIsPublishedAndTheNextChangeWritesEverything)
{
    StatusPagesStore store;
    store.add(QStringLiteral("Uno"), QStringLiteral("uno.example"), false);
    QSignalSpy failures(&store, &StatusPagesStore::saveFailureChanged);
    {
        // While BlockedFolder is alive, saves into the data folder fail. Both changes made
        // meanwhile publish saveFailureChanged and leave the reason, with the system error text,
        // in saveFailure().
        BlockedFolder blocked(home.dataFolder());
        store.add(QStringLiteral("Dos"), QStringLiteral("dos.example"), false);
        store.setEnabled(store.pages().first().id, false);
        EXPECT_EQ(store.saveFailure(), QStringLiteral("No se pudo guardar status-pages.json: Not a directory"));
        EXPECT_EQ(failures.count(), 2);
    }
    // A remove that matches nothing still saves, which clears the failure and writes every change
    // kept in memory.
    store.remove(QStringLiteral("no such page"));
    EXPECT_TRUE(store.saveFailure().isEmpty());
    // A second store reads the file back, showing that both the switch-off and the second page
    // reached disk.
    const QList<StatusPage> saved = StatusPagesStore().pages();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_FALSE(saved[0].enabled);
    EXPECT_EQ(saved[1].name, QStringLiteral("Dos"));
}
