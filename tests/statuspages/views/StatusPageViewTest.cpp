/*
 * Tests the status page view and the pool behind it twice over: first with a fake page that only
 * records its loads and reports failures on demand, then with the real web engine module against
 * small local HTTP servers. StatusPagePool makes pages through a factory, keeps a live page per
 * page id and publishes each page's navigation state, which StatusPageView turns into its host
 * label, progress bar, error panel and buttons. The registry and MainContainer wire pools and
 * views together as the program does, so the engine tests also cover tab switches, power toggles,
 * removals and two containers sharing one store. Engine tests wait on the event loop with
 * waitUntil and finishPendingWork, and each works inside its own TempHome.
 */
#include "statuspages/views/StatusPageView.h"

#include "app/views/MainContainer.h"
#include "app/views/MainWindow.h"
#include "app/views/TabStrip.h"
#include "app/views/ShellServices.h"
#include "git/AppState.h"
#include "platform/Updater.h"
#include "platform/views/TaskbarHint.h"
#include "app/views/PoweredOffPlaceholder.h"
#include "ui/TabContent.h"
#include "platform/UserDefaults.h"
#include "statuspages/StatusPagesStore.h"
#include "statuspages/StatusPagePool.h"
#include "statuspages/views/StatusPagesRegistration.h"
#include "statuspages/views/WebEngineModule.h"

#include "AccessibleEvents.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#endif

#include <cstring>

#include <unistd.h>

namespace {

// The engine's module as the build made it; as root its sandbox cannot start.
const bool webEngineSetUp = [] {
    // Runs during static initialization, before any test makes a page, so every engine test loads
    // the module from the build's path; the lambda's result is only a marker that tests can assert
    // on to force this to have happened.
    WebEngineModule::setPath(QStringLiteral(CORVENMOOR_WEBENGINE_MODULE));
    // Run as root, the engine's sandbox cannot start, so the variable that turns it off is set
    // before any page is made.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

// The engine's own page behind a live page of the module.
QWebEnginePage *enginePage(StatusWebPage *page)
{
    // The module's page holds its QWebEnginePage as a child object; a null page gives null without
    // a lookup, and a page with no such child also gives null.
    return page ? page->findChild<QWebEnginePage *>() : nullptr;
}

// The exact User-Agent the real page is expected to send, checked byte for byte against the
// request the local server receives.
const QString desktopUserAgent = QStringLiteral(
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
    "Safari/605.1.15");

// A page that never reaches an engine, so view tests can drive every state by hand: load records
// what was asked, and fail reports a failure as if the latest load had ended with it.
class FakePage : public StatusWebPage {
public:
    using StatusWebPage::StatusWebPage;
    // One entry per load call, in call order: the address and its navigation number; the time-out
    // argument is dropped.
    QList<QPair<QUrl, quint64>> loads;
    void load(const QUrl &url, int, quint64 navigation) override { loads.append({url, navigation}); }
    // Needs at least one recorded load, since it reads loads.last(); showing a view with a
    // parseable address gives that first load.
    void fail(int code, const QString &domain)
    {
        // The failure carries the number of the most recent load, so after a retry it is tagged
        // with the retry's number rather than the first load's.
        Q_EMIT navigationFailed(loads.last().second, Failure{code, domain, QStringLiteral("engine text")});
    }
};

// Catches what the view hands to the system's browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Routes QDesktopServices::openUrl for both web schemes to the open slot, so no real browser
    // starts; the slot is found by its name as a string, so it has to stay a slot called open.
    OpenedUrls()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // Unregistering stops later tests from sending addresses to a handler that no longer exists.
    ~OpenedUrls() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

// Every page made here has the id "page-1"; tests that need a second page in the same pool give it
// another id.
StatusPage statusPage(const QString &url)
{
    StatusPage page;
    page.id = QStringLiteral("page-1");
    page.name = QStringLiteral("Estado");
    page.url = url;
    return page;
}

// Members are made in declaration order and destroyed in reverse: the temporary home is set up
// before the pool exists and outlives it, and made exists before the pool's factory first appends
// to it.
class StatusPageViewTest : public ::testing::Test {
protected:
    TempHome home;
    QList<FakePage *> made;
    // The pool's factory: each page it asks for becomes a FakePage with the parent the pool gives,
    // recorded so tests can reach it; made[0] is the page behind the first view.
    StatusPagePool pool{[this](QObject *parent) {
        made << new FakePage(parent);
        return made.last();
    }};
    OpenedUrls opened;
};

TEST_F(StatusPageViewTest, HeaderShowsTheHostAndTheButtonsActOnThePage)
{
    StatusPageView view(statusPage(QStringLiteral("https://status.example.com/api?x=1")), pool);
    view.show();
    EXPECT_EQ(view.hostLabel()->toolTip(), QStringLiteral("status.example.com"));
    EXPECT_TRUE(view.progress()->isVisible());
    EXPECT_EQ(view.reloadButton()->toolTip(), QStringLiteral("Recargar"));
    EXPECT_EQ(view.openButton()->toolTip(), QStringLiteral("Abrir en navegador"));

    view.reloadButton()->click();
    ASSERT_EQ(made.size(), 1);
    // Two loads: one from showing the view and one from the reload click, which reuses the full
    // address, path and query included.
    ASSERT_EQ(made[0]->loads.size(), 2);
    EXPECT_EQ(made[0]->loads[1].first, QUrl(QStringLiteral("https://status.example.com/api?x=1")));

    view.openButton()->click();
    // The open button goes through QDesktopServices, so the fixture's handler catches exactly one
    // address, the page's own.
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl(QStringLiteral("https://status.example.com/api?x=1"))}));
}

