#pragma once

#include <QObject>

class QAction;
class Updater;

// Mirrors whether a check for updates may start now: the updater's value at once, then
// every change.
class UpdaterViewModel : public QObject {
    Q_OBJECT
public:
    explicit UpdaterViewModel(Updater &updater, QObject *parent = nullptr);
    bool canCheckForUpdates() const { return m_canCheck; }

    // "Buscar actualizaciones…": greyed out while no check may start; triggering it asks the
    // updater for one check. The action owns its view model.
    static QAction *makeMenuItem(Updater &updater, QObject *parent);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    bool m_canCheck = false;
};
