/*
 * Keeps a copy of whether the updater may check now, read once and then updated on each change,
 * and builds the menu action that follows that copy and asks the updater for a check when
 * triggered.
 */
#include "app/views/UpdaterViewModel.h"

#include "platform/Updater.h"

#include <QAction>

UpdaterViewModel::UpdaterViewModel(Updater &updater, QObject *parent) : QObject(parent)
{
    m_canCheck = updater.canCheckForUpdates();
    connect(&updater, &Updater::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        m_canCheck = canCheck;
        Q_EMIT canCheckForUpdatesChanged(canCheck);
    });
}

QAction *UpdaterViewModel::makeMenuItem(Updater &updater, QObject *parent)
{
    auto *action = new QAction(QStringLiteral("Buscar actualizaciones\u2026"), parent);
    action->setObjectName(QStringLiteral("checkForUpdates"));
    // Parented to the action, so the model is deleted with the menu item it drives.
    auto *model = new UpdaterViewModel(updater, action);
    action->setEnabled(model->canCheckForUpdates());
    connect(model, &UpdaterViewModel::canCheckForUpdatesChanged, action, &QAction::setEnabled);
    // With the updater as context, the connection is dropped once the updater is destroyed, so the
    // captured reference is never used after that.
    connect(action, &QAction::triggered, &updater, [&updater] { updater.checkForUpdates(); });
    return action;
}