TEST_F(StatusPageViewTest, AnAddressThatDoesNotParseShowsItWholeAndItsButtonsDoNothing)
{
    // The space in the host makes the address fail to parse; the label then shows the whole text
    // as given instead of a host.
    StatusPageView view(statusPage(QStringLiteral("https://exa mple.com")), pool);
    view.show();
    EXPECT_EQ(view.hostLabel()->toolTip(), QStringLiteral("https://exa mple.com"));
    // With nothing loadable the progress bar stays hidden, and neither button has anything to act
    // on: the page made for the view records no load and nothing is opened.
    EXPECT_FALSE(view.progress()->isVisible());
    view.reloadButton()->click();
    view.openButton()->click();
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made[0]->loads.isEmpty());
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(StatusPageViewTest, AFailureWithAMessageCoversThePageUntilTheRetryStarts)
{
    StatusPageView view(statusPage(QStringLiteral("https://status.example.com")), pool);
    view.show();
    EXPECT_FALSE(view.errorPanel()->isVisible());

    // Reports a failure for the load started by show; the panel then replaces the progress bar.
    made[0]->fail(-105, QStringLiteral("ConnectionErrorDomain"));
    EXPECT_TRUE(view.errorPanel()->isVisible());
    EXPECT_FALSE(view.progress()->isVisible());
    // The error message comes from the pool's text for this domain and code, not from the engine's
    // own description.
    EXPECT_EQ(view.errorMessage()->text(), QStringLiteral("No se pudo resolver el DNS del dominio."));
    // The code line joins the domain and the code with a middle dot.
    EXPECT_EQ(view.errorCodeLine()->text(), QString::fromUtf8("ConnectionErrorDomain · code -105"));

    // Retrying hides the panel at once and starts a second load on the same page.
    view.retryButton()->click();
    EXPECT_FALSE(view.errorPanel()->isVisible());
    EXPECT_TRUE(view.progress()->isVisible());
    EXPECT_EQ(made[0]->loads.size(), 2);

    // A cancelled load keeps its (empty) error out of sight.
    made[0]->fail(-3, QStringLiteral("InternalErrorDomain"));
    // The pool still records the cancelled load's error in its state; only the view keeps it from
    // showing, so state and panel differ here on purpose.
    EXPECT_TRUE(pool.navigationState(QStringLiteral("page-1")).lastError);
    EXPECT_FALSE(view.errorPanel()->isVisible());
}

// A failed load is said once as it appears, with its text, its code and its recovery; a failure
// after a retry is said again; the two "Abrir en navegador" on screen together have their own names.
TEST_F(StatusPageViewTest, AFailureIsAnnouncedOnceWithItsRecovery)
{
    // Made before the view, so it records every announcement from the view's first moment.
    AccessibleEvents events;
    StatusPageView view(statusPage(QStringLiteral("https://status.example.com")), pool);
    view.show();
    made[0]->fail(-105, QStringLiteral("ConnectionErrorDomain"));
    made[0]->fail(-105, QStringLiteral("ConnectionErrorDomain")); // the state published again
    const QString said = QString::fromUtf8("No se pudo cargar la página: No se pudo resolver el DNS del dominio. "
                                           "(ConnectionErrorDomain · code -105). Reintentar para cargarla de nuevo.");
    // Two identical failures in a row produce a single announcement that joins the message, the
    // domain and code, and the recovery step.
    EXPECT_EQ(events.announcements(), QStringList{said});

    view.retryButton()->click();
    // After a retry the same failure counts as new and is said a second time.
    made[0]->fail(-105, QStringLiteral("ConnectionErrorDomain"));
    EXPECT_EQ(events.announcements(), (QStringList{said, said}));

    QStringList names;
    // Only visible buttons count: with the error panel shown, the header's open button and the
    // panel's open button are on screen together and must differ in accessible name.
    for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            names << button->accessibleName();
    }
    EXPECT_EQ(names.count(QStringLiteral("Abrir en navegador")), 1) << names.join(u'|').toStdString();
    EXPECT_EQ(names.count(QStringLiteral("Abrir la página en el navegador")), 1);
}

