#include "statuspages/views/webengine/WebEngineStatusPage.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

QString domainName(QWebEngineLoadingInfo::ErrorDomain domain)
{
    return QString::fromLatin1(QMetaEnum::fromType<QWebEngineLoadingInfo::ErrorDomain>().valueToKey(domain));
}

// The network stack's codes for the failures the page reports itself.
constexpr int errAborted = -3;
constexpr int errTimedOut = -7;

} // namespace

const QString WebEngineStatusPage::userAgent = QStringLiteral(
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
    "Safari/605.1.15");

QWebEngineProfile *WebEngineStatusPage::profile()
{
    static QPointer<QWebEngineProfile> shared;
    if (!shared) {
        // A named profile keeps cookies, cache and storage on disk between launches.
        shared = new QWebEngineProfile(QStringLiteral("StatusPages"), QCoreApplication::instance());
        shared->setHttpUserAgent(userAgent);
        shared->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        shared->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    }
    return shared;
}

WebEngineStatusPage::WebEngineStatusPage(QObject *parent)
    : StatusWebPage(parent), m_page(new QWebEnginePage(profile(), this))
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        endWithFailure(errTimedOut, domainName(QWebEngineLoadingInfo::InternalErrorDomain),
                       QStringLiteral("net::ERR_TIMED_OUT"));
        m_page->triggerAction(QWebEnginePage::Stop);
    });
    // A failed load shows our own error panel; the engine's error page would be a document of
    // its own, committed in place of the page, which the load never reached.
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEngineStatusPage::loadingChanged);
    // Qt 6.4 has no navigation-committed signal: QWebEnginePage has none, and
    // QWebEngineLoadingInfo knows only started, stopped, succeeded and failed. The engine does
    // tell a commit in two ways, and "committed" is taken from the first that comes:
    // - QWebEnginePage::urlChanged, which it emits when a navigation commits a URL other than
    //   the page's (a first load, a new address, a redirect elsewhere);
    // - QWebEnginePage::loadProgress above 0, which only the new document's renderer reports,
    //   and a renderer learns of a navigation only when it commits there. A reload of the same
    //   address has only this one.
    connect(m_page, &QWebEnginePage::urlChanged, this, &WebEngineStatusPage::reportCommitted);
    connect(m_page, &QWebEnginePage::loadProgress, this, [this](int progress) {
        if (!m_active)
            return;
        // The time-out is one of idleness, as for a network request: a load that makes progress
        // (a slow image on a page already shown) is not cut off.
        m_timeout.start();
        if (progress > 0 && m_progressMeansCommit)
            reportCommitted();
    });
    // The engine asks about every navigation, server redirects included; all are accepted.
    connect(m_page, &QWebEnginePage::navigationRequested, this, [this](QWebEngineNavigationRequest &request) {
        if (m_active && m_started && request.isMainFrame()
            && request.navigationType() == QWebEngineNavigationRequest::RedirectNavigation)
            Q_EMIT navigationEvent(m_navigation, Event::ReceivedServerRedirect);
    });
}

WebEngineStatusPage::~WebEngineStatusPage()
{
    // The page goes before the profile it uses, whoever is destroyed first at exit.
    delete m_page;
}

void WebEngineStatusPage::load(const QUrl &url, int timeoutMs, quint64 navigation)
{
    // A load that replaces one the engine is still running gets no start report of its own, and
    // the replaced one no end: the engine treats them as one. Its start is reported here, and
    // the next end the engine reports is this load's.
    const bool replacesRunningLoad = m_page->isLoading();
    m_navigation = navigation;
    m_active = true;
    m_started = replacesRunningLoad;
    m_committed = false;
    // The engine folds a load into the one it is running, progress included, so progress then
    // may still be the replaced document's.
    m_progressMeansCommit = !replacesRunningLoad;
    m_timeout.start(timeoutMs); // the interval stays for the restarts on progress
    m_page->load(url);
    if (replacesRunningLoad)
        Q_EMIT navigationEvent(m_navigation, Event::StartedProvisionalNavigation);
}

void WebEngineStatusPage::endWithFailure(int code, const QString &domain, const QString &description)
{
    if (!m_active)
        return;
    m_active = false;
    m_timeout.stop();
    Q_EMIT navigationFailed(m_navigation, Failure{code, domain, description});
}

void WebEngineStatusPage::reportCommitted()
{
    if (!m_active || !m_started || m_committed)
        return;
    m_committed = true;
    Q_EMIT navigationEvent(m_navigation, Event::Committed);
}

void WebEngineStatusPage::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (!m_active)
        return; // a navigation of the page's own (a link, a script), not a load of the pool
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        // While a load runs the engine reports no other start, so a second one is the late
        // report of the load this one replaced.
        if (m_started)
            return;
        m_started = true;
        Q_EMIT navigationEvent(m_navigation, Event::StartedProvisionalNavigation);
        return;
    }
    // Until our load has started, what arrives is the end of the load it replaced.
    if (!m_started)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // A load that succeeded has committed; where the engine gave no earlier sign of it (a
        // load folded into a running one keeps the same address), the finish is the sign.
        reportCommitted();
        m_active = false;
        m_timeout.stop();
        Q_EMIT navigationEvent(m_navigation, Event::Finished);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An HTTP error status still brings the server's own page, which is what a status page
        // down for maintenance wants to show: the load has done its work.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            reportCommitted();
            m_active = false;
            m_timeout.stop();
            Q_EMIT navigationEvent(m_navigation, Event::Finished);
            break;
        }
        endWithFailure(info.errorCode(), domainName(info.errorDomain()), info.errorString());
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        endWithFailure(errAborted, domainName(QWebEngineLoadingInfo::InternalErrorDomain),
                       QStringLiteral("net::ERR_ABORTED"));
        break;
    case QWebEngineLoadingInfo::LoadStartedStatus:
        break;
    }
}
