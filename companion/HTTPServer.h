#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class HttpIoHub;
class HttpResponder;
class QThreadPool;
class ServerCoordinator;
class SnapshotAnswerCache;
struct HttpServerLink;

// The companion client's plain HTTP/1.1 server: three routes behind a token, one request per
// connection. Lives on the main thread; sockets are served by one I/O thread named
// "mirrow-dale.http", which also frames requests, checks the token and answers everything that
// needs no application state. Snapshots and actions go to the main thread for the coordinator,
// and their bodies are encoded and decoded on worker threads.
class HTTPServer : public QObject {
    Q_OBJECT
public:
    class State {
    public:
        enum class Kind { running, failed, stopped, starting };

        State() = default;
        static State running(quint16 port) { return State(Kind::running, port, {}); }
        static State failed(const QString &message) { return State(Kind::failed, 0, message); }
        static State stopped() { return State(Kind::stopped, 0, {}); }
        static State starting() { return State(Kind::starting, 0, {}); }

        Kind kind() const { return m_kind; }
        bool isRunning() const { return m_kind == Kind::running; }
        // The port the listener was started on (running only).
        quint16 port() const { return m_port; }
        // The failure's text (failed only).
        const QString &message() const { return m_message; }

        bool operator==(const State &other) const = default;

    private:
        State(Kind kind, quint16 port, QString message)
            : m_kind(kind), m_port(port), m_message(std::move(message)) {}
        Kind m_kind = Kind::stopped;
        quint16 m_port = 0;
        QString m_message;
    };

private:
    Q_PROPERTY(HTTPServer::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(quint16 port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)

public:
    static constexpr quint16 defaultPort = 7878;

    // Idle: stopped, port 7878, a fresh token; nothing listens, and no thread runs, until start().
    explicit HTTPServer(QObject *parent = nullptr);
    ~HTTPServer() override;

    State state() const { return m_state; }

    // Used at the next start; a running server keeps the port it was started with.
    quint16 port() const { return m_port; }
    void setPort(quint16 port);

    // Used at the next start; a running server keeps the token it was started with.
    QString token() const { return m_token; }
    void setToken(const QString &token);

    // Held weakly (see ServerCoordinator); without one "/snapshot" and "/action" answer 503.
    ServerCoordinator *coordinator() const;
    void setCoordinator(ServerCoordinator *coordinator);

    // Stops any current listener (state passes through stopped), then listens on every
    // interface on port() with token(). The first start also raises the descriptor limit to
    // the hard limit and starts the I/O thread. Outcome through state: running(port) once listening,
    // failed(message) when the port is 0 or the system refuses it.
    Q_INVOKABLE void start();
    // Closes the listener and sets stopped at once. Connections already accepted are
    // answered as usual.
    Q_INVOKABLE void stop();
    // Assigns a new token and restarts a server that is running or starting, so the new
    // token takes effect and the old one is refused.
    Q_INVOKABLE void renewToken();

    // 32 lowercase hexadecimal characters from 16 bytes of the system's secure random source.
    static QString generateToken();

    // A connection whose request is still incomplete this long after it was accepted is
    // closed without an answer (30 s), however steadily its client trickles bytes. A complete
    // request waiting for Git has no time-out. Taken by connections accepted afterwards.
    void setRequestTimeout(std::chrono::milliseconds timeout);
    // A connection whose answer has gone no further for this long, because its client does not
    // read it, is closed and what it held freed (30 s). Taken at once by every answer.
    void setAnswerTimeout(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void stateChanged(const HTTPServer::State &state);
    void portChanged(quint16 port);
    void tokenChanged(const QString &token);

private:
    friend struct HTTPServerTestAccess;
    friend class HttpIoHub;
    enum class ListenerReport { ready, failed, cancelled };
    // Reports of a listener reach the main thread here; only the current generation counts.
    void listenerReported(quint64 generation, ListenerReport report, quint16 port, const QString &message);
    void setState(const State &state);
    void cancelListener();
    // The I/O thread starts with the first start and runs while this object lives: connections
    // already accepted are still answered after a stop.
    void startIoThread();
    void answerSnapshot(const std::shared_ptr<HttpResponder> &responder);

    State m_state;
    quint16 m_port = defaultPort;
    QString m_token;
    ServerCoordinator *m_coordinator = nullptr;
    QPointer<QObject> m_coordinatorObject; // set when the coordinator is a QObject
    bool m_coordinatorIsObject = false;
    // Shared with the I/O thread and the request tasks, which may outlive this object.
    std::shared_ptr<HttpServerLink> m_link;
    std::unique_ptr<QThreadPool> m_requestPool;
    std::unique_ptr<SnapshotAnswerCache> m_snapshots; // main thread
    std::unique_ptr<HttpIoHub> m_hub;                 // owns the I/O thread
    // Every start and stop makes a new generation; reports of older listeners are ignored.
    quint64 m_generation = 0;
    int m_listenFd = -1;
};

Q_DECLARE_METATYPE(HTTPServer::State)
