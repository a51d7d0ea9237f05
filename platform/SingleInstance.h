#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running program per data folder. The first launch holds a lock file in the folder and
// listens on a local socket beside it; a later launch finds the lock taken, asks the running
// one to bring its window forward, and then exits before it touches the launch log.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` is the data folder (created with its parents if missing).
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        Primary,   // this process holds the lock and listens for later launches
        Secondary, // another process holds it; it has been asked to come forward (when reachable)
    };

    // Takes the lock, or hands over to the process that holds it. A lock left behind by a
    // process that has died is taken over. When the lock cannot be taken for any other reason
    // (an unwritable folder), the program still runs: it answers Primary without the lock.
    Role claim();

    bool holdsLock() const { return m_lock.isLocked(); }
    QString lockPath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // A later launch asked this process to bring its main window forward.
    void activationRequested();

private:
    void listen();
    bool askRunningInstance();

    QString m_lockPath;
    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