// A tiny HTTP server: answers every request with `body`, or never answers when `silent`.
class HttpServer : public QObject {
public:
    // Listens on the loopback address on a port the system picks, which url() reads back; the
    // answer depends on the request's path.
    explicit HttpServer(QByteArray body, bool silent = false) : m_body(std::move(body)), m_silent(silent)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Bytes gather until the blank line that ends the headers; a silent server
                    // keeps gathering and never answers, so loads to it end only by a time-out.
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n") || m_silent)
                        return;
                    // The request for /never is counted and dropped with its connection left open,
                    // so that resource never arrives.
                    if (m_request.startsWith("GET /never")) { // asked for, never answered
                        ++m_unanswered;
                        m_request.clear();
                        return;
                    }
                    // The trailing space makes this match the path /empty itself; the connection
                    // closes with no byte sent.
                    if (m_request.startsWith("GET /empty ")) { // closed without a byte
                        m_request.clear();
                        socket->disconnectFromHost();
                        return;
                    }
                    // A 503 that still carries the body, for the test that expects the server's
                    // own page to be shown.
                    if (m_request.contains("GET /missing ")) {
                        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: "
                                      + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    } else if (m_request.contains("GET /old ")) {
                        // Redirects to the root, which gives the log test its redirect step before
                        // the commit.
                        socket->write("HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n"
                                      "Connection: close\r\n\r\n");
                    } else {
                        // Any other path gets a 200 with the body; Content-Length plus Connection:
                        // close lets the client tell where the response ends.
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                      + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    }
                    // The trailing space limits the count to the root path, so any longer path is
                    // left out.
                    if (m_request.startsWith("GET / "))
                        ++m_pageRequests;
                    m_lastRequest = m_request;
                    m_request.clear();
                    // Each answer closes its connection, so the next request arrives on a new one.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // The same loopback address the server listens on, with the port it was given and a trailing
    // slash, ready for paths to be appended.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    const QByteArray &request() const { return m_lastRequest; }
    int requests() const { return m_pageRequests; }
    int unanswered() const { return m_unanswered; }

private:
    QTcpServer m_server;
    QByteArray m_body;
    bool m_silent;
    QByteArray m_request;
    QByteArray m_lastRequest;
    int m_pageRequests = 0; // of "/" itself, not of the icon the engine asks for
    int m_unanswered = 0;
};

// The real engine, through the shell's registry as the container uses it.
TEST(StatusPageWebEngineTest, RegisteredPagesLoadThroughTheSharedProfileAndReportFailures)
{
    // Reading the static marker makes sure the module path and sandbox setting are in place before
    // the registry makes a real page.
    ASSERT_TRUE(webEngineSetUp);
    TempHome home;
    TabContent::Registry tabs;
    registerStatusPageViews(tabs);
    QWidget container;
    // The pool comes from the registry as a container would make it; declared before the view, it
    // is destroyed after the view.
    std::unique_ptr<QObject> poolObject(tabs.pagePool().make(&container));
    auto *pool = qobject_cast<StatusPagePool *>(poolObject.get());
    ASSERT_TRUE(pool);
    TabContent::Context context;
    context.pagePool = pool;
    context.container = &container;

    HttpServer server("<html><body>Todo bien</body></html>");
    StatusPage ok = statusPage(server.url());
    std::unique_ptr<QWidget> view(tabs.makePage(ok, context));
    auto *pageView = qobject_cast<StatusPageView *>(view.get());
    ASSERT_TRUE(pageView);
    pageView->resize(400, 300);
    pageView->show();
    EXPECT_TRUE(pageView->webArea()->findChild<QWebEngineView *>());
    // A state equal to a default PageState is what these tests wait for as a finished load with no
    // error.
    ASSERT_TRUE(waitUntil([&] { return pool->navigationState(ok.id) == StatusPagePool::PageState{}; }, 30000));
    // The real request carries the desktop User-Agent, so the page presents itself with that
    // string.
    EXPECT_TRUE(server.request().contains("User-Agent: " + desktopUserAgent.toUtf8()));
    EXPECT_FALSE(pageView->errorPanel()->isVisible());

    // A port nobody listens on: refused, with its Spanish text.
    QTcpServer closed;
    // Listening and closing at once leaves a port on which nothing listens, so a connection to it
    // is refused.
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    StatusPage refused = statusPage(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    refused.id = QStringLiteral("page-2");
    std::unique_ptr<QWidget> refusedView(tabs.makePage(refused, context));
    auto *refusedPageView = qobject_cast<StatusPageView *>(refusedView.get());
    ASSERT_TRUE(refusedPageView);
    refusedPageView->show();
    ASSERT_TRUE(waitUntil([&] { return pool->navigationState(refused.id).lastError.has_value(); }, 30000));
    // A refused connection maps to the pool's Spanish text for it, and the view shows its error
    // panel.
    EXPECT_EQ(pool->navigationState(refused.id).lastError->message, QStringLiteral("No se pudo conectar al servidor."));
    EXPECT_TRUE(refusedPageView->errorPanel()->isVisible());
}

TEST(StatusPageWebEngineTest, ALoadThatDoesNotEndInTimeFailsAsTimedOut)
{
    TempHome home;
    HttpServer silent("", true);
    // Makes a page with no parent straight from the module; isLoaded is checked afterwards,
    // showing the module's error text if loading failed.
    std::unique_ptr<StatusWebPage> owned(WebEngineModule::makePage(nullptr));
    ASSERT_TRUE(WebEngineModule::isLoaded()) << WebEngineModule::errorString().toStdString();
    StatusWebPage &page = *owned;
    bool engineEndedTheLoad = false;
    QList<StatusWebPage::Event> events;
    QObject::connect(&page, &StatusWebPage::navigationEvent,
                     [&](quint64, StatusWebPage::Event event) { events << event; });
    QList<StatusWebPage::Failure> failures;
    QObject::connect(&page, &StatusWebPage::navigationFailed,
                     [&](quint64 navigation, const StatusWebPage::Failure &failure) {
                         // Seven is only the navigation number passed to load below; the failure
                         // must carry that same number back.
                         EXPECT_EQ(navigation, 7u);
                         failures << failure;
                     });
    // A silent server and a 1500 ms time-out, so the only way this load ends is the page's own
    // time-out.
    page.load(QUrl(silent.url()), 1500, 7);
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }, 30000));
    // Connected after the page's own handler, so this runs once the page has seen the end too.
    QObject::connect(enginePage(&page), &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo &info) {
        // Any status other than started means the engine has ended the load, whether stopped,
        // succeeded or failed.
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            engineEndedTheLoad = true;
    });
    // The page reports its own time-out as code -7 in the internal domain, which the pool turns
    // into its time-out text.
    EXPECT_EQ(failures[0].code, -7);
    EXPECT_EQ(failures[0].domain, QStringLiteral("InternalErrorDomain"));
    EXPECT_EQ(StatusPagePool::navErrorMessage(failures[0].domain, failures[0].code, failures[0].description),
              QStringLiteral("El servidor no respondió a tiempo."));
    // The stop that follows reports nothing more, once the engine has ended the load.
    ASSERT_TRUE(waitUntil([&] { return engineEndedTheLoad || !enginePage(&page)->isLoading(); }, 30000));
    // Runs queued work so that a late second failure from the stop would arrive before the count
    // is checked.
    ASSERT_TRUE(finishPendingWork());
    EXPECT_EQ(failures.size(), 1);
    // The server never answered, so the load started and never reached a document.
    EXPECT_EQ(events, QList<StatusWebPage::Event>{StatusWebPage::Event::StartedProvisionalNavigation});
}

