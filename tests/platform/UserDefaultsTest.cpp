/*
 * Checks UserDefaults against a temporary home: each setValue emits changed with the key as its
 * first argument, a fresh instance on the same file reads back the written values, and the shared
 * instance's file sits under the config home.
 */
#include "platform/UserDefaults.h"

#include "TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(UserDefaults, ValuesPersistAndEveryWriteIsAnnounced)
{
    TempHome home;
    const QString path = home.configHome() + QStringLiteral("/Corvenmoor/Corvenmoor.conf");
    {
        UserDefaults defaults(path);
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        // The file does not exist yet under the fresh home, so these reads return the given
        // fallbacks.
        EXPECT_EQ(defaults.doubleValue(QStringLiteral("Corvenmoor.db.split.sidebar"), 260), 260);
        EXPECT_TRUE(defaults.boolValue(QStringLiteral("Corvenmoor.hideDockIcon"), true));
        defaults.setValue(QStringLiteral("Corvenmoor.db.split.sidebar"), 312.5);
        defaults.setValue(QStringLiteral("Corvenmoor.hideDockIcon"), false);
        defaults.setValue(QStringLiteral("Corvenmoor.tabOrder"), QStringLiteral("[\"notes\",\"mirrowDale\"]"));
        ASSERT_EQ(spy.count(), 3);
        EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("Corvenmoor.db.split.sidebar"));
    }
    // The first instance is destroyed at the closing brace, so these reads depend on its values
    // having reached the file.
    UserDefaults reread(path);
    EXPECT_EQ(reread.doubleValue(QStringLiteral("Corvenmoor.db.split.sidebar")), 312.5);
    EXPECT_FALSE(reread.boolValue(QStringLiteral("Corvenmoor.hideDockIcon"), true));
    EXPECT_EQ(reread.stringValue(QStringLiteral("Corvenmoor.tabOrder")), QStringLiteral("[\"notes\",\"mirrowDale\"]"));
}

TEST(UserDefaults, SharedInstanceUsesTheConfigHome)
{
    TempHome home;
    // Resetting first makes shared() be built under this test's home rather than reuse one cached
    // by an earlier test.
    UserDefaults::resetSharedForTesting();
    EXPECT_EQ(UserDefaults::shared().filePath(),
              home.configHome() + QStringLiteral("/Corvenmoor/Corvenmoor.conf"));
    // Resetting again keeps later tests from getting a file under this home once it is gone.
    UserDefaults::resetSharedForTesting();
}
