/*
 * Tests StatusPagePool, which keeps one page per status-page id and starts a load only when the
 * id's address changes. It turns the page's navigation events and failures into a per-id
 * PageState, a navigationStateChanged signal and launch-log lines. FakePage records each load with
 * its navigation number, and the tests emit the engine's reports by hand, tagged with the
 * navigation of a chosen load so that reports from a replaced load can be replayed. The pool is
 * built with a factory that counts the pages it makes and with a logger whose file poolLines reads
 * back.
 */
#include "statuspages/StatusPagePool.h"

#include "statuspages/StatusPagesStore.h"

#include "TempHome.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A page that records the loads it was asked for; the test plays the engine's reports.
class FakePage : public StatusWebPage {
public:
    using StatusWebPage::StatusWebPage;
    // One recorded load call. navigation is the number the pool gave it, which later reports must
    // carry to count.
    struct Load {
        QUrl url;
        int timeoutMs;
        quint64 navigation;
    };
    QList<Load> loads;
    // Records the request instead of loading anything.
    void load(const QUrl &url, int timeoutMs, quint64 navigation) override { loads.append({url, timeoutMs, navigation}); }
    // Emits an event for the given load, or for the most recent one when load is -1.
    void report(Event event, int load = -1) { Q_EMIT navigationEvent(nav(load), event); }
    void fail(int code, const QString &domain, const QString &description, int load = -1)
    {
        Q_EMIT navigationFailed(nav(load), Failure{code, domain, description});
    }

private:
    // Needs at least one recorded load, and a load index below the number recorded.
    quint64 nav(int load) const { return loads.at(load < 0 ? loads.size() - 1 : load).navigation; }
};

StatusPage statusPage(const QString &id, const QString &url)
{
    StatusPage page;
    page.id = id;
    page.name = id;
    page.url = url;
    return page;
}

using State = StatusPagePool::PageState;
using NavError = StatusPagePool::NavError;

class StatusPagePoolTest : public ::testing::Test {
protected:
    StatusPagePoolTest() : logger(logDir.path())
    {
        // Starts a launch before the pool logs, so the pool's lines land in this launch's log.
        logger.startNewLaunch();
    }

    // The messages of the pool's lines, each checked to be a launch-log line from the pool.
    QStringList poolLines()
    {
        // Flushes first, so lines still buffered are in the file before it is read.
        logger.flush();
        static const QRegularExpression line(
            QStringLiteral(R"(^\[[^\]]+\] \[(INFO|ERROR)\] (WebPage .*)  · \(StatusPagePool\.cpp:\d+ start\(\)\)$)"));
        QStringList messages;
        for (const QString &text : QString::fromUtf8(readFileBytes(logger.logPath())).split(QLatin1Char('\n'))) {
            // Lines from anywhere else are skipped, and every "WebPage" line must match the full
            // pattern.
            if (!text.contains(QLatin1String("WebPage ")))
                continue;
            const auto match = line.match(text);
            EXPECT_TRUE(match.hasMatch()) << text.toStdString();
            // Keeps the level and the message, so the tests compare text without timestamps or
            // source lines.
            messages << match.captured(1) + QLatin1Char(' ') + match.captured(2);
        }
        return messages;
    }

    // The cast holds because the pool's factory below makes only FakePage objects.
    FakePage *fake(StatusWebPage *page) { return static_cast<FakePage *>(page); }

    TempHome home;
    QTemporaryDir logDir;
    AppLogger logger;
    // Counts factory calls, so the tests can tell a page was reused rather than remade.
    int made = 0;
    StatusPagePool pool{[this](QObject *parent) {
                            ++made;
                            return new FakePage(parent);
                        },
                        nullptr, &logger};
};

TEST_F(StatusPagePoolTest, MakesOnePagePerIdAndLoadsOnlyWhenTheAddressChanges)
{
    const StatusPage status = statusPage(QStringLiteral("a"), QStringLiteral("https://status.example.com/x"));
    FakePage *page = fake(pool.page(status));
    ASSERT_EQ(page->loads.size(), 1);
    EXPECT_EQ(page->loads[0].url, QUrl(QStringLiteral("https://status.example.com/x")));
    // With no timeout given, a load gets 60000 ms.
    EXPECT_EQ(page->loads[0].timeoutMs, 60000);
    EXPECT_EQ(pool.lastLoadedURL(status.id), status.url);
    // A load is under way, with no error, as soon as page() returns.
    EXPECT_EQ(pool.navigationState(status.id), (State{true, std::nullopt}));

    // The same id and address return the same page without another load.
    EXPECT_EQ(pool.page(status), page);
    EXPECT_EQ(page->loads.size(), 1);

    const StatusPage moved = statusPage(status.id, QStringLiteral("https://other.example.com"));
    // The same id with a new address reuses the page and loads again, so the factory has still run
    // once.
    EXPECT_EQ(pool.page(moved), page);
    ASSERT_EQ(page->loads.size(), 2);
    EXPECT_EQ(pool.lastLoadedURL(status.id), moved.url);
    EXPECT_EQ(made, 1);
}