// The time-out is the request's: once the server's response has committed, an image that never
// comes does not turn the page into an error.
TEST(StatusPageWebEngineTest, APageWhoseImageNeverAnswersStaysShownPastTheTimeOut)
{
    TempHome home;
    HttpServer server("<html><body>Casi todo<img src=\"/never.png\"></body></html>");
    HttpServer silent("", true);
    // Shared by the page and, doubled, by the witness below.
    constexpr int timeoutMs = 1500;
    std::unique_ptr<StatusWebPage> page(WebEngineModule::makePage(nullptr));
    std::unique_ptr<StatusWebPage> witness(WebEngineModule::makePage(nullptr));
    QList<StatusWebPage::Event> events;
    QObject::connect(page.get(), &StatusWebPage::navigationEvent,
                     [&](quint64, StatusWebPage::Event event) { events << event; });
    int failures = 0;
    QObject::connect(page.get(), &StatusWebPage::navigationFailed, [&] { ++failures; });
    bool witnessTimedOut = false;
    QObject::connect(witness.get(), &StatusWebPage::navigationFailed, [&] { witnessTimedOut = true; });

    // The page itself arrives at once; only the image request to /never stays unanswered.
    page->load(QUrl(server.url()), timeoutMs, 1);
    // Waits for both the unanswered image request and the commit, so the witness starts after the
    // page has its document.
    ASSERT_TRUE(waitUntil([&] { return server.unanswered() == 1 && events.contains(StatusWebPage::Event::Committed); },
                          30000));
    // A second page with twice the time-out, started only now, times out well after the first
    // one's would have, even had it counted from the page's last progress.
    witness->load(QUrl(silent.url()), 2 * timeoutMs, 1);
    // The witness's own time-out serves as a clock: 3000 ms from here is past 1500 ms from the
    // commit and from the page's start.
    ASSERT_TRUE(waitUntil([&] { return witnessTimedOut; }, 30000));
    ASSERT_TRUE(finishPendingWork());
    // The page never failed, and its events stop at the commit since the image keeps the load from
    // finishing.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(events, (QList<StatusWebPage::Event>{StatusWebPage::Event::StartedProvisionalNavigation,
                                                   StatusWebPage::Event::Committed}));
}

// A load that never reached a server's response commits nothing, whatever the engine shows.
TEST(StatusPageWebEngineTest, ALoadThatReachesNoServerLogsNoCommit)
{
    TempHome home;
    QTemporaryDir logDir;
    AppLogger logger(logDir.path());
    logger.startNewLaunch();
    // The pool is given the logger, so the steps of each page's loads go to the launch log read
    // below.
    StatusPagePool pool(&WebEngineModule::makePage, nullptr, &logger);
    HttpServer server("<html><body>Todo bien</body></html>");
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();

    // The reserved .invalid top-level name never resolves, so the third address fails at name
    // lookup.
    const QStringList failing = {
        QStringLiteral("http://127.0.0.1:%1/").arg(port), // refused
        server.url() + QStringLiteral("empty"),          // closed without a reply
        QStringLiteral("http://corvenmoor.invalid/"),     // no such name
    };
    int id = 0;
    for (const QString &url : failing) {
        StatusPage status = statusPage(url);
        status.id = QStringLiteral("page-%1").arg(++id);
        // After a page that did load, too: the engine's view of it then changes address.
        StatusPage first = statusPage(server.url());
        first.id = status.id;
        pool.page(first);
        ASSERT_TRUE(waitUntil([&] { return pool.navigationState(status.id) == StatusPagePool::PageState{}; }, 30000));
        pool.page(status);
        ASSERT_TRUE(waitUntil([&] { return pool.navigationState(status.id).lastError.has_value(); }, 30000))
            << url.toStdString();
    }
    logger.flush();
    const QString log = QString::fromUtf8(readFileBytes(logger.logPath()));
    // Three working loads commit and three failing loads commit nothing, so exactly three commits
    // appear.
    EXPECT_EQ(log.count(QStringLiteral(": committed")), 3) << log.toStdString(); // the three pages that loaded
    EXPECT_EQ(log.count(QStringLiteral(" failed: ")), 3) << log.toStdString();
    // Six starts: one for each of the three working loads and one for each of the three failing
    // loads.
    EXPECT_EQ(log.count(QStringLiteral(": started")), 6) << log.toStdString();
}

