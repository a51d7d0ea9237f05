/*
 * Tests the status bar. Static formatters are checked for the memory figure, failure summaries,
 * tooltips and finish times. The widget shows either a bulk run's progress or its last result,
 * plus a memory figure fed by a PerformanceMonitor that it subscribes to only while shown.
 * Children are found by object name, so renaming one breaks these tests. The last test drives a
 * real AppState bulk run through promises resolved by hand, so the bar is checked through
 * AppState's own updates rather than direct showBulk calls.
 */
#include "app/PerformanceMonitor.h"
#include "ui/SystemColors.h"
#include "app/views/AppStatusBar.h"
#include "app/views/PerformancePanel.h"
#include "git/StationStore.h"
#include "ui/ElidedLabel.h"

#include "TempHome.h"

#include <QAccessible>
#include <QLabel>
#include <QLocale>
#include <QPromise>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using BulkProgress = AppState::BulkProgress;
using BulkResult = AppState::BulkResult;

TEST(AppStatusBarFormat, MemoryFigureAndColour)
{
    struct Case {
        double ramMB;
        const char *text;
        QColor colour;
    };
    const Case cases[] = {
        {0, "0 MB", SystemColors::green()},
        {199.9, "200 MB", SystemColors::green()}, // unrounded value decides the colour
        {200, "200 MB", SystemColors::yellow()},
        {599.99, "600 MB", SystemColors::yellow()},
        {600, "600 MB", SystemColors::orange()},
        {999.7, "1000 MB", SystemColors::orange()},
        {1000, "0.98 GB", SystemColors::orange()},
        {1200, "1.17 GB", SystemColors::red()},
        {4096, "4.00 GB", SystemColors::red()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppStatusBar::formatRAM(c.ramMB), QString::fromLatin1(c.text));
        EXPECT_EQ(AppStatusBar::ramColor(c.ramMB), c.colour);
    }
}

// Up to three names are joined by ", ". Beyond that, only the first three show, followed by "+"
// and the count of the rest: five names give "a, b, c +2". The tooltip puts every failed name on
// its own line, with no limit.
TEST(AppStatusBarFormat, FailedSummaryAndTooltip)
{
    EXPECT_EQ(AppStatusBar::failedSummary({}), "");
    EXPECT_EQ(AppStatusBar::failedSummary({"a"}), "a");
    EXPECT_EQ(AppStatusBar::failedSummary({"a", "b", "c"}), "a, b, c");
    EXPECT_EQ(AppStatusBar::failedSummary({"a", "b", "c", "d"}), "a, b, c +1");
    EXPECT_EQ(AppStatusBar::failedSummary({"a", "b", "c", "d", "e"}), "a, b, c +2");

    EXPECT_EQ(AppStatusBar::bulkResultTooltip({"Fetch", 12, 12, {}, {}}), "Fetch: 12/12 OK");
    EXPECT_EQ(AppStatusBar::bulkResultTooltip({"Pull", 10, 12, {"api", "web"}, {}}),
              QString::fromUtf8("Pull: 10/12 OK \xC2\xB7 2 fallidos\napi\nweb"));
    EXPECT_EQ(AppStatusBar::bulkResultTooltip({"Push", 0, 4, {"a", "b", "c", "d"}, {}}),
              QString::fromUtf8("Push: 0/4 OK \xC2\xB7 4 fallidos\na\nb\nc\nd"));
}

// The fixed "now" keeps results independent of the clock. The same local day shows seconds,
// midnight included. The day before shows "ayer" with hours and minutes. Anything older shows a
// two-digit day and the locale's short month name.
TEST(AppStatusBarFormat, ResultTimeTodayYesterdayAndOlder)
{
    const QLocale es(QStringLiteral("es_GT"));
    const QDateTime now(QDate(2024, 9, 12), QTime(10, 15, 0), Qt::LocalTime);
    struct Case {
        QDateTime finished;
        QString text;
    };
    const QString september = es.monthName(9, QLocale::ShortFormat);
    const Case cases[] = {
        {QDateTime(QDate(2024, 9, 12), QTime(14, 3, 27), Qt::LocalTime), "14:03:27"},
        {QDateTime(QDate(2024, 9, 12), QTime(0, 0, 0), Qt::LocalTime), "00:00:00"},
        {QDateTime(QDate(2024, 9, 11), QTime(23, 59, 59), Qt::LocalTime), "ayer 23:59"},
        {QDateTime(QDate(2024, 9, 11), QTime(14, 3, 27), Qt::LocalTime), "ayer 14:03"},
        {QDateTime(QDate(2024, 9, 10), QTime(14, 3, 27), Qt::LocalTime), "10 " + september + " 14:03"},
        {QDateTime(QDate(2024, 1, 2), QTime(9, 5, 0), Qt::LocalTime),
         "02 " + es.monthName(1, QLocale::ShortFormat) + " 09:05"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AppStatusBar::formatResultTime(c.finished, now), c.text);
    }
    // A UTC time is judged by the local day it falls on.
    const QDateTime utc = QDateTime(QDate(2024, 9, 12), QTime(14, 3, 27), Qt::LocalTime).toUTC();
    // The UTC value is the local 14:03:27 converted, so it must come back as today's local time.
    EXPECT_EQ(AppStatusBar::formatResultTime(utc, now), "14:03:27");
}

