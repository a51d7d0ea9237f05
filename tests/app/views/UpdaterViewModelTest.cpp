#include "app/views/UpdaterViewModel.h"

#include "platform/Updater.h"
#include "platform/views/UpdateInfoWindow.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(UpdaterViewModelTest, MenuItemFollowsTheUpdaterAndStartsOneCheck)
{
    Updater updater;
    updater.setCanCheckForUpdates(false);
    QObject owner;
    QAction *item = UpdaterViewModel::makeMenuItem(updater, &owner);
    EXPECT_EQ(item->text(), QStringLiteral("Buscar actualizaciones\u2026"));
    EXPECT_FALSE(item->isEnabled()); // the current value, read at once

    QSignalSpy checks(&updater, &Updater::checkRequested);
    updater.setCanCheckForUpdates(true);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(checks.count(), 1);

    Updater ready; // an updater that can check from the start
    EXPECT_TRUE(UpdaterViewModel::makeMenuItem(ready, &owner)->isEnabled());
}

TEST(UpdaterViewModelTest, UpdateWindowNamesTheVersionAndThePackageManager)
{
    UpdateInfoWindow window(QStringLiteral("1.2.3"));
    EXPECT_EQ(window.versionLabel()->text(), QStringLiteral("Corvenmoor 1.2.3"));
    EXPECT_EQ(window.noteLabel()->text(),
              QStringLiteral("Las actualizaciones de Corvenmoor llegan por el gestor de paquetes del sistema."));
}

} // namespace