// A tab switch drops the view, not the page: the next view shows the same live page, unloaded.
TEST(StatusPageWebEngineTest, ANewViewShowsTheSameLivePageWithoutLoadingItAgain)
{
    TempHome home;
    HttpServer server("<html><body>Todo bien</body></html>");
    StatusPagePool pool(&WebEngineModule::makePage);
    const StatusPage status = statusPage(server.url());
    auto first = std::make_unique<StatusPageView>(status, pool);
    first->show();
    // One request for the root and a settled state mean the first view's load is over before its
    // view goes.
    ASSERT_TRUE(waitUntil([&] { return server.requests() == 1 && !pool.navigationState(status.id).isLoading; }, 30000));
    StatusWebPage *page = pool.existingPage(status.id);
    ASSERT_TRUE(page);
    // Dropping the view leaves the page in the pool, as a tab switch does.
    first.reset();

    StatusPageView second(status, pool);
    second.show();
    auto *view = second.webArea()->findChild<QWebEngineView *>();
    ASSERT_TRUE(view);
    // The second view's engine view shows the very same QWebEnginePage the pool kept.
    EXPECT_EQ(view->page(), enginePage(page));
    EXPECT_EQ(pool.existingPage(status.id), page);
    EXPECT_FALSE(pool.navigationState(status.id).isLoading);
    QString text;
    enginePage(page)->toPlainText([&](const QString &t) { text = t; });
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 10000));
    EXPECT_EQ(text, QStringLiteral("Todo bien"));
    // Still one request: the second view showed the page without loading it again.
    EXPECT_EQ(server.requests(), 1);
}

// A reload while a load still runs: the engine folds the two into one navigation, reporting
// neither the new load's start nor the old one's end.
TEST(StatusPageWebEngineTest, ALoadThatReplacesARunningOneReportsItsOwnStartAndEnd)
{
    TempHome home;
    HttpServer silent("", true);
    HttpServer server("<html><body>Todo bien</body></html>");
    std::unique_ptr<StatusWebPage> owned(WebEngineModule::makePage(nullptr));
    StatusWebPage &page = *owned;
    QList<QPair<quint64, StatusWebPage::Event>> events;
    QObject::connect(&page, &StatusWebPage::navigationEvent,
                     [&](quint64 navigation, StatusWebPage::Event event) { events.append({navigation, event}); });
    int failures = 0;
    QObject::connect(&page, &StatusWebPage::navigationFailed, [&] { ++failures; });

    // A 60 000 ms time-out keeps the first load from failing by time-out while the test runs.
    page.load(QUrl(silent.url()), 60000, 1);
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 30000));
    // Replaces the running load with one to the answering server under a new navigation number.
    page.load(QUrl(server.url()), 60000, 2);
    ASSERT_TRUE(waitUntil([&] { return events.last().first == 2 && events.last().second == StatusWebPage::Event::Finished; },
                          30000));
    // The first navigation reports only its start, with no end and no failure; the second reports
    // its own start, commit and finish.
    EXPECT_EQ(events, (QList<QPair<quint64, StatusWebPage::Event>>{
                          {1, StatusWebPage::Event::StartedProvisionalNavigation},
                          {2, StatusWebPage::Event::StartedProvisionalNavigation},
                          {2, StatusWebPage::Event::Committed},
                          {2, StatusWebPage::Event::Finished},
                      }));
    EXPECT_EQ(failures, 0);
}

// Both windows' containers, as the program makes them: each has its own live copy of a page,
// and switching the page off and on again loads it from the start in a new page.
TEST(StatusPageWebEngineTest, EachContainerKeepsItsOwnLivePagesAndAPowerCycleStartsAfresh)
{
    TempHome home;
    TabContent::Registry tabs;
    registerStatusPageViews(tabs);
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    StatusPagesStore store;
    HttpServer server("<html><body>Todo bien</body></html>");
    store.add(QStringLiteral("Local"), server.url(), false);
    const QString id = store.pages().first().id;
    // Set before the containers are made, so each opens on this page's tab.
    defaults.setValue(MainTabs::activeTabKey, QStringLiteral("page:") + id);

    MainContainer::Options options;
    options.tabs = &tabs;
    MainContainer main(nullptr, store, defaults, options);
    // Two containers on the same store and defaults, like the main window and the panel, each with
    // its own pool.
    MainContainer panel(nullptr, store, defaults, options);
    main.show();
    panel.show();
    auto *mainPool = qobject_cast<StatusPagePool *>(main.pagePool());
    auto *panelPool = qobject_cast<StatusPagePool *>(panel.pagePool());
    ASSERT_TRUE(mainPool && panelPool);
    ASSERT_TRUE(qobject_cast<StatusPageView *>(main.contentWidget()));
    ASSERT_TRUE(qobject_cast<StatusPageView *>(panel.contentWidget()));
    QPointer<StatusWebPage> first = mainPool->existingPage(id);
    ASSERT_TRUE(first);
    // Each pool holds its own live page for the same id.
    EXPECT_NE(panelPool->existingPage(id), first);
    // Two requests for the root: one from each container's page.
    ASSERT_TRUE(waitUntil([&] { return server.requests() == 2; }, 30000));

    // Switching the page off puts a placeholder in the main container, and both pools let go of
    // the page until the QPointer sees it deleted.
    store.setEnabled(id, false);
    EXPECT_TRUE(qobject_cast<PoweredOffPlaceholder *>(main.contentWidget()));
    ASSERT_TRUE(waitUntil([&] { return !mainPool->holds(id) && !panelPool->holds(id) && first.isNull(); }));

    store.setEnabled(id, true);
    ASSERT_TRUE(qobject_cast<StatusPageView *>(main.contentWidget()));
    EXPECT_TRUE(mainPool->existingPage(id));
    // Four requests in all: switching back on loaded the page afresh once per container.
    ASSERT_TRUE(waitUntil([&] { return server.requests() == 4; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return mainPool->navigationState(id) == StatusPagePool::PageState{}; }, 30000));
}

