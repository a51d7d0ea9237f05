#pragma once

#include "companion/HTTPServer.h"
#include "companion/HttpIoHub.h"
#include "companion/SnapshotAnswerCache.h"

#include "LoopbackClient.h"

#include <QDateTime>

#include <sys/socket.h>
#include <unistd.h>

// What the companion server's tests look at inside it.
struct HTTPServerTestAccess {
    static quint64 generation(const HTTPServer &server) { return server.m_generation; }
    static int listenFd(const HTTPServer &server) { return server.m_listenFd; }
    static void reportCancelled(HTTPServer &server, quint64 generation)
    {
        server.listenerReported(generation, HTTPServer::ListenerReport::cancelled, 0, {});
    }
    // The I/O thread's connections and what their requests and answers hold (none before the
    // first start).
    static std::size_t openConnections(const HTTPServer &server) { return server.m_hub ? server.m_hub->openConnections() : 0; }
    static qint64 bytesHeld(const HTTPServer &server) { return server.m_hub ? server.m_hub->bytesHeld() : 0; }
    static quint64 snapshotEncodings(const HTTPServer &server) { return server.m_snapshots->encodings(); }
};

namespace HeldAnswers {

// A snapshot of about 8 MB: one repository with 80,000 untracked files. Its answer is larger
// than what the kernel takes in for a client that reads nothing (about 3 MB over loopback),
// so the server is left holding the rest.
inline ServerSnapshot largeSnapshot()
{
    ServerSnapshot snapshot;
    RepoInfo repo;
    repo.path = QStringLiteral("/home/u/src/big");
    repo.name = QStringLiteral("big");
    for (int i = 0; i < 80000; ++i)
        repo.untracked << QStringLiteral("generated/output/some/deeper/folder/of/build/artifacts/file-%1.tmp").arg(i, 6, 10, QLatin1Char('0'));
    snapshot.repos = {repo};
    snapshot.generatedAt = QDateTime::currentDateTimeUtc();
    return snapshot;
}

// A client with a small receive buffer that sends `request` and then never reads; -1 when it
// could not connect.
inline int silentReader(quint16 port, const QByteArray &request)
{
    const int fd = LoopbackClient::connectTo(port, 4096);
    if (fd >= 0 && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what has arrived without waiting: true when the server has ended the connection (a
// reset, or the end of the stream) before the whole answer was in.
inline bool cutShort(int fd)
{
    // A fresh reader is never late: its first read ends only at the end of the stream.
    LoopbackClient::AnswerReader reader(fd);
    return reader.readSome() && !LoopbackClient::holdsWholeAnswer(reader.received());
}

} // namespace HeldAnswers
