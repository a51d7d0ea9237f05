#pragma once

#include "companion/HttpProtocol.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class HTTPServer;
class HttpIoHub;
class QThreadPool;

// What the I/O thread and the request tasks hold of the server: the three places work can be
// sent to. The server clears them when it goes away, after which work sent there is dropped.
struct HttpServerLink {
    QMutex mutex;
    HTTPServer *server = nullptr; // main thread
    HttpIoHub *hub = nullptr;     // the I/O thread
    QThreadPool *pool = nullptr;  // request tasks
    std::atomic<int> requestTimeoutMs{30000};
    // An answer that goes no further for this long is dropped with its connection.
    std::atomic<int> answerTimeoutMs{30000};

    // Queued calls; none of them waits for the target.
    bool toMain(std::function<void(HTTPServer *)> work);
    bool toHub(std::function<void(HttpIoHub *)> work);
    bool toPool(std::function<void()> work);
};

// Sends the one answer of one connection. A connection whose responder goes away without
// having answered is closed without an answer, so a lost callback never leaks a socket.
class HttpResponder {
public:
    HttpResponder(std::shared_ptr<HttpServerLink> link, quint64 connectionId)
        : m_link(std::move(link)), m_connectionId(connectionId) {}
    ~HttpResponder();
    HttpResponder(const HttpResponder &) = delete;
    HttpResponder &operator=(const HttpResponder &) = delete;

    // Only the first call counts.
    void send(HttpProtocol::Answer answer);

private:
    std::shared_ptr<HttpServerLink> m_link;
    quint64 m_connectionId;
    std::atomic<bool> m_done{false};
};