#if __has_include(<xcb/xcb.h>)
// The states the window's native window carries on X11 (empty elsewhere).
QStringList netWmStates(QWidget *window)
{
    QStringList names;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return names;
    xcb_connection_t *c = x11->connection();
    const char *stateName = "_NET_WM_STATE";
    // Looks the state property's atom up by name; a failed lookup gives no reply and an empty
    // list.
    xcb_intern_atom_reply_t *state =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(stateName)), stateName), nullptr);
    if (!state)
        return names;
    // Asks for up to 64 atoms of the window's state property.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), state->atom, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by four counts the 32-bit atoms.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            xcb_get_atom_name_reply_t *name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
            names << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
            // Each xcb reply is heap memory the caller frees, for every atom name and for both
            // replies below.
            free(name);
        }
    }
    free(reply);
    free(state);
    return names;
}
#endif

// The first live page brings the engine's GL-drawn view into a window that was shown without
// one, for which Qt may make the native window anew (it does on X11): the window keeps its
// states, place, size and taskbar hints all the same.
TEST(StatusPageWebEngineTest, TheMainWindowKeepsItsStatesWhenTheFirstPageIsShown)
{
    TempHome home;
    HttpServer server("<html><body>Todo bien</body></html>");
    UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
    StatusPagesStore store;
    store.add(QStringLiteral("Local"), server.url(), false);
    AppState state;
    Updater updater;
    ShellServices services{&state, &store, &defaults, &updater};
    registerStatusPageViews(services.tabs);
    MainWindow window(services, {});
    // The window lives on the stack, so closing must not delete it.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // The taskbar hint is set before the window is shown, so it must survive the native window
    // being made again.
    TaskbarHint::setSkipTaskbar(&window, true);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Captured only once the window is exposed, after the maximize has taken effect.
    const QRect geometry = window.geometry();

    // Setting the active tab after the window is shown is what brings the first page, and with it
    // the engine's view, into a window that had none.
    defaults.setValue(MainTabs::activeTabKey, QStringLiteral("page:") + store.pages().first().id);
    auto *pool = qobject_cast<StatusPagePool *>(window.container()->pagePool());
    ASSERT_TRUE(pool);
    const QString id = store.pages().first().id;
    ASSERT_TRUE(waitUntil([&] { return server.requests() == 1 && !pool->navigationState(id).isLoading; }, 30000));
    // Runs queued work so any re-creation of the native window is complete before the checks.
    ASSERT_TRUE(finishPendingWork());
    EXPECT_TRUE(window.findChild<QWebEngineView *>());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowHandle()->windowStates() & Qt::WindowMaximized);
    EXPECT_EQ(window.geometry(), geometry);
    EXPECT_TRUE(TaskbarHint::skipsTaskbar(&window));
#if __has_include(<xcb/xcb.h>)
    // Only under an X server do these states exist to read.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) { // run by hand under an X server
        const QStringList states = netWmStates(&window);
        EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << states.join(u' ').toStdString();
        EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << states.join(u' ').toStdString();
        EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"))) << states.join(u' ').toStdString();
    }
#endif
}

// Every load the engine carries to the page's content logs its steps in order, a reload (the
// same address again, as the page view's reload does it) as much as the first load.
TEST(StatusPageWebEngineTest, TheEnginesEventsReachTheLaunchLog)
{
    TempHome home;
    QTemporaryDir logDir;
    AppLogger logger(logDir.path());
    logger.startNewLaunch();
    StatusPagePool pool(&WebEngineModule::makePage, nullptr, &logger);
    HttpServer server("<html><head><title>Movida</title></head><body>Movida</body></html>");
    // The /old path redirects to the root, adding a redirect step to each of this page's loads.
    const StatusPage moved = statusPage(server.url() + QStringLiteral("old"));
    const auto loaded = [&] { return pool.navigationState(moved.id) == StatusPagePool::PageState{}; };
    // Keeps only this host's INFO lines and cuts each to the step word between the host prefix and
    // the "  · " separator.
    const auto logged = [&] {
        logger.flush();
        QStringList lines;
        for (const QString &line : QString::fromUtf8(readFileBytes(logger.logPath())).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("] [INFO] WebPage 127.0.0.1: ")))
                lines << line.section(QStringLiteral("WebPage 127.0.0.1: "), 1).section(QStringLiteral("  · "), 0, 0);
        }
        return lines;
    };
    StatusWebPage *page = pool.page(moved);
    ASSERT_TRUE(waitUntil(loaded, 30000));
    EXPECT_EQ(logged(), (QStringList{"started", "redirect", "committed", "finished"}));

    for (int reload = 0; reload < 2; ++reload) {
        // Starts the same parsed address again in the same page, the way the view's reload does.
        pool.start(StatusPagePool::parseAddress(moved.url), page, moved.id);
        ASSERT_TRUE(waitUntil(loaded, 30000));
    }
    // Three loads of four steps each, so twelve lines in this order.
    EXPECT_EQ(logged(), (QStringList{"started", "redirect", "committed", "finished", "started", "redirect", "committed",
                                     "finished", "started", "redirect", "committed", "finished"}));

    // Straight to the page, no redirect: the same address again has no URL change to tell it.
    StatusPage direct = statusPage(server.url());
    direct.id = QStringLiteral("page-2");
    StatusWebPage *other = pool.page(direct);
    const auto directLoaded = [&] { return pool.navigationState(direct.id) == StatusPagePool::PageState{}; };
    ASSERT_TRUE(waitUntil(directLoaded, 30000));
    pool.start(StatusPagePool::parseAddress(direct.url), other, direct.id);
    ASSERT_TRUE(waitUntil(directLoaded, 30000));
    // Skips the moved page's twelve lines; loading the root directly logs no redirect, the first
    // load and its repeat alike.
    EXPECT_EQ(logged().mid(12), (QStringList{"started", "committed", "finished", "started", "committed", "finished"}));
}