TEST_F(StatusPagePoolTest, AnAddressThatDoesNotParseMakesABlankPageAndIsTriedAgainNextTime)
{
    QSignalSpy changes(&pool, &StatusPagePool::navigationStateChanged);
    // The blank in the host makes this address fail to parse.
    const StatusPage broken = statusPage(QStringLiteral("b"), QStringLiteral("https://exa mple.com"));
    FakePage *page = fake(pool.page(broken));
    ASSERT_TRUE(page);
    // The page is still made, but nothing is loaded, no address is recorded, the state stays
    // default and no signal is sent.
    EXPECT_TRUE(page->loads.isEmpty());
    EXPECT_FALSE(pool.lastLoadedURL(broken.id));
    EXPECT_EQ(pool.navigationState(broken.id), State{});
    EXPECT_EQ(changes.count(), 0);

    // A later call with an address that parses loads on the same page.
    EXPECT_EQ(pool.page(statusPage(broken.id, QStringLiteral("https://example.com"))), page);
    EXPECT_EQ(page->loads.size(), 1);
}

TEST_F(StatusPagePoolTest, EventsDriveTheStateAndTheLogLines)
{
    const QString id = QStringLiteral("c");
    // The mixed-case host is logged in lower case, as the expected lines show.
    FakePage *page = fake(pool.page(statusPage(id, QStringLiteral("https://Status.Example.com/"))));
    page->report(StatusWebPage::Event::StartedProvisionalNavigation);
    EXPECT_EQ(pool.navigationState(id), (State{true, std::nullopt}));
    page->report(StatusWebPage::Event::ReceivedServerRedirect);
    page->report(StatusWebPage::Event::Committed);
    // The redirect and commit keep the load running. Only Finished ends it.
    EXPECT_EQ(pool.navigationState(id), (State{true, std::nullopt}));
    page->report(StatusWebPage::Event::Finished);
    EXPECT_EQ(pool.navigationState(id), (State{false, std::nullopt}));

    // A page without a host is logged as "?".
    FakePage *local = fake(pool.page(statusPage(QStringLiteral("d"), QStringLiteral("file:///tmp/status.html"))));
    ASSERT_EQ(local->loads.size(), 1);
    local->report(StatusWebPage::Event::StartedProvisionalNavigation);

    EXPECT_EQ(poolLines(), (QStringList{
                               QStringLiteral("INFO WebPage status.example.com: started"),
                               QStringLiteral("INFO WebPage status.example.com: redirect"),
                               QStringLiteral("INFO WebPage status.example.com: committed"),
                               QStringLiteral("INFO WebPage status.example.com: finished"),
                               QStringLiteral("INFO WebPage ?: started"),
                           }));
}

TEST_F(StatusPagePoolTest, AFailureIsStoredAndLoggedWithItsSpanishMessage)
{
    FakePage *refused = fake(pool.page(statusPage(QStringLiteral("r"), QStringLiteral("http://127.0.0.1:9/"))));
    refused->report(StatusWebPage::Event::StartedProvisionalNavigation);
    refused->fail(-102, QStringLiteral("ConnectionErrorDomain"), QStringLiteral("net::ERR_CONNECTION_REFUSED"));
    // A failure ends the load and stores its code and domain with the message from navErrorMessage
    // in place of the engine's text.
    EXPECT_EQ(pool.navigationState(QStringLiteral("r")),
              (State{false, NavError{-102, QStringLiteral("ConnectionErrorDomain"),
                                     QStringLiteral("No se pudo conectar al servidor.")}}));

    // A cancelled load keeps its error, with an empty message, and is still logged.
    FakePage *aborted = fake(pool.page(statusPage(QStringLiteral("x"), QStringLiteral("https://a.example"))));
    aborted->fail(-3, QStringLiteral("InternalErrorDomain"), QStringLiteral("net::ERR_ABORTED"));
    EXPECT_EQ(pool.navigationState(QStringLiteral("x")).lastError,
              (NavError{-3, QStringLiteral("InternalErrorDomain"), QString()}));

    // Reports after the load ended change nothing.
    aborted->report(StatusWebPage::Event::StartedProvisionalNavigation);
    EXPECT_FALSE(pool.navigationState(QStringLiteral("x")).isLoading);

    // A failure is logged at ERROR as domain, code, a dash and the message. With an empty message,
    // the line ends at the dash.
    EXPECT_EQ(poolLines(),
              (QStringList{
                  QStringLiteral("INFO WebPage 127.0.0.1: started"),
                  QString::fromUtf8("ERROR WebPage 127.0.0.1 failed: ConnectionErrorDomain -102 — No se pudo conectar al servidor."),
                  QString::fromUtf8("ERROR WebPage a.example failed: InternalErrorDomain -3 — "),
              }));
}

