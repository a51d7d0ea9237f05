#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class LocalLineServer;

// One running program per data folder. The first launch holds a lock file in the folder and
// listens on a local socket beside it; a later launch finds the lock taken, asks the running
// one to bring its window forward, and then exits before it touches the launch log. A running
// one that is quitting (its windows gone, its last Git writes still finishing) says so instead,
// and the later launch waits for the lock and then starts normally.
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
    // When the holder is quitting, waits (blocking, up to quitWaitMs) for it to go.
    Role claim();
    // Only tries to take the lock, from any thread, ahead of claim(), which then listens or
    // hands over as usual: the lock file is synced to disk, which a start can let happen while
    // the application object is still being made. Never at the same time as claim().
    void lockAhead();

    // This process is quitting: later launches are told to wait for it, not to hand over.
    void setQuitting() { m_quitting = true; }

    // Longer than the longest run a quit lets finish (a commit's three git steps).
    static constexpr int quitWaitMs = 120000;

    bool holdsLock() const { return m_lock.isLocked(); }
    QString lockPath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // A later launch asked this process to bring its main window forward.
    void activationRequested();
    // A later launch was told that this process is quitting; it waits for the lock.
    void laterLaunchWaits();

private:
    enum class Answer { Acknowledged, Quitting, None };

    void listen();
    Answer askRunningInstance();
    // Takes the lock once it is free or abandoned, trying for up to `ms`.
    bool takeLockWithin(int ms);

    QString m_lockPath;
    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<LocalLineServer> m_server;
    bool m_quitting = false;
};