// An HTTP error status brings the server's own page: shown, not covered by an error.
TEST(StatusPageWebEngineTest, AnHttpErrorStatusShowsTheServersPage)
{
    TempHome home;
    HttpServer server("<html><body>En mantenimiento</body></html>");
    StatusPagePool pool(&WebEngineModule::makePage);
    const StatusPage down = statusPage(server.url() + QStringLiteral("missing"));
    StatusWebPage *page = pool.page(down);
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return !pool.navigationState(down.id).isLoading; }, 30000));
    // A 503 leaves the state with no error: the server's page counts as loaded.
    EXPECT_EQ(pool.navigationState(down.id), StatusPagePool::PageState{});
    QString text;
    enginePage(page)->toPlainText([&](const QString &t) { text = t; });
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 10000));
    EXPECT_EQ(text, QStringLiteral("En mantenimiento"));
}

} // namespace

// A page tab removed, switched off or left in every order, with the page shown or not, and the
// page's load finished, failed, timed out or still running: the page view, the engine's page and
// the pools' hold on it go without a trace, in both containers (main window and panel). Under
// the sanitizers a page or view used after it was freed ends the run.
TEST(StatusPageWebEngineTest, ShownPagesRemovedOrSwitchedOffInAnyOrderGoCleanly)
{
    // Show makes a page the active tab; TimedOut waits for the main pool's time-out; Off and On
    // toggle the page's power; Remove removes its tab.
    enum class Act { Show, TimedOut, Off, On, Remove };
    struct Step {
        Act act;
        int page; // 0 loads, 1 is refused, 2 never answers, 3 has an address that does not parse
    };
    struct Case {
        const char *what;
        QList<Step> steps;
        bool settle = true; // run what the steps queued before the next one
        bool panelShown = true;
    };
    // Each case runs against a fresh home, store and pair of containers, so no case sees another's
    // pages.
    const QList<Case> cases = {
        {"the shown page is removed after its load timed out",
         {{Act::Show, 0}, {Act::Show, 1}, {Act::Show, 3}, {Act::Show, 2}, {Act::TimedOut, 2}, {Act::Show, 0},
          {Act::Show, 2}, {Act::Remove, 2}}},
        {"the same with nothing run between the steps",
         {{Act::Show, 0}, {Act::Show, 2}, {Act::TimedOut, 2}, {Act::Show, 1}, {Act::Show, 2}, {Act::Remove, 2},
          {Act::Show, 0}},
         false},
        {"the shown page is removed while it loads", {{Act::Show, 2}, {Act::Remove, 2}}},
        {"the shown page is removed while it loads, with nothing run between", {{Act::Show, 2}, {Act::Remove, 2}}, false},
        {"the shown page is switched off after its time-out, then removed",
         {{Act::Show, 2}, {Act::TimedOut, 2}, {Act::Off, 2}, {Act::Remove, 2}}},
        {"switched off and on while shown, then removed while another page is shown",
         {{Act::Show, 2}, {Act::Off, 2}, {Act::On, 2}, {Act::Show, 1}, {Act::Remove, 2}, {Act::Remove, 1}}},
        {"switched off and removed at once while shown", {{Act::Show, 0}, {Act::Off, 0}, {Act::Remove, 0}}, false},
        {"a shown page whose address does not parse is removed", {{Act::Show, 3}, {Act::Remove, 3}}},
        {"the shown page is removed after its time-out while the panel was never opened",
         {{Act::Show, 0}, {Act::Show, 3}, {Act::Show, 2}, {Act::TimedOut, 2}, {Act::Show, 0}, {Act::Show, 2},
          {Act::Remove, 2}},
         true,
         false},
    };

    HttpServer ok("<html><body>Todo bien</body></html>");
    HttpServer silent("", true);
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    // The port is listened on and closed at once, so the second page's connections are refused.
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        TabContent::Registry tabs;
        registerStatusPageViews(tabs);
        UserDefaults defaults(home.configHome() + QStringLiteral("/test.conf"));
        StatusPagesStore store;
        store.add(QStringLiteral("Bien"), ok.url(), false);
        store.add(QStringLiteral("Rechaza"), refusedUrl, false);
        store.add(QStringLiteral("Cuelga"), silent.url(), false);
        // An address with a space in its host: the fourth page, whose address does not parse.
        store.add(QString(), QStringLiteral("http://no parsea/"), false);
        // The steps' page numbers index this list.
        QStringList ids;
        for (const StatusPage &page : store.pages())
            ids << page.id;

        MainContainer::Options options;
        options.tabs = &tabs;
        MainContainer main(nullptr, store, defaults, options);
        MainContainer panel(nullptr, store, defaults, options);
        main.resize(600, 400);
        panel.resize(400, 400);
        // The tray panel's container exists from the start but is shown only when opened: a
        // hidden one builds its page views as much as the window's.
        main.show();
        if (c.panelShown)
            panel.show();
        // For each id, every page either pool held while it was shown; a QPointer turns null once
        // its page is deleted.
        QHash<QString, QList<QPointer<StatusWebPage>>> made;
        for (MainContainer *container : {&main, &panel}) {
            auto *pool = qobject_cast<StatusPagePool *>(container->pagePool());
            ASSERT_TRUE(pool);
            // A short time-out in both pools, so the TimedOut steps on the silent page take about
            // a second and a half.
            pool->setRequestTimeout(1500);
        }
        auto *pool = qobject_cast<StatusPagePool *>(main.pagePool());
        auto *panelPool = qobject_cast<StatusPagePool *>(panel.pagePool());
        const auto active = [&] { return main.tabState().activeTabRaw(); };

        for (const Step &step : c.steps) {
            const QString id = ids.at(step.page);
            switch (step.act) {
            case Act::Show:
                main.tabState().setActiveTabRaw(QStringLiteral("page:") + id);
                for (StatusPagePool *p : {pool, panelPool}) {
                    if (p->existingPage(id))
                        made[id] << p->existingPage(id);
                }
                break;
            case Act::TimedOut:
                // Only the main pool's state is awaited, and its error must be the time-out code.
                ASSERT_TRUE(waitUntil([&] { return pool->navigationState(id).lastError.has_value(); }, 30000));
                EXPECT_EQ(pool->navigationState(id).lastError->code, -7);
                break;
            case Act::Off:
            case Act::On:
                // Off and On are the same call: the toggle flips whatever power the page has.
                main.strip()->togglePagePower(id);
                break;
            case Act::Remove:
                // The second argument says whether the removed page is the one shown, so a
                // fallback tab can be chosen.
                main.strip()->removePageAndFallback(id, active() == QStringLiteral("page:") + id);
                break;
            }
            // Without settling, several steps run before the work they queued, which is what the
            // unsettled cases exercise.
            if (c.settle) {
                ASSERT_TRUE(finishPendingWork());
            }
        }
        // Everything queued runs before the checks, whatever the case's settle setting.
        ASSERT_TRUE(finishPendingWork());
        for (const Step &step : c.steps) {
            if (step.act != Act::Remove)
                continue;
            const QString id = ids.at(step.page);
            // Neither pool may still hold a removed page, and it must not be the active tab.
            EXPECT_FALSE(pool->holds(id));
            EXPECT_FALSE(panelPool->holds(id));
            EXPECT_NE(active(), QStringLiteral("page:") + id);
        if (active() == QStringLiteral("mirrowDale")) {
            EXPECT_FALSE(main.contentWidget()->findChild<QWebEngineView *>());
        }
            // Freed, the engine's page with it.
            EXPECT_TRUE(waitUntil([&] {
                // Every page either pool ever held for the removed id has been deleted.
                return std::none_of(made[id].cbegin(), made[id].cend(), [](const auto &page) { return !page.isNull(); });
            }));
        }
    }
}

