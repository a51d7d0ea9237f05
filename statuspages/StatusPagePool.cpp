/*
 * Keeps one web page per status page id, made by the given factory, and follows each page's
 * current load. page starts a load under a fresh navigation number stored per id; the page's
 * reports carry that number back, and handleEvent and handleFailure act only on the number still
 * stored, turning reports into a PageState per id and a navigationStateChanged signal. discard,
 * run queued when a bound store asks, drops everything held for an id.
 */
#include "statuspages/StatusPagePool.h"

#include "statuspages/StatusPagesStore.h"

namespace {

// The web engine reports network failures with the network stack's negative error codes, in
// the domains below; anything else (an HTTP status, another domain) keeps the engine's text.
bool isNetworkDomain(const QString &domain)
{
    static const QStringList domains = {
        QStringLiteral("InternalErrorDomain"), QStringLiteral("ConnectionErrorDomain"),
        QStringLiteral("CertificateErrorDomain"), QStringLiteral("DnsErrorDomain"),
        QStringLiteral("HttpErrorDomain"),
    };
    return domains.contains(domain);
}

// The source location always names this file; the caller supplies the line and the function name.
AppLogger::SourceLocation here(int line, const char *function)
{
    return {__FILE__, line, function};
}

} // namespace

StatusPagePool::StatusPagePool(PageFactory makePage, QObject *parent, AppLogger *logger)
    : QObject(parent), m_makePage(std::move(makePage)), m_logger(logger)
{
}

AppLogger &StatusPagePool::logger() const
{
    return m_logger ? *m_logger : AppLogger::shared();
}

QUrl StatusPagePool::parseAddress(const QString &address)
{
    // Strict parsing rejects malformed addresses, and a relative one such as "example.com/status"
    // (no scheme) is refused too; both give an empty URL, which page takes as no load.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return {};
    return url;
}

std::optional<QString> StatusPagePool::lastLoadedURL(const QString &id) const
{
    const auto it = m_lastLoadedURL.constFind(id);
    if (it == m_lastLoadedURL.constEnd())
        return std::nullopt;
    return *it;
}

StatusWebPage *StatusPagePool::page(const StatusPage &status)
{
    StatusWebPage *page = m_pages.value(status.id);
    // An existing page whose last recorded address equals the requested one is returned as it
    // stands, loading, loaded or failed, with no new load; another address reloads the same page.
    if (page) {
        const auto last = m_lastLoadedURL.constFind(status.id);
        if (last != m_lastLoadedURL.constEnd() && *last == status.url)
            return page;
    } else {
        // A new page is made by the factory with the pool passed in, and its signals are tied to
        // this id captured by value; the log name is read when a report arrives, so it is the host
        // of the latest load.
        page = m_makePage(this);
        m_pages.insert(status.id, page);
        const QString id = status.id;
        // The page reports under the numbers the pool gave its loads; handleEvent drops the
        // reports of a load the pool no longer follows.
        connect(page, &StatusWebPage::navigationEvent, this,
                [this, id](quint64 navigation, StatusWebPage::Event event) {
                    handleEvent(id, m_logNames.value(id), navigation, event);
                });
        connect(page, &StatusWebPage::navigationFailed, this,
                [this, id](quint64 navigation, const StatusWebPage::Failure &failure) {
                    handleFailure(id, m_logNames.value(id), navigation, failure);
                });
    }
    const QUrl url = parseAddress(status.url);
    if (url.isEmpty())
        return page;
    // Recorded before the load starts, so a second call with the same address during the load does
    // not restart it.
    m_lastLoadedURL.insert(status.id, status.url);
    start(url, page, status.id);
    return page;
}

void StatusPagePool::start(const QUrl &url, StatusWebPage *page, const QString &id)
{
    // Replacing the id's entry cancels the running load: its reports no longer match.
    const quint64 navigation = m_nextNavigation++;
    m_navigationTasks.insert(id, navigation);
    setState(id, PageState{true, std::nullopt});
    const QString host = url.host();
    m_logNames.insert(id, host.isEmpty() ? QStringLiteral("?") : host);
    page->load(url, m_requestTimeoutMs, navigation);
}

