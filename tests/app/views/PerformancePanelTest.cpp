/*
 * Tests for the performance panel. Each test feeds a PerformanceMonitor from a sampler that always
 * returns the same sample, so every figure the panel shows is known in advance. Labels, dots and
 * buttons are found by object name. The tests check the RAM and thread figures and their good or
 * warning colours, that the panel subscribes to the monitor only while on screen, and that the
 * launch log is copied to the clipboard only when the file reads as valid UTF-8.
 */
#include "app/PerformanceMonitor.h"
#include "app/views/PerformancePanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Converts megabytes to bytes and rounds to the nearest byte with +0.5 before truncating: 10 MB
// becomes 10485760 bytes.
PerformanceMonitor::Sampler fixed(double ramMB, int threads)
{
    return [=] {
        return PerformanceMonitor::Sample{quint64(ramMB * 1048576.0 + 0.5), threads};
    };
}

// A figure in warning shows its value text in the warning colour, so the test reads the label's
// window-text colour from its palette.
QColor valueColour(const QLabel *label) { return label->palette().color(QPalette::WindowText); }

TEST(PerformancePanel, FiguresAgainstTheirThresholds)
{
    struct Case {
        double ramMB;
        int threads;
        const char *ramText;
        bool ramGood;
        bool threadsGood;
    };
    // 199.6 MB is displayed as "200 MB" yet rated good, while exactly 200 MB is a warning, so the
    // rating uses the raw value; for threads, 29 is good and 30 is a warning.
    const Case cases[] = {
        {199.6, 29, "200 MB", true, true}, // the unrounded value decides
        {200.0, 30, "200 MB", false, false},
        {0.0, 0, "0 MB", true, true},
        {1536.4, 120, "1536 MB", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ramText);
        PerformanceMonitor monitor(fixed(c.ramMB, c.threads), 60000);
        // A log path that does not exist is enough here, since these cases never copy the log.
        PerformancePanel panel(monitor, nullptr, QStringLiteral("/nonexistent/last-launch.log"));
        panel.show();
        auto *ramValue = panel.findChild<QLabel *>(QStringLiteral("ramValue"));
        auto *threadsValue = panel.findChild<QLabel *>(QStringLiteral("threadsValue"));
        auto *ramDot = panel.findChild<MetricDot *>(QStringLiteral("ramDot"));
        auto *threadsDot = panel.findChild<MetricDot *>(QStringLiteral("threadsDot"));
        ASSERT_TRUE(ramValue && threadsValue && ramDot && threadsDot);

        EXPECT_EQ(ramValue->text(), QString::fromLatin1(c.ramText));
        // Plain text format, so a figure is never read as markup.
        EXPECT_EQ(ramValue->textFormat(), Qt::PlainText);
        EXPECT_EQ(threadsValue->text(), QString::number(c.threads));
        const QColor good = PerformancePanel::goodColor();
        const QColor warning = PerformancePanel::warningColor();
        EXPECT_EQ(ramDot->color(), c.ramGood ? good : warning);
        EXPECT_EQ(threadsDot->color(), c.threadsGood ? good : warning);
        EXPECT_EQ(valueColour(ramValue) == warning, !c.ramGood);
        EXPECT_EQ(valueColour(threadsValue) == warning, !c.threadsGood);
    }
}

TEST(PerformancePanel, SubscribesWhileOnScreenAndKeepsItsWidth)
{
    PerformanceMonitor monitor(fixed(10, 3), 60000);
    QWidget container;
    container.resize(900, 700);
    auto *layout = new QVBoxLayout(&container);
    auto *panel = new PerformancePanel(monitor, &container, QStringLiteral("/x/last-launch.log"));
    layout->addWidget(panel);
    // Creating the panel does not subscribe; subscribing waits until it is on screen.
    EXPECT_EQ(monitor.subscriberCount(), 0);

    container.show();
    EXPECT_EQ(monitor.subscriberCount(), 1);
    // The panel keeps a width of 380 even inside a 900-wide layout.
    EXPECT_EQ(panel->width(), 380);
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("ramValue"))->text(), "10 MB");

    container.hide();
    // A second hide must not unsubscribe twice: the count stays at 0 and sampling stops.
    container.hide();
    EXPECT_EQ(monitor.subscriberCount(), 0);
    EXPECT_FALSE(monitor.isSampling());
    container.show();
    EXPECT_EQ(monitor.subscriberCount(), 1);

    // Destroyed while shown: its subscription goes with it.
    delete panel;
    EXPECT_EQ(monitor.subscriberCount(), 0);
}

TEST(PerformancePanel, CopiesTheLogOnlyWhenItIsUtf8)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("last-launch.log"));
    const QString bad = dir.filePath(QStringLiteral("broken.log"));
    const QByteArray text = "[INFO] Initial setup complete\n[INFO] Año día ñ — ok\n";
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        QFile g(bad);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // A byte sequence that is not valid UTF-8 in the middle of a line.
        g.write("valid start \xC3\x28 then invalid\n");
    }
    QClipboard *clipboard = QGuiApplication::clipboard();

    clipboard->setText(QStringLiteral("before"));
    // A file that fails to decode, or one that is missing, returns false and leaves the clipboard
    // as it was.
    EXPECT_FALSE(PerformancePanel::copyFileText(bad));
    EXPECT_EQ(clipboard->text(), "before");
    EXPECT_FALSE(PerformancePanel::copyFileText(dir.filePath(QStringLiteral("missing.log"))));
    EXPECT_EQ(clipboard->text(), "before");

    EXPECT_TRUE(PerformancePanel::copyFileText(good));
    EXPECT_EQ(clipboard->text(), QString::fromUtf8(text));

    // The panel's button copies the log it was given.
    clipboard->setText(QStringLiteral("before"));
    PerformanceMonitor monitor(fixed(1, 1), 60000);
    PerformancePanel panel(monitor, nullptr, good);
    // The button copies the path given to the constructor; there is no path argument at click
    // time.
    panel.findChild<QToolButton *>(QStringLiteral("copyLog"))->click();
    EXPECT_EQ(clipboard->text(), QString::fromUtf8(text));
}

} // namespace
