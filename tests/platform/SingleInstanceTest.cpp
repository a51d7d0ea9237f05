#include "platform/LocalLineServer.h"
#include "platform/SingleInstance.h"

#include "TempHome.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

namespace {

// Claims from another thread, as a second launch would, while this thread keeps serving events.
SingleInstance::Role claimElsewhere(const QString &folder)
{
    auto role = std::async(std::launch::async, [folder] { return SingleInstance(folder).claim(); });
    EXPECT_TRUE(waitUntil([&] { return role.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return role.get();
}

qint64 lockHolder(const QString &lockPath)
{
    qint64 pid = 0;
    QLockFile(lockPath).getLockInfo(&pid, nullptr, nullptr);
    return pid;
}

// Leaves a lock file behind the way a crashed run does: taken by a process that then died.
void leaveLockOfDeadProcess(const QString &lockPath)
{
    const pid_t child = fork();
    if (child == 0) {
        QLockFile lock(lockPath);
        _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath));
}

} // namespace

TEST(SingleInstance, ALaterLaunchAsksTheRunningOneToComeForward)
{
    QTemporaryDir dir;
    // The second folder is too deep for a socket path, which then lives elsewhere.
    for (const QString &folder : {dir.path() + QStringLiteral("/MirrowdaleNative"),
                                  dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'))}) {
        SCOPED_TRACE(folder.toStdString());
        SingleInstance first(folder);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
        EXPECT_TRUE(first.holdsLock());
        EXPECT_LT(QFile::encodeName(first.socketPath()).size(), 100);

        EXPECT_EQ(claimElsewhere(folder), SingleInstance::Role::Secondary);
        EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));
        EXPECT_EQ(claimElsewhere(folder), SingleInstance::Role::Secondary);
        EXPECT_TRUE(waitUntil([&] { return activations.count() == 2; }));
        EXPECT_EQ(lockHolder(first.lockPath()), QCoreApplication::applicationPid());
    }
}

// A start takes the lock on another thread while its application object is made, and listens
// later: a launch in between waits for it to listen and is handed over.
TEST(SingleInstance, ALockTakenAheadIsClaimedAndFound)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    std::thread([&first] { first.lockAhead(); }).join();
    ASSERT_TRUE(first.holdsLock());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    auto later = std::async(std::launch::async, [folder = dir.path()] { return SingleInstance(folder).claim(); });
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    EXPECT_TRUE(waitUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(later.get(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));
    EXPECT_EQ(lockHolder(first.lockPath()), QCoreApplication::applicationPid());
}

// The socket is this user's alone, whatever the umask; a request other than the launch's own is
// neither answered nor taken for one.
TEST(SingleInstance, TheSocketIsTheUsersAloneAndAnswersOnlyALaunch)
{
    QTemporaryDir dir;
    const mode_t previousMask = ::umask(0);
    auto first = std::make_unique<SingleInstance>(dir.path());
    const SingleInstance::Role role = first->claim();
    ::umask(previousMask);
    ASSERT_EQ(role, SingleInstance::Role::Primary);
    const QString socketPath = first->socketPath();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;

    QSignalSpy activations(first.get(), &SingleInstance::activationRequested);
    const auto ask = [&](const QByteArray &request) {
        auto answer = std::async(std::launch::async, [socketPath, request] {
            return LocalLineServer::ask(socketPath, request, 2000);
        });
        EXPECT_TRUE(waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    };
    EXPECT_EQ(ask("hello\n"), QByteArray());
    EXPECT_EQ(ask(QByteArray(LocalLineServer::maxLine + 10, 'a')), QByteArray());
    EXPECT_EQ(activations.count(), 0);
    EXPECT_EQ(ask("activate\n"), QByteArray("ok\n"));
    EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));

    // Once the program ends, nobody listens there any more.
    first.reset();
    EXPECT_FALSE(LocalLineServer::ask(socketPath, "activate\n", 200));
}

