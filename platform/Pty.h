#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/types.h>

class QSocketNotifier;

// One child process on a pseudo-terminal: the child is the session leader of a new session
// whose controlling terminal is the pty's slave side, and this object holds the master side.
// Output arrives through received() on the thread that owns the object. A reader thread of
// the object's own takes the output from the pty as it comes, so the kernel's work of passing
// it along overlaps with what the receiver does with the previous piece.
//
// The child is always reaped. end() sends SIGTERM to the child's process group, closes the
// master (which hangs up the session) and sends SIGKILL when the child is still there after
// a grace period; a child that is already reaped is never signalled, so a reused pid is never
// hit. An object deleted while its child runs ends it the same way in the background.
class Pty : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString program;          // absolute path, or a name looked up in PATH
        QStringList arguments;    // argv[1..]; argv[0] is the program
        QStringList environment;  // the child's whole environment, NAME=value
        QString workingDirectory; // empty: this process's current folder
        int rows = 24;
        int columns = 80;
    };

    explicit Pty(QObject *parent = nullptr);
    ~Pty() override;

    // Starts the child. Only one start per object. False when the pty or the fork fails; a
    // program that cannot be run or a folder that cannot be entered is reported by the child
    // on the terminal itself (and the child exits with 127).
    bool start(const Options &options);

    // The child's pid; 0 before a successful start. Stays set after the child has ended.
    pid_t pid() const { return m_pid; }
    // True from the start until the child has been reaped.
    bool isRunning() const { return m_pid > 0 && !m_reaped; }
    // The raw wait status once reaped, else -1.
    int waitStatus() const { return m_waitStatus; }

    void write(const QByteArray &bytes);
    void resize(int rows, int columns);

    // SIGTERM to the group, hang up the pty, SIGKILL after `killGraceMs`. Idempotent.
    void end(int killGraceMs = 1500);

Q_SIGNALS:
    void received(const QByteArray &bytes);
    // The child has been reaped (after an exit of its own or after end()).
    void finished(int waitStatus);

private:
    void startReader();
    void stopReader();
    void readerLoop();
    // Hands queued output to the receiver, a bounded amount per turn of the event loop.
    void deliver();
    // Reads what the pty still holds, on this thread (the reader is stopped).
    void readRest();
    void closeMaster();
    void tryReap();
    void watchExit();
    void signalGroup(int signal);

    int m_master = -1;
    pid_t m_pid = 0;
    int m_pidFd = -1;
    bool m_reaped = false;
    bool m_ending = false;
    int m_waitStatus = -1;
    std::thread m_reader;
    int m_wake[2] = {-1, -1}; // wakes the reader to stop it
    std::mutex m_mutex;       // guards the members below
    std::condition_variable m_room;
    QByteArray m_queue;
    bool m_stopping = false;
    bool m_deliveryPosted = false;
    bool m_hungUp = false; // the pty said the session is over
    std::atomic<bool> m_childReaped{false}; // for the reader, which must not touch m_reaped
    QSocketNotifier *m_exitNotifier = nullptr;
    QByteArray m_pendingWrite;
    QSocketNotifier *m_writeNotifier = nullptr;
};
