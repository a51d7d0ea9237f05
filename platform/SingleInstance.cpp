#include "platform/SingleInstance.h"

#include "platform/LocalLineServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAcknowledged = QByteArrayLiteral("ok\n");
const QByteArray kQuitting = QByteArrayLiteral("quitting\n");

// A local socket's path must fit in sockaddr_un (108 bytes with its terminator).
constexpr int kMaxSocketPath = 100;

// How long a later launch keeps trying to reach the running one, which may have taken the
// lock a moment ago and not be listening yet.
constexpr int kReachMs = 2000;

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent),
      m_lockPath(folder + QStringLiteral("/corvenmoor.lock")),
      m_socketPath(folder + QStringLiteral("/corvenmoor.socket")),
      m_lock(m_lockPath)
{
    QDir().mkpath(folder);
    if (QFile::encodeName(m_socketPath).size() >= kMaxSocketPath) {
        // A very deep data folder: use a short name derived from the folder instead.
        QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (base.isEmpty())
            base = QDir::tempPath();
        const QByteArray digest =
            QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(24);
        m_socketPath = base + QStringLiteral("/corvenmoor-") + QString::fromLatin1(digest);
    }
    // The lock lives as long as the program; its age never makes it stale, only a dead holder.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

void SingleInstance::lockAhead()
{
    if (!m_lock.isLocked())
        m_lock.tryLock(0);
}

SingleInstance::Role SingleInstance::claim()
{
    if (m_lock.isLocked()) {
        if (!m_server)
            listen();
        return Role::Primary;
    }
    if (m_lock.tryLock(0)) {
        listen();
        return Role::Primary;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        // No one else holds it, we just cannot write here; running beats refusing to start.
        return Role::Primary;
    }
    const Answer answer = askRunningInstance();
    if (answer == Answer::Acknowledged)
        return Role::Secondary;
    // A quitting holder lets go of the lock once its last Git writes have ended. Nobody
    // answering: the holder may have died and its pid been reused by an unrelated process, or
    // be on its way out.
    if (takeLockWithin(answer == Answer::Quitting ? quitWaitMs : kReachMs)) {
        listen();
        return Role::Primary;
    }
    return Role::Secondary;
}

bool SingleInstance::takeLockWithin(int ms)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        // A live holder keeps a file lock on the lock file, so removing it only succeeds when
        // the lock was really abandoned.
        if (m_lock.tryLock(0) || (m_lock.removeStaleLockFile() && m_lock.tryLock(0)))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

void SingleInstance::listen()
{
    // We hold the lock, so a socket file left at the path belongs to a dead process.
    m_server = std::make_unique<LocalLineServer>([this](const QByteArray &request) -> LocalLineServer::Reply {
        if (request != kActivate)
            return {};
        if (m_quitting)
            return {kQuitting, [this] { Q_EMIT laterLaunchWaits(); }};
        return {kAcknowledged, [this] { Q_EMIT activationRequested(); }};
    });
    m_server->listen(m_socketPath);
}

SingleInstance::Answer SingleInstance::askRunningInstance()
{
    const QDeadlineTimer deadline(kReachMs);
    while (!deadline.hasExpired()) {
        const std::optional<QByteArray> answer =
            LocalLineServer::ask(m_socketPath, kActivate, int(qMax<qint64>(1, deadline.remainingTime())));
        if (answer) {
            return *answer == kAcknowledged ? Answer::Acknowledged
                   : *answer == kQuitting   ? Answer::Quitting
                                            : Answer::None;
        }
        QThread::msleep(50);
    }
    return Answer::None;
}
