/*
 * Checks the update menu item that UpdaterViewModel makes and the window that tells how this copy
 * is updated.
 */
#include "app/views/UpdaterViewModel.h"

#include "platform/Updater.h"
#include "platform/views/UpdateInfoWindow.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(UpdaterViewModelTest, MenuItemFollowsTheUpdaterAndStartsOneCheck)
{
    Updater updater;
    updater.setCanCheckForUpdates(false);
    QObject owner;
    // The item is parented to owner; it reads the updater's permission at once and again on each
    // change.
    QAction *item = UpdaterViewModel::makeMenuItem(updater, &owner);
    EXPECT_EQ(item->text(), QStringLiteral("Buscar actualizaciones\u2026"));
    EXPECT_FALSE(item->isEnabled()); // the current value, read at once

    QSignalSpy checks(&updater, &Updater::checkRequested);
    updater.setCanCheckForUpdates(true);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    // One trigger asks the updater for exactly one check.
    EXPECT_EQ(checks.count(), 1);

    Updater ready; // an updater that can check from the start
    EXPECT_TRUE(UpdaterViewModel::makeMenuItem(ready, &owner)->isEnabled());
}

// No package of the program exists: the window tells how this copy is updated, with the
// README's own steps.
TEST(UpdaterViewModelTest, UpdateWindowNamesTheVersionAndTheReadmesUpdateSteps)
{
    UpdateInfoWindow window(QStringLiteral("1.2.3"));
    EXPECT_EQ(window.versionLabel()->text(), QStringLiteral("Corvenmoor 1.2.3"));
    EXPECT_FALSE(window.noteLabel()->text().contains(QStringLiteral("gestor de paquetes")));
    EXPECT_TRUE(window.noteLabel()->text().contains(QStringLiteral("código fuente")));
    // The commands label holds one step per line.
    const QStringList steps = window.commandsLabel()->text().split(QLatin1Char('\n'));
    EXPECT_EQ(steps, (QStringList{QStringLiteral("git pull && bash scripts/run.sh"),
                                  QStringLiteral("cmake --install build --prefix ~/.local --strip")}));
    QFile readme(QStringLiteral(CORVENMOOR_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // Each step must appear in the README on a new line indented four spaces, so the window's
    // steps and the README's cannot drift apart.
    for (const QString &step : steps)
        EXPECT_TRUE(text.contains(QStringLiteral("\n    ") + step)) << "the README's update steps hold " << step.toStdString();
}

} // namespace
