/*
 * Records whether a user-started update check may run, emitting canCheckForUpdatesChanged only on
 * a real change; checkForUpdates emits checkRequested only while checks are allowed.
 */
#include "platform/Updater.h"

Updater::Updater(QObject *parent) : QObject(parent) {}

void Updater::setCanCheckForUpdates(bool canCheck)
{
    if (canCheck == m_canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

QString Updater::installedVersion() const
{
    return QStringLiteral(CORVENMOOR_VERSION);
}

void Updater::checkForUpdates()
{
    if (m_canCheck)
        Q_EMIT checkRequested();
}