// A container destroys its pool (made first) before its content: the engine's view of a page
// goes with the page, never left showing a freed one; and a discard takes the view down at once.
TEST(StatusPageWebEngineTest, AnEngineViewNeverOutlivesThePageItShows)
{
    TempHome home;
    TabContent::Registry tabs;
    registerStatusPageViews(tabs);
    HttpServer silent("", true);
    QWidget container;
    TabContent::Context context;
    context.container = &container;
    StatusPage page = statusPage(silent.url());

    for (const bool byDiscard : {false, true}) {
        SCOPED_TRACE(byDiscard ? "the page is discarded" : "the pool is destroyed");
        // A fresh pool each round, owned here so the pool-destroyed case can reset it while the
        // view still exists.
        std::unique_ptr<QObject> poolObject(tabs.pagePool().make(&container));
        auto *pool = qobject_cast<StatusPagePool *>(poolObject.get());
        ASSERT_TRUE(pool);
        context.pagePool = pool;
        std::unique_ptr<QWidget> view(tabs.makePage(page, context));
        auto *pageView = qobject_cast<StatusPageView *>(view.get());
        ASSERT_TRUE(pageView);
        pageView->show();
        QPointer<QWebEngineView> engineView = pageView->webArea()->findChild<QWebEngineView *>();
        ASSERT_TRUE(engineView);
        // Waits until the load is under way: the silent server has a request or the pool reports
        // loading.
        ASSERT_TRUE(waitUntil([&] { return silent.unanswered() > 0 || pool->navigationState(page.id).isLoading; }));
        if (byDiscard) {
            // Discarding takes the engine view down at once, checked before any queued work runs.
            pool->discard(page.id);
            EXPECT_FALSE(engineView);
            ASSERT_TRUE(finishPendingWork());
        } else {
            // Destroying the pool takes the engine view with it while the page view still exists.
            poolObject.reset();
            EXPECT_FALSE(engineView);
        }
        // The page view is destroyed last, after its engine view is already gone, and queued work
        // runs before the next round.
        view.reset();
        ASSERT_TRUE(finishPendingWork());
    }
}

#include "StatusPageViewTest.moc"