// navErrorMessage maps particular domain-and-code pairs to fixed messages and otherwise returns
// the engine's text. The domain matters as well as the code: -7 maps in InternalErrorDomain but
// not in FtpErrorDomain.
TEST_F(StatusPagePoolTest, ErrorMessages)
{
    const struct {
        const char *domain;
        int code;
        const char *message;
    } cases[] = {
        {"InternalErrorDomain", -7, "El servidor no respondió a tiempo."},
        {"ConnectionErrorDomain", -118, "El servidor no respondió a tiempo."},
        {"ConnectionErrorDomain", -105, "No se pudo resolver el DNS del dominio."},
        {"DnsErrorDomain", -137, "No se pudo resolver el DNS del dominio."},
        {"ConnectionErrorDomain", -109, "No se pudo conectar al servidor."},
        {"ConnectionErrorDomain", -101, "Se perdió la conexión durante la carga."},
        {"ConnectionErrorDomain", -106, "Sin conexión a Internet."},
        {"HttpErrorDomain", -324, "El servidor devolvió una respuesta inválida."},
        {"ConnectionErrorDomain", -107, "Falló la conexión TLS/SSL."},
        {"CertificateErrorDomain", -202, "El certificado del servidor no es confiable."},
        {"InternalErrorDomain", -3, ""},
        // The engine's own text: other codes, HTTP statuses and other domains.
        {"ConnectionErrorDomain", -199, "engine text"},
        {"HttpErrorDomain", 404, "engine text"},
        {"FtpErrorDomain", -7, "engine text"},
    };
    for (const auto &c : cases) {
        // Names the case, so a failing row can be found in the table.
        SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
        EXPECT_EQ(StatusPagePool::navErrorMessage(QString::fromUtf8(c.domain), c.code, QStringLiteral("engine text")),
                  QString::fromUtf8(c.message));
    }
}

TEST_F(StatusPagePoolTest, ARestartedLoadLeavesNoTraceOfTheOneItReplaced)
{
    const QString id = QStringLiteral("e");
    FakePage *page = fake(pool.page(statusPage(id, QStringLiteral("https://e.example"))));
    page->report(StatusWebPage::Event::StartedProvisionalNavigation, 0);
    // Calling start directly with the same address begins a second load under a new navigation
    // number.
    pool.start(QUrl(QStringLiteral("https://e.example")), page, id);
    ASSERT_EQ(page->loads.size(), 2);
    EXPECT_NE(page->loads[0].navigation, page->loads[1].navigation);

    // The failure and finish below carry load 0's navigation number. They are ignored, so the
    // state stays loading without an error and no lines are logged for them.
    page->fail(-3, QStringLiteral("InternalErrorDomain"), QStringLiteral("aborted"), 0);
    page->report(StatusWebPage::Event::Finished, 0);
    EXPECT_EQ(pool.navigationState(id), (State{true, std::nullopt}));

    page->report(StatusWebPage::Event::Finished, 1);
    EXPECT_EQ(pool.navigationState(id), (State{false, std::nullopt}));
    // Only load 0's start and load 1's finish were logged; starting the second load wrote no line.
    EXPECT_EQ(poolLines(), (QStringList{QStringLiteral("INFO WebPage e.example: started"),
                                        QStringLiteral("INFO WebPage e.example: finished")}));
}

TEST_F(StatusPagePoolTest, DiscardsFollowTheStoreAndTheNextShowStartsAfresh)
{
    StatusPagesStore store(QStringLiteral("status-pages.json"));
    store.add(QStringLiteral("Uno"), QStringLiteral("https://uno.example"), false);
    const StatusPage status = store.pages().first();
    pool.bindDiscards(store);
    // Because the second binding replaces the first, one store change brings a single discard and
    // a single signal.
    pool.bindDiscards(store); // binding again replaces the earlier binding

    QPointer<FakePage> first = fake(pool.page(status));
    first->report(StatusWebPage::Event::StartedProvisionalNavigation);
    QSignalSpy changes(&pool, &StatusPagePool::navigationStateChanged);

    // Disabling the page in the store leads the pool to discard it.
    store.setEnabled(status.id, false);
    // Delivery comes on a later turn of the event loop, after the store's change.
    EXPECT_TRUE(pool.holds(status.id));
    ASSERT_TRUE(waitUntil([&] { return !pool.holds(status.id); }));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(pool.lastLoadedURL(status.id));
    EXPECT_EQ(pool.navigationState(status.id), State{});
    // The page object itself is also destroyed later, not at once.
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));

    // Once it is enabled again, asking for the page makes a new one, the second page built, with a
    // fresh load.
    store.setEnabled(status.id, true);
    FakePage *second = fake(pool.page(status));
    EXPECT_EQ(made, 2);
    EXPECT_EQ(second->loads.size(), 1);

    // A discard of an id the pool does not hold still tells observers.
    pool.discard(QStringLiteral("unknown"));
    // The count of 3 includes the signal for this discard of an id the pool never held.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(StatusPagePoolTest, ADiscardedLoadReportsNothing)
{
    const QString id = QStringLiteral("f");
    FakePage *page = fake(pool.page(statusPage(id, QStringLiteral("https://f.example"))));
    // After a discard, the old page's reports are ignored. The state stays default and nothing is
    // logged.
    pool.discard(id);
    page->fail(-102, QStringLiteral("ConnectionErrorDomain"), QStringLiteral("refused"));
    EXPECT_EQ(pool.navigationState(id), State{});
    EXPECT_TRUE(poolLines().isEmpty());
}

} // namespace
