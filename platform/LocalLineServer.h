#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

// A Unix-domain socket on which each client sends one line and gets at most one line back, and
// the client's side of that exchange. Plain POSIX sockets: the program's one local socket does
// not warrant loading Qt Network, with its Kerberos and proxy libraries, into every start.
class LocalLineServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QByteArray line;                  // sent back (nothing when empty)
        std::function<void()> afterwards; // run once the reply is sent and the client let go
    };
    // Called with each request line, its "\n" included.
    using Handler = std::function<Reply(const QByteArray &request)>;

    explicit LocalLineServer(Handler handler, QObject *parent = nullptr);
    ~LocalLineServer() override;

    // Listens at `path`, replacing whatever is there; only this user may connect.
    bool listen(const QString &path);
    // Stops listening, ends open exchanges and removes the socket file.
    void close();

    // Connects to `path`, sends `request` and reads the reply line until `timeoutMs` has passed.
    // Nothing when no server accepted the connection; otherwise what came back (empty when the
    // server answered nothing in time).
    static std::optional<QByteArray> ask(const QString &path, const QByteArray &request, int timeoutMs);

    // A request line longer than this ends its exchange unanswered.
    static constexpr int maxLine = 64;
    // A client that has not sent its whole line by then is let go (a launch asks within 2 s).
    static constexpr int silenceMs = 5000;

private:
    struct Client;

    void acceptClients();
    void readFrom(Client *client);
    void drop(Client *client);

    Handler m_handler;
    QString m_path;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
};
