#pragma once

#include "companion/HttpProtocol.h"
#include "companion/HttpRequestFramer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct HttpServerLink;
class HttpResponder;

// Everything that touches sockets, on the server's one I/O thread: an epoll loop over the
// listeners and the accepted connections, their receive buffers and their answers. Framing, the
// token and the answers that need no application state ("/health", 400, 401, 404) are done right
// here; only requests for the snapshot or an action leave the thread.
class HttpIoHub {
public:
    // A complete, authorised request for the application state ("/snapshot" or "/action"), its
    // body, and where its answer goes.
    using RequestHandler =
        std::function<void(HttpProtocol::Route route, QByteArray body, std::shared_ptr<HttpResponder>)>;

    // Connections still waiting for their request, at most. The port listens on every
    // interface before any token is checked, so without a bound idle clients could take every
    // descriptor of the program. A connection whose request is complete, or whose answer is
    // sent, does not count. At the bound the one that has waited longest makes room.
    static constexpr std::size_t maxWaitingConnections = 256;
    // Open connections at most, whatever they are doing (waiting, in hand, answering, closing).
    // Past it nothing more is accepted: newcomers wait in the listen backlog until one closes.
    static constexpr std::size_t maxOpenConnections = 512;
    // At the bound of open connections, an answer that has made no progress for this long is
    // held by a client that does not read it, and makes room for a newcomer (the one held
    // longest first), well before its own time-out closes it.
    static constexpr qint64 heldAnswerMs = 1000;

    // Starts the I/O thread.
    HttpIoHub(std::shared_ptr<HttpServerLink> link, RequestHandler handler);
    // Stops the thread and closes every listener and connection.
    ~HttpIoHub();
    HttpIoHub(const HttpIoHub &) = delete;
    HttpIoHub &operator=(const HttpIoHub &) = delete;

    // Any thread: runs `work` on the I/O thread, in the order posted.
    void post(std::function<void()> work);

    // The rest runs on the I/O thread only.

    // Takes over a bound, listening, non-blocking socket and reports it ready (and failed,
    // should it stop accepting for a reason of its own).
    void addListener(quint64 generation, int fd, quint16 port, const QString &token);
    // Closes the listener of that generation and reports it cancelled.
    void removeListener(quint64 generation);

    void deliver(quint64 connectionId, const HttpProtocol::Answer &answer);
    void dropConnection(quint64 connectionId);

    // Any thread: open connections, and the bytes their requests and answers hold (an answer
    // front shared by several connections counts for each).
    std::size_t openConnections() const { return m_openCount.load(); }
    qint64 bytesHeld() const { return m_bytesHeld.load(); }

private:
    struct Listener;
    struct Connection;
    // Connections in one of the two orders the loop needs: accept order (waiting) and the
    // order their answers went out (draining).
    struct Queue {
        Connection *first = nullptr;
        Connection *last = nullptr;
        std::size_t size = 0;
    };

    void run();
    void runPosted();
    void setListening(Listener *listener, bool on);
    void updateListening();
    void acceptPending(Listener *listener);
    void accepted(int fd, const Listener &listener);
    // Reads everything the client has sent so far, and takes the request on once it is whole.
    void readRequest(Connection *connection);
    // Takes the request on once it is whole; ends a request over the limits.
    void requestFramed(Connection *connection);
    void answer(Connection *connection, const HttpProtocol::Answer &answer);
    void writable(Connection *connection);
    void setOutgoing(Connection *connection, HttpProtocol::Answer answer);
    // Brings bytesHeld() up to date with what the connection holds now.
    void account(Connection *connection);
    void startDrain(Connection *connection);
    void discardInput(Connection *connection);
    void watch(Connection *connection, std::uint32_t events);
    void unwatch(Connection *connection);
    // Whether every byte of the answer (and its end, once shut down) has been acknowledged and
    // nothing unread is waiting (`drained`: what came was just read and dropped).
    static bool answerDelivered(const Connection *connection, bool drained);
    void close(Connection *connection);
    // Closes at once, throwing away what the kernel still holds to send: a client that does not
    // read would otherwise keep those bytes queued for minutes after the descriptor is gone.
    void abort(Connection *connection);
    // At the bound of open connections, closes answers held longer than heldAnswerMs (the one
    // held longest first) until there is room to accept again.
    void closeHeldAnswers();
    // At the cap of waiting connections, closes the longest-waiting ones (once read) until a
    // newcomer fits.
    void makeRoomForWaiting();
    void closeFinishedDrains();
    void expireDeadlines();
    int msUntilNextDeadline() const;

    static void append(Queue &queue, Connection *connection);
    static void remove(Queue &queue, Connection *connection);

    std::shared_ptr<HttpServerLink> m_link;
    RequestHandler m_handler;
    int m_epoll = -1;
    int m_wake = -1;

    std::mutex m_postMutex;
    std::vector<std::function<void()>> m_posted;

    std::map<quint64, std::unique_ptr<Listener>> m_listeners;
    // Every open connection, by id.
    std::unordered_map<quint64, Connection *> m_connections;
    Queue m_waiting;
    // Answers being sent, the one that made progress longest ago first.
    Queue m_sending;
    Queue m_draining;
    // At the bound of open connections: listeners are not watched.
    bool m_full = false;
    qint64 m_nextFullCheck = 0;
    // Request deadlines of the waiting connections, soonest first.
    std::multimap<qint64, Connection *> m_requestDeadlines;
    // Closed during this round of events; freed once no event of the round can name them.
    std::vector<Connection *> m_closed;
    quint64 m_nextConnectionId = 1;
    std::atomic<std::size_t> m_openCount{0};
    std::atomic<qint64> m_bytesHeld{0};
    bool m_running = true;
    std::vector<char> m_scratch;

    std::thread m_thread;
};