void StatusPagePool::handleEvent(const QString &id, const QString &logName, quint64 navigation,
                                 StatusWebPage::Event event)
{
    // Only reports for the load currently recorded for this id pass; after a Finished, a failure
    // or a discard that entry is gone.
    if (m_navigationTasks.value(id) != navigation)
        return;
    // Starts from the stored state, so a redirect or commit keeps it as is yet still emits.
    PageState state = navigationState(id);
    const QString prefix = QStringLiteral("WebPage ") + logName;
    switch (event) {
    case StatusWebPage::Event::StartedProvisionalNavigation:
        logger().log(AppLogger::Level::Info, prefix + QStringLiteral(": started"), here(__LINE__, "start"));
        state = PageState{true, std::nullopt};
        break;
    case StatusWebPage::Event::ReceivedServerRedirect:
        logger().log(AppLogger::Level::Info, prefix + QStringLiteral(": redirect"), here(__LINE__, "start"));
        break;
    case StatusWebPage::Event::Committed:
        logger().log(AppLogger::Level::Info, prefix + QStringLiteral(": committed"), here(__LINE__, "start"));
        break;
    case StatusWebPage::Event::Finished:
        logger().log(AppLogger::Level::Info, prefix + QStringLiteral(": finished"), here(__LINE__, "start"));
        state = PageState{false, std::nullopt};
        m_navigationTasks.remove(id); // the load has ended
        break;
    }
    setState(id, state);
}

void StatusPagePool::handleFailure(const QString &id, const QString &logName, quint64 navigation,
                                   const StatusWebPage::Failure &failure)
{
    if (m_navigationTasks.value(id) != navigation)
        return; // superseded or discarded: no trace
    // The failure ends the load: any report of it arriving later is dropped.
    m_navigationTasks.remove(id);
    const QString message = navErrorMessage(failure.domain, failure.code, failure.description);
    logger().log(AppLogger::Level::Error,
                 QStringLiteral("WebPage ") + logName + QStringLiteral(" failed: ") + failure.domain + QLatin1Char(' ')
                     + QString::number(failure.code) + QStringLiteral(" — ") + message,
                 here(__LINE__, "start"));
    // The message may be empty, for a cancelled load in a network domain.
    setState(id, PageState{false, NavError{failure.code, failure.domain, message}});
}

void StatusPagePool::setState(const QString &id, const PageState &state)
{
    m_navigationState.insert(id, state);
    Q_EMIT navigationStateChanged(id);
}

void StatusPagePool::discard(const QString &id)
{
    // The task entry goes first, so reports still queued from the page are ignored; the page
    // itself is deleted on a later turn of the event loop, and the signal lets views see that the
    // id's state is gone.
    m_navigationTasks.remove(id);
    if (StatusWebPage *page = m_pages.take(id))
        page->deleteLater();
    m_lastLoadedURL.remove(id);
    m_navigationState.remove(id);
    m_logNames.remove(id);
    Q_EMIT navigationStateChanged(id);
}

void StatusPagePool::bindDiscards(StatusPagesStore &store)
{
    // Only one store at a time drives discards: the earlier connection is undone first, which does
    // nothing on the first call. Queued, so discard runs after the store's emit has returned.
    disconnect(m_discards);
    m_discards = connect(&store, &StatusPagesStore::discardRequested, this, &StatusPagePool::discard,
                         Qt::QueuedConnection);
}

QString StatusPagePool::navErrorMessage(const QString &domain, int code, const QString &description)
{
    // Non-network domains and non-negative codes keep the engine's text, such as an HTTP status
    // like 404; any negative code in the certificate domain gets the certificate message.
    if (!isNetworkDomain(domain) || code >= 0)
        return description;
    if (domain == QLatin1String("CertificateErrorDomain"))
        return QStringLiteral("El certificado del servidor no es confiable.");
    switch (code) {
    case -7:   // timed out (also our own request time-out)
    case -118: // connection timed out
        return QStringLiteral("El servidor no respondió a tiempo.");
    case -105: // name not resolved
    case -137: // name resolution failed
        return QStringLiteral("No se pudo resolver el DNS del dominio.");
    case -102: // connection refused
    case -104: // connection failed
    case -109: // address unreachable
        return QStringLiteral("No se pudo conectar al servidor.");
    case -100: // connection closed
    case -101: // connection reset
    case -103: // connection aborted
        return QStringLiteral("Se perdió la conexión durante la carga.");
    case -106: // internet disconnected
        return QStringLiteral("Sin conexión a Internet.");
    case -320: // invalid response
    case -324: // empty response
        return QStringLiteral("El servidor devolvió una respuesta inválida.");
    case -107: // SSL protocol error
    case -113: // SSL version or cipher mismatch
        return QStringLiteral("Falló la conexión TLS/SSL.");
    case -3: // aborted: a cancelled load shows no error
        return QString();
    default:
        return description;
    }
}