// Members are destroyed in reverse order, so the bar goes before the monitor it may be subscribed
// to. With a null AppState, the bar changes only through showBulk calls.
class AppStatusBarWidget : public testing::Test {
protected:
    // Looks up a child by its object name, so the name must match the widget's exactly.
    QString text(const char *name) const
    {
        return bar->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
    bool shown(const char *name) const
    {
        return !bar->findChild<QWidget *>(QString::fromLatin1(name))->isHidden();
    }

    // 250 << 20 bytes is 250 MB, the figure the bar should show once subscribed.
    PerformanceMonitor monitor{[] { return PerformanceMonitor::Sample{quint64(250) << 20, 5}; }, 60000};
    std::unique_ptr<AppStatusBar> bar = std::make_unique<AppStatusBar>(monitor, nullptr);
};

// While a run is in progress, the last result is hidden and no result kind is reported.
TEST_F(AppStatusBarWidget, ProgressHidesTheResult)
{
    const QDateTime now = QDateTime::currentDateTime();
    const BulkResult last{"Fetch", 12, 12, {}, now};

    bar->showBulk(BulkProgress{"Pull", 3, 10, {}}, last);
    EXPECT_TRUE(shown("progressItem"));
    EXPECT_FALSE(shown("resultItem"));
    EXPECT_EQ(text("progressLabel"), "Pull");
    EXPECT_EQ(text("progressCount"), "3/10");
    EXPECT_FALSE(shown("progressFailed"));
    EXPECT_EQ(bar->shownResultKind(), std::nullopt);

    // One failed name makes the failure text appear with its count.
    bar->showBulk(BulkProgress{"Pull", 4, 10, {"api"}}, last);
    EXPECT_TRUE(shown("progressFailed"));
    EXPECT_EQ(text("progressFailed"), QString::fromUtf8("\xC2\xB7 1 fallidos"));

    // With neither progress nor a result, both items hide.
    bar->showBulk(std::nullopt, std::nullopt);
    EXPECT_FALSE(shown("progressItem"));
    EXPECT_FALSE(shown("resultItem"));
}

// The kind follows the counts: all succeeded is allOk, none is allFailed, some is someFailed. The
// count's colour comes from resultColor for that kind. The failure text uses the same summary as
// failedSummary.
TEST_F(AppStatusBarWidget, ResultSymbolCountAndFailures)
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        BulkResult result;
        AppStatusBar::ResultKind kind;
        const char *count;
        const char *failed; // null: no failure text
    };
    const Case cases[] = {
        {{"Fetch", 12, 12, {}, now}, AppStatusBar::ResultKind::allOk, "12/12", nullptr},
        {{"Pull", 0, 5, {"a", "b", "c", "d", "e"}, now}, AppStatusBar::ResultKind::allFailed, "0/5",
         "· fallidos: a, b, c +2"},
        {{"Push", 4, 5, {"<b>web</b>"}, now}, AppStatusBar::ResultKind::someFailed, "4/5",
         "· fallidos: <b>web</b>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        bar->showBulk(std::nullopt, c.result);
        EXPECT_TRUE(shown("resultItem"));
        EXPECT_EQ(bar->shownResultKind(), c.kind);
        EXPECT_EQ(text("resultLabel"), c.result.label);
        EXPECT_EQ(text("resultCount"), QString::fromLatin1(c.count));
        EXPECT_EQ(bar->findChild<QLabel *>("resultCount")->palette().color(QPalette::WindowText),
                  AppStatusBar::resultColor(c.kind));
        EXPECT_EQ(text("resultTime"), AppStatusBar::formatResultTime(now, now));
        EXPECT_EQ(shown("resultFailed"), c.failed != nullptr);
        if (c.failed) {
            EXPECT_EQ(bar->findChild<ElidedLabel *>("resultFailed")->text(), QString::fromUtf8(c.failed));
        }
        // The tooltip shows folder names as text, never as markup.
        const QString tooltip = bar->findChild<QWidget *>("resultItem")->toolTip();
        EXPECT_FALSE(tooltip.contains("<b>web"));
        // A screen reader gets the help as the text itself, with no tags to read aloud.
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(bar->findChild<QWidget *>("resultItem"));
        const QString spoken = item->text(QAccessible::Description);
        EXPECT_EQ(spoken, AppStatusBar::bulkResultTooltip(c.result));
        EXPECT_FALSE(spoken.contains(QLatin1String("<p>")));
    }
}

