#include "app/AppStartup.h"
#include "platform/AppLogger.h"

#include "TempHome.h"

#include <gtest/gtest.h>

// The end of a quit on record in the launch log: one line per document whose last save failed,
// none for those that are saved, and no wait when nothing changes a repository.
TEST(AppStartupQuit, UnsavedDocumentsAreNamedInTheLaunchLog)
{
    TempHome home;
    AppLogger::shared().startNewLaunch();
    AppStartup::finishChangingRuns([] { return QStringList(); });
    AppStartup::reportUnsavedDocuments({QString(), QStringLiteral("No se pudo guardar notes.json: Not a directory"),
                                        QString(), QStringLiteral("No se pudo guardar status-pages.json: Not a directory")});
    ASSERT_TRUE(AppLogger::shared().flush(5000));

    const QString log = QString::fromUtf8(readFileBytes(AppLogger::shared().logPath()));
    EXPECT_EQ(log.count(QStringLiteral("[WARN] Quit with unsaved changes: ")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Quit with unsaved changes: No se pudo guardar notes.json: Not a directory")));
    EXPECT_TRUE(log.contains(QStringLiteral("Quit with unsaved changes: No se pudo guardar status-pages.json: Not a directory")));
    EXPECT_FALSE(log.contains(QStringLiteral("Quit waits")));
}
