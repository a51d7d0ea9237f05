#include "app/AppStartup.h"
#include "app/views/AppDelegate.h"
#include "app/views/MainWindow.h"
#include "git/AppState.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"

#include "BlockedFolder.h"
#include "TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// "Salir" while a document's last save failed: it is saved once more; when that fails too,
// the user is asked and may stay, the edits still in memory. Once it can be saved, the quit
// asks nothing.
TEST(QuitWithUnsavedDocument, TheSaveIsTriedOnceMoreThenTheUserIsAsked)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    Updater updater;
    AppState state;
    StatusPagesStore pages;
    AppDelegate delegate({&state, &pages, &defaults, &updater});
    const QList<AppStartup::Document> documents{
        {QStringLiteral("status-pages.json"), [&] { return pages.saveFailure(); }, [&] { pages.save(); },
         [&](const QStringList &folders) { return pages.keepUnsavedCopy(folders); }}};
    delegate.services().retryFailedSaves = [&] { return AppStartup::retryFailedSaves(documents); };
    QList<QStringList> asked;
    bool quitAnyway = false;
    delegate.setQuitQuestion([&](const QStringList &files) {
        asked << files;
        return quitAnyway;
    });

    EXPECT_TRUE(delegate.quit());
    EXPECT_TRUE(asked.isEmpty());

    auto blocked = std::make_unique<BlockedFolder>(home.dataFolder());
    pages.add(QStringLiteral("Estado"), QStringLiteral("status.example.com"), false);
    ASSERT_FALSE(pages.saveFailure().isEmpty());
    QSignalSpy saves(&pages, &StatusPagesStore::saveFailureChanged);
    EXPECT_FALSE(delegate.quit());
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(asked, QList<QStringList>{{QStringLiteral("status-pages.json")}});
    EXPECT_EQ(pages.pages().size(), 1);

    // A quit that does not come from "Salir" (the last window closed without a tray) asks
    // too, over the main window brought back, which stays when the user does.
    bool windowShownWhenAsked = false;
    delegate.setQuitQuestion([&](const QStringList &files) {
        asked << files;
        windowShownWhenAsked = delegate.mainWindow() && delegate.mainWindow()->isVisible();
        return quitAnyway;
    });
    QEvent automatic(QEvent::Quit);
    EXPECT_TRUE(QCoreApplication::sendEvent(QCoreApplication::instance(), &automatic)) << "the quit went ahead";
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(windowShownWhenAsked);
    EXPECT_TRUE(delegate.mainWindow() && delegate.mainWindow()->isVisible());

    quitAnyway = true;
    EXPECT_TRUE(delegate.quit());
    EXPECT_EQ(asked.size(), 3);
    // Quitting all the same: at the very end, what could not be saved is kept elsewhere.
    const QStringList copies = AppStartup::keepUnsavedCopies(documents, {home.home()});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(readFileBytes(copies.first()).contains("status.example.com"));

    blocked.reset();
    asked.clear();
    EXPECT_TRUE(delegate.quit());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(pages.saveFailure().isEmpty());
    EXPECT_TRUE(readFileBytes(home.dataFolder() + QStringLiteral("/status-pages.json")).contains("status.example.com"));
}
