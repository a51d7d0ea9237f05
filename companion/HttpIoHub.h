#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

struct HttpServerLink;
class HttpResponder;
class QSocketNotifier;
class QTimer;

// Everything that touches sockets, on the server's one I/O thread: listeners, accepted
// connections, their receive buffers and their answers.
class HttpIoHub : public QObject {
public:
    // A complete request: header text, body, the token of the listener that accepted it, and
    // where its answer goes.
    using RequestHandler =
        std::function<void(QString head, QByteArray body, QString token, std::shared_ptr<HttpResponder>)>;

    HttpIoHub(std::shared_ptr<HttpServerLink> link, RequestHandler handler);
    ~HttpIoHub() override;

    // Takes over a bound, listening, non-blocking socket and reports it ready (and failed,
    // should it stop accepting for a reason of its own).
    void addListener(quint64 generation, int fd, quint16 port, const QString &token);
    // Closes the listener of that generation and reports it cancelled.
    void removeListener(quint64 generation);

    // Closes every listener and connection; called on the I/O thread before it ends.
    void shutdown();

    void deliver(quint64 connectionId, const QByteArray &answer);
    void dropConnection(quint64 connectionId);

    std::size_t connectionCount() const { return m_connections.size(); }

private:
    class Listener;
    class Connection;
    friend class Listener;
    friend class Connection;

    void accepted(int fd, const QString &token);
    void requestComplete(quint64 connectionId);
    void connectionClosed(quint64 connectionId);

    std::shared_ptr<HttpServerLink> m_link;
    RequestHandler m_handler;
    std::map<quint64, Listener *> m_listeners;
    std::map<quint64, Connection *> m_connections;
    // The connections still reading their request, in the order they were accepted.
    std::map<quint64, Connection *> m_waiting;
    quint64 m_nextConnectionId = 1;
};