// A peer that connects and then says nothing, or never ends its line, is let go after a while
// instead of holding one of the program's descriptors for as long as it runs.
TEST(SingleInstance, ASilentPeerIsLetGo)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/line.socket");
    LocalLineServer server([](const QByteArray &) { return LocalLineServer::Reply{}; });
    ASSERT_TRUE(server.listen(path));

    const auto connectTo = [&](const QByteArray &written) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::send(fd, written.constData(), size_t(written.size()), MSG_NOSIGNAL), written.size());
        return fd;
    };
    for (const QByteArray &written : {QByteArray(), QByteArray("activ")}) {
        SCOPED_TRACE(written.toStdString());
        const int fd = connectTo(written);
        const auto closedByServer = [fd] {
            char byte = 0;
            return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
        };
        EXPECT_TRUE(waitUntil(closedByServer, 3 * LocalLineServer::silenceMs));
        ::close(fd);
    }
}

TEST(SingleInstance, TheLockIsFreeAgainOnceTheRunningOneEnds)
{
    QTemporaryDir dir;
    {
        SingleInstance first(dir.path());
        ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    }
    SingleInstance next(dir.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::Primary);
    EXPECT_TRUE(next.holdsLock());
}

TEST(SingleInstance, AnAbandonedLockIsTakenOver)
{
    QTemporaryDir dir;
    QProcess unrelated;
    unrelated.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(unrelated.waitForStarted());

    const struct {
        const char *name;
        qint64 recordedPid; // 0: keep the dead process's pid
    } cases[] = {
        {"holder died", 0},
        // The dead holder's pid now belongs to an unrelated live process.
        {"pid reused", unrelated.processId()},
        // ... or by a live process of the same program, which no longer holds the lock.
        {"pid reused by the same program", QCoreApplication::applicationPid()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.path() + QLatin1Char('/') + QString::fromLatin1(c.name);
        SingleInstance instance(folder);
        leaveLockOfDeadProcess(instance.lockPath());
        if (c.recordedPid != 0) {
            QFile file(instance.lockPath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QList<QByteArray> lines = file.readAll().split('\n');
            file.close();
            lines[0] = QByteArray::number(c.recordedPid);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(lines.join('\n'));
            file.close();
        }
        EXPECT_EQ(instance.claim(), SingleInstance::Role::Primary);
        EXPECT_TRUE(instance.holdsLock());
        EXPECT_EQ(lockHolder(instance.lockPath()), QCoreApplication::applicationPid());
    }
    unrelated.kill();
    unrelated.waitForFinished();
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockStillLetsTheProgramRun)
{
    QTemporaryDir dir;
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    ASSERT_TRUE(writeFileBytes(blocker, {}));

    SingleInstance instance(blocker + QStringLiteral("/MirrowdaleNative"));
    EXPECT_EQ(instance.claim(), SingleInstance::Role::Primary);
    EXPECT_FALSE(instance.holdsLock());
}

// A launch while the running one is quitting (its windows gone, its Git writes finishing) does
// not ask it for a window, which it would never show: it waits and starts once that one is gone.
TEST(SingleInstance, ALaunchDuringAQuitWaitsAndThenStarts)
{
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstance>(dir.path());
    ASSERT_EQ(first->claim(), SingleInstance::Role::Primary);
    first->setQuitting();
    QSignalSpy activations(first.get(), &SingleInstance::activationRequested);
    QSignalSpy waiting(first.get(), &SingleInstance::laterLaunchWaits);

    auto later = std::async(std::launch::async, [folder = dir.path()] {
        SingleInstance instance(folder);
        const SingleInstance::Role role = instance.claim();
        return std::make_pair(role, instance.holdsLock());
    });
    ASSERT_TRUE(waitUntil([&] { return waiting.count() == 1; }));
    EXPECT_EQ(later.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "it waits while the lock is held";
    first.reset();
    ASSERT_EQ(later.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [role, holdsLock] = later.get();
    EXPECT_EQ(role, SingleInstance::Role::Primary);
    EXPECT_TRUE(holdsLock);
    EXPECT_EQ(activations.count(), 0);
}
