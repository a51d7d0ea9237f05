#include "explorer/FolderListings.h"

#include "ExplorerFixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

class FolderListingsTest : public ::testing::Test {
protected:
    FolderListingsTest()
    {
        dir.file(QStringLiteral("stalled/a.txt"), "hello");
        dir.folder(QStringLiteral("stalled/sub"));
        dir.folder(QStringLiteral("stalled/dead")); // a mount point, say
        dir.file(QStringLiteral("other/b.txt"));
    }
    ~FolderListingsTest() override
    {
        stat.release();
        // The stuck calls come back and give their threads back before the reader goes.
        EXPECT_TRUE(waitUntil([this] { return listings.stuckThreads() == 0; }, 30000));
    }

    FilePath folder(const QString &name) const { return FilePath::fromText(dir.at(name)); }
    // Asks for a listing and waits for it, generously.
    std::optional<ExplorerListing::Result> listed(const QString &name,
                                                  FolderListings::Join join = FolderListings::Join::any)
    {
        std::optional<ExplorerListing::Result> result;
        QObject context;
        listings.list(folder(name), &context, [&](ExplorerListing::Result r) { result = std::move(r); }, join);
        waitUntil([&] { return result.has_value(); }, 30000);
        return result;
    }
    static QStringList names(const ExplorerListing::Result &listing)
    {
        QStringList names;
        for (const FileEntry &entry : listing.entries)
            names << entry.displayName() + (entry.detailsKnown ? QString() : QStringLiteral(" (?)"));
        return names;
    }

    ScratchFolder dir;
    StuckStat stat;
    FolderListings listings{{2, 4, 100ms, stat.call()}};
};

TEST_F(FolderListingsTest, AnItemThatNeverAnswersHoldsUpNeitherItsFolderNorAnother)
{
    // The folder shown ten times: each time every name comes, the stuck one without details, and
    // that one is never asked about again while its call is out.
    for (int shown = 0; shown < 10; ++shown) {
        SCOPED_TRACE(shown);
        const std::optional<ExplorerListing::Result> listing = listed(QStringLiteral("stalled"));
        ASSERT_TRUE(listing);
        EXPECT_TRUE(listing->ok());
        EXPECT_EQ(names(*listing), (QStringList{"dead (?)", "sub", "a.txt"}));
        EXPECT_EQ(listing->entries.last().byteSize, 5);
        EXPECT_TRUE(listing->entries.first().isDirectory); // as the folder's read says
    }
    EXPECT_EQ(stat.calls("dead"), 1);
    EXPECT_EQ(listings.stuckThreads(), 1);

    const std::optional<ExplorerListing::Result> other = listed(QStringLiteral("other"));
    ASSERT_TRUE(other);
    EXPECT_EQ(names(*other), QStringList{"b.txt"});
}

TEST_F(FolderListingsTest, RequestsWhileAReadingIsUnderWayJoinIt)
{
    int answers = 0;
    QObject context;
    for (int asked = 0; asked < 10; ++asked)
        listings.list(folder(QStringLiteral("other")), &context, [&](const ExplorerListing::Result &) { ++answers; });
    EXPECT_EQ(answers, 0); // never within the call
    ASSERT_TRUE(waitUntil([&] { return answers == 10; }, 30000));
    EXPECT_EQ(stat.calls("b.txt"), 1);
    EXPECT_EQ(listings.inFlight(), 0);
}

TEST_F(FolderListingsTest, AfterAChangeAReadingThatBeganBeforeItDoesNotDo)
{
    // A reading that has read the names and waits on the stuck item.
    QObject context;
    std::optional<ExplorerListing::Result> before;
    listings.list(folder(QStringLiteral("stalled")), &context, [&](ExplorerListing::Result r) { before = r; });
    ASSERT_TRUE(waitUntil([&] { return stat.calls("dead") == 1; }, 30000));
    dir.file(QStringLiteral("stalled/new.txt"));

    const std::optional<ExplorerListing::Result> after = listed(QStringLiteral("stalled"), FolderListings::Join::notYetRead);
    ASSERT_TRUE(after);
    EXPECT_TRUE(names(*after).contains(QStringLiteral("new.txt")));
    ASSERT_TRUE(waitUntil([&] { return before.has_value(); }, 30000));
    EXPECT_FALSE(names(*before).contains(QStringLiteral("new.txt")));
}

// An item another reading is asking about right now is not stuck: a reading after a change asks
// too, and lists it with its details once they come.
TEST_F(FolderListingsTest, AnItemAskedAboutElsewhereIsOnlySkippedOnceThatCallIsStuck)
{
    FolderListings patient{{2, 4, 60s, stat.call()}};
    QObject context;
    std::optional<ExplorerListing::Result> before, after;
    patient.list(folder(QStringLiteral("stalled")), &context, [&](ExplorerListing::Result r) { before = r; });
    ASSERT_TRUE(waitUntil([&] { return stat.calls("dead") == 1; }, 30000));
    patient.list(folder(QStringLiteral("stalled")), &context, [&](ExplorerListing::Result r) { after = r; },
                 FolderListings::Join::notYetRead);
    waitUntil([&] { return after.has_value() || stat.calls("dead") == 2; }, 5000);
    stat.release();
    ASSERT_TRUE(waitUntil([&] { return before.has_value() && after.has_value(); }, 30000));
    EXPECT_EQ(names(*before), (QStringList{"dead", "sub", "a.txt"}));
    EXPECT_EQ(names(*after), (QStringList{"dead", "sub", "a.txt"}));
}

// More stuck items than threads to spare: the folder is listed with the items no thread is left
// to ask about as its read gave them, and a thread is still left to list another folder.
TEST_F(FolderListingsTest, StuckItemsPastTheBoundStillLetTheFolderAndAnotherBeListed)
{
    for (const char *name : {"many/dead-1", "many/dead-2", "many/dead-3", "many/dead-4"})
        dir.folder(QString::fromLatin1(name));
    dir.file(QStringLiteral("many/z.txt"));
    {
        FolderListings bounded{{2, 1, 100ms, stat.call()}};
        std::optional<ExplorerListing::Result> many, other;
        QObject context;
        bounded.list(folder(QStringLiteral("many")), &context, [&](ExplorerListing::Result r) { many = r; });
        EXPECT_TRUE(waitUntil([&] { return many.has_value(); }, 10000));
        if (many) {
            QStringList shown;
            for (const FileEntry &entry : many->entries)
                shown << entry.displayName();
            EXPECT_EQ(shown, (QStringList{"dead-1", "dead-2", "dead-3", "dead-4", "z.txt"}));
        }
        bounded.list(folder(QStringLiteral("other")), &context, [&](ExplorerListing::Result r) { other = r; });
        EXPECT_TRUE(waitUntil([&] { return other.has_value(); }, 10000));
        stat.release();
        EXPECT_TRUE(waitUntil([&] { return bounded.stuckThreads() == 0; }, 30000));
    }
}

} // namespace