// Before showing there is no subscription and the label still reads "0 MB" in green. Showing
// subscribes once and takes a sample at once, so 250 MB turns the dot yellow. Hiding unsubscribes,
// and destroying a shown bar also leaves no subscriber.
TEST_F(AppStatusBarWidget, MemoryFigureFollowsTheMonitorWhileShown)
{
    EXPECT_EQ(text("ramValue"), "0 MB"); // before the first sample
    EXPECT_EQ(bar->findChild<MetricDot *>("ramDot")->color(), SystemColors::green());
    bar->show();
    EXPECT_EQ(monitor.subscriberCount(), 1);
    EXPECT_EQ(text("ramValue"), "250 MB");
    EXPECT_EQ(bar->findChild<MetricDot *>("ramDot")->color(), SystemColors::yellow());
    bar->hide();
    EXPECT_EQ(monitor.subscriberCount(), 0);
    bar->show();
    bar.reset();
    EXPECT_EQ(monitor.subscriberCount(), 0);
}

// The bar follows AppState's own bulk run: progress while it runs, then the result.
TEST(AppStatusBarWithAppState, FollowsABulkRun)
{
    TempHome home;
    // Stubbed services: no repositories are scanned, a fixed host name is used, and zero pauses
    // let the run go on without waiting.
    AppState::Services services;
    services.scanRepos = [](const QString &, const QSet<QString> &) { return QStringList(); };
    services.hostName = [] { return QStringLiteral("host"); };
    services.batchPause = std::chrono::milliseconds(0);
    services.finalPause = std::chrono::milliseconds(0);
    AppState app(services);
    PerformanceMonitor monitor([] { return PerformanceMonitor::Sample{}; }, 60000);
    AppStatusBar bar(monitor, &app);

    std::vector<std::shared_ptr<QPromise<bool>>> promises;
    // Each operation hands back the future of a started promise kept in promises, so the test
    // decides when, and with what result, each repository finishes.
    auto operation = [&](const QString &) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        promises.push_back(promise);
        return promise->future();
    };
    QFuture<void> run = app.runBulk(QStringLiteral("Fetch"),
                                    QStringList{"/r/alpha", "/r/beta"}, operation);
    // Both operations must have begun before progress is read, which then shows 0 of 2 done.
    ASSERT_TRUE(waitUntil([&] { return promises.size() == 2; }));
    auto *progress = bar.findChild<QWidget *>("progressItem");
    EXPECT_FALSE(progress->isHidden());
    EXPECT_EQ(bar.findChild<QLabel *>("progressCount")->text(), "0/2");

    // alpha succeeds and beta fails, giving 1/2 and someFailed. The failure text shows the
    // folder's last path component, "beta".
    promises[0]->addResult(true);
    promises[0]->finish();
    promises[1]->addResult(false);
    promises[1]->finish();
    ASSERT_TRUE(waitUntil([&] { return run.isFinished(); }));
    EXPECT_TRUE(progress->isHidden());
    EXPECT_EQ(bar.shownResultKind(), AppStatusBar::ResultKind::someFailed);
    EXPECT_EQ(bar.findChild<QLabel *>("resultCount")->text(), "1/2");
    EXPECT_EQ(bar.findChild<ElidedLabel *>("resultFailed")->text(), QString::fromUtf8("· fallidos: beta"));
}

} // namespace
