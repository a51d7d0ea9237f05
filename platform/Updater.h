#pragma once

#include <QObject>
#include <QString>

// The update command's back end. A copy of the program is built from its source folder and
// updated there, so a check never downloads anything: it asks for the window that shows the
// installed version and how to update it. A check may start at any time.
class Updater : public QObject {
    Q_OBJECT
public:
    explicit Updater(QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheck; }
    void setCanCheckForUpdates(bool canCheck);
    QString installedVersion() const;

    // Starts a user-initiated check; ignored while no check may start.
    void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    // The views show the update window.
    void checkRequested();

private:
    bool m_canCheck = true;
};
