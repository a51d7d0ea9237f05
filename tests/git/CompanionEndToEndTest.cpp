/*
 * Drives an AppState end to end through its HTTP server. A real upstream is cloned into a watched
 * folder and left one commit behind, and the app scans it. A raw client then reads /snapshot,
 * posts a pull action, waits for the rescan that follows and reads the snapshot again. Last, it
 * posts fetch actions that Git rejects. The helper call opens one TCP connection per request,
 * writes the request by hand with the server's token header, and takes the server closing the
 * connection as the end of the reply.
 */
#include "AppStateTestSupport.h"

#include "companion/HTTPServer.h"

#include "FreePort.h"
#include "tests/companion/LoopbackClient.h"

#include <QHostAddress>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

namespace {

// Status comes from the status line; body is parsed without exceptions, so a reply that is not
// JSON leaves a discarded value instead of aborting the test.
struct HttpReply {
    int status = 0;
    nlohmann::json body;
};

// One request on its own connection, read until the server closes it. The event loop keeps
// running meanwhile: the server answers from the main thread.
HttpReply call(quint16 port, const QByteArray &method, const QByteArray &path, const QString &token,
               const QByteArray &body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\nx-station-token: " + token.toUtf8()
                 + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\n\r\n" + body);
    // A pull takes its time; the end of the connection must come with the answer.
    QByteArray received;
    // Both this deadline and the waitUntil below allow 60000 ms, so a slow pull is not cut off by
    // either one first.
    LoopbackClient::AnswerDeadline deadline(60000);
    waitUntil(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState || deadline.msLeft(received) == 0;
        },
        60000);
    // Bytes that arrived together with the close, after the last poll, are picked up here.
    received += socket.readAll();
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState) << "the connection did not end with the answer";
    HttpReply reply;
    // The three digits after "HTTP/1.1 ", e.g. "HTTP/1.1 400 Bad Request" gives 400; an empty
    // answer gives 0.
    reply.status = received.mid(9, 3).toInt();
    const qsizetype split = received.indexOf("\r\n\r\n");
    reply.body = nlohmann::json::parse(received.mid(split + 4).toStdString(), nullptr, false);
    return reply;
}

} // namespace

class CompanionEndToEnd : public RepoFixture {};

TEST_F(CompanionEndToEnd, PullThroughTheServerBringsTheRepositoryUpToDate)
{
    const auto [remote, seed] = makeUpstream();
    const QString folder = dir("w");
    git(folder, {"clone", "-q", remote, "app"});
    const QString app = folder + "/app";
    // The seed pushes a new commit and the clone only fetches it, so the clone is exactly one
    // commit behind, which the first snapshot checks.
    git(seed, {"commit", "-q", "--allow-empty", "-m", "upstream work"});
    git(seed, {"push", "-q"});
    git(app, {"fetch", "-q"});

    AppState state;
    state.stationStore()->addWatchedFolder(folder);
    RescanCounter rescans(state);
    state.refresh();
    // The first scan must finish before the server is asked, or the snapshot could list no
    // repository.
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 1; }));

    HTTPServer &server = *state.server();
    server.setPort(freePort());
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.state().isRunning(); }));

    const HttpReply before = call(server.port(), "GET", "/snapshot", server.token());
    ASSERT_EQ(before.status, 200);
    ASSERT_EQ(before.body["repos"].size(), 1u);
    EXPECT_EQ(before.body["repos"][0]["path"], app.toStdString());
    EXPECT_EQ(before.body["repos"][0]["behind"], 1);
    EXPECT_EQ(before.body["activeStationId"], state.stationStore()->activeStation().id.toStdString());
    EXPECT_EQ(before.body["stations"][0]["watchedFolders"][0]["path"], folder.toStdString());
    const QString host = QSysInfo::machineHostName();
    EXPECT_EQ(before.body["hostname"], host.isEmpty() ? std::string("Mac") : host.toStdString());

    const QByteArray pull = R"({"kind":"pullRepo","repoPath":")" + app.toUtf8() + R"("})";
    const HttpReply pulled = call(server.port(), "POST", "/action", server.token(), pull);
    EXPECT_EQ(pulled.status, 200);
    EXPECT_EQ(pulled.body, nlohmann::json({{"ok", true}}));

    // The action answers before its rescan ends; waiting for the second rescan makes behind read 0
    // rather than the stale 1.
    ASSERT_TRUE(waitUntil([&] { return rescans.finished == 2; }));
    const HttpReply after = call(server.port(), "GET", "/snapshot", server.token());
    ASSERT_EQ(after.status, 200);
    EXPECT_EQ(after.body["repos"][0]["behind"], 0);
    EXPECT_EQ(after.body["loading"], false);

    // A plain folder as repoPath: Git's own refusal text comes back as the error, with status 400.
    const QByteArray broken = R"({"kind":"fetchRepo","repoPath":")" + dir("not-a-repo").toUtf8() + R"("})";
    const HttpReply failed = call(server.port(), "POST", "/action", server.token(), broken);
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.body["ok"], false);
    EXPECT_NE(failed.body["error"].get<std::string>().find("not a git repository"), std::string::npos);

    // An empty path reaches Git as sent; from a working folder that is no repository (the
    // program runs from "/") Git refuses it, and that refusal is the answer.
    const QString previous = QDir::currentPath();
    // The working folder is switched so the empty path resolves to a non-repository, and restored
    // right after the call, before any assertion could return early.
    ASSERT_TRUE(QDir::setCurrent(dir("elsewhere")));
    const HttpReply empty = call(server.port(), "POST", "/action", server.token(), R"({"kind":"fetchRepo","repoPath":""})");
    QDir::setCurrent(previous);
    EXPECT_EQ(empty.status, 400);
    EXPECT_NE(empty.body["error"].get<std::string>().find("not a git repository"), std::string::npos);
    server.stop();
}
