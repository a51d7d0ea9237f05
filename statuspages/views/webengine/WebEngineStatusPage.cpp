#include "statuspages/views/webengine/WebEngineStatusPage.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>

namespace {

QString domainName(QWebEngineLoadingInfo::ErrorDomain domain)
{
    return QString::fromLatin1(QMetaEnum::fromType<QWebEngineLoadingInfo::ErrorDomain>().valueToKey(domain));
}

// The network stack's codes for the failures the page reports itself.
constexpr int errAborted = -3;
constexpr int errTimedOut = -7;

// Qt 6.4 tells no commit of a navigation: QWebEnginePage has no such signal, and its URL and
// progress change for the engine's own error documents as much as for a server's response (a
// refused port, a failed name look-up, an empty reply). What does tell it is a document being
// made: a script of ours, in a world of its own that the page's scripts cannot reach, runs at
// the creation of every main-frame document and reports its scheme through the console, under
// a token of the page's. The engine's error documents come from its own scheme, never from
// http or https.
class CommitWatchingPage : public QWebEnginePage {
public:
    CommitWatchingPage(QWebEngineProfile *profile, std::function<void()> committed, QObject *parent)
        : QWebEnginePage(profile, parent),
          m_token(QStringLiteral("corvenmoor-commit-%1:").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                                     QLatin1Char('0'))),
          m_committed(std::move(committed))
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("corvenmoor-commit"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QStringLiteral("console.debug(\"%1\" + location.protocol);").arg(m_token));
        scripts().insert(script);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        if (!message.startsWith(m_token))
            return;
        const QStringView scheme = QStringView(message).mid(m_token.size());
        if (scheme == QLatin1String("http:") || scheme == QLatin1String("https:"))
            m_committed();
    }

private:
    const QString m_token;
    const std::function<void()> m_committed;
};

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
    : StatusWebPage(parent), m_page(new CommitWatchingPage(profile(), [this] { reportCommitted(); }, this))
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
    // A new address shown is a commit or, for the engine's error document, the end of a load
    // that failed anyway: either way the request has had its answer and no longer times out.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this] {
        if (m_active && m_started)
            stopTimeout();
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
    // Nothing the engine reports while it takes the page down reaches this half-destroyed object.
    m_timeout.stop();
    disconnect(m_page, nullptr, this, nullptr);
    // A view never outlives the page it shows, whichever its owner destroys first (a pool goes
    // before its container's content when the container is destroyed).
    delete QWebEngineView::forPage(m_page);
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
    // The request's time-out: it ends when the server's response commits. What the page then
    // loads (images, scripts) may take as long as it takes without the page turning into an error.
    m_timeout.start(timeoutMs);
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

void WebEngineStatusPage::stopTimeout()
{
    m_timeout.stop();
}

void WebEngineStatusPage::reportCommitted()
{
    if (!m_active || !m_started || m_committed)
        return;
    m_committed = true;
    stopTimeout();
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
        // A load that succeeded has committed a response; should its document's report come
        // after the engine's, the finish is the sign.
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
