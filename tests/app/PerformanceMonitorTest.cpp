#include "app/PerformanceMonitor.h"

#include "TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A sampler that counts its calls and hands out whatever the test sets.
struct FakeSampler {
    int calls = 0;
    PerformanceMonitor::Sample next{quint64(1048576), 7};

    PerformanceMonitor::Sampler fn()
    {
        return [this] {
            ++calls;
            return next;
        };
    }
};

TEST(PerformanceMonitor, SamplesOnlyWhileSubscribed)
{
    FakeSampler sampler;
    PerformanceMonitor monitor(sampler.fn(), 5);
    EXPECT_EQ(sampler.calls, 0);
    EXPECT_FALSE(monitor.isSampling());

    monitor.subscribe();
    EXPECT_EQ(sampler.calls, 1); // the first subscriber gets a sample at once
    monitor.subscribe();
    EXPECT_EQ(sampler.calls, 1); // a second one neither samples nor starts a second timer
    EXPECT_EQ(monitor.subscriberCount(), 2);

    monitor.unsubscribe();
    EXPECT_TRUE(monitor.isSampling());
    const int afterOneLeft = sampler.calls;
    ASSERT_TRUE(waitUntil([&] { return sampler.calls >= afterOneLeft + 2; }));

    monitor.unsubscribe();
    EXPECT_FALSE(monitor.isSampling());
    EXPECT_EQ(monitor.subscriberCount(), 0);

    // A stray unsubscribe stays at 0; the next subscribe starts again with a fresh sample.
    monitor.unsubscribe();
    EXPECT_EQ(monitor.subscriberCount(), 0);
    const int beforeRestart = sampler.calls;
    monitor.subscribe();
    EXPECT_EQ(monitor.subscriberCount(), 1);
    EXPECT_EQ(sampler.calls, beforeRestart + 1);
    EXPECT_TRUE(monitor.isSampling());
}

TEST(PerformanceMonitor, StrayUnsubscribeStopsTheTimer)
{
    FakeSampler sampler;
    PerformanceMonitor monitor(sampler.fn(), 5);
    monitor.subscribe();
    monitor.unsubscribe();
    monitor.unsubscribe();
    EXPECT_EQ(monitor.subscriberCount(), 0);
    EXPECT_FALSE(monitor.isSampling());
}

// Unbalanced show/hide events of one view never take another view's subscription away.
TEST(PerformanceMonitor, ViewSubscriptionsCountOnceEach)
{
    FakeSampler sampler;
    PerformanceMonitor monitor(sampler.fn(), 60000);
    PerformanceMonitor::Subscription panel(monitor);
    {
        PerformanceMonitor::Subscription bar(monitor);
        bar.setActive(true);
        bar.setActive(true);
        panel.setActive(true);
        EXPECT_EQ(monitor.subscriberCount(), 2);

        panel.setActive(false);
        panel.setActive(false); // a second hide
        EXPECT_EQ(monitor.subscriberCount(), 1);
        EXPECT_TRUE(monitor.isSampling());
    } // the bar goes away while shown
    EXPECT_EQ(monitor.subscriberCount(), 0);
    EXPECT_FALSE(monitor.isSampling());
}

TEST(PerformanceMonitor, PublishesMebibytesAndThreadsAndZeroOnFailure)
{
    FakeSampler sampler;
    sampler.next = {quint64(300) * 1048576 + 524288, 42};
    PerformanceMonitor monitor(sampler.fn(), 60000);
    QSignalSpy ram(&monitor, &PerformanceMonitor::ramMBChanged);
    QSignalSpy threads(&monitor, &PerformanceMonitor::threadCountChanged);

    monitor.subscribe();
    EXPECT_DOUBLE_EQ(monitor.ramMB(), 300.5);
    EXPECT_EQ(monitor.threadCount(), 42);
    EXPECT_EQ(ram.count(), 1);
    EXPECT_EQ(threads.count(), 1);

    monitor.unsubscribe();
    EXPECT_DOUBLE_EQ(monitor.ramMB(), 300.5); // figures keep their values while idle

    sampler.next = {std::nullopt, 0};
    monitor.subscribe();
    EXPECT_EQ(monitor.ramMB(), 0.0);
    EXPECT_EQ(monitor.threadCount(), 0);
}

TEST(PerformanceMonitor, SharedInstanceReadsThisProcess)
{
    PerformanceMonitor &monitor = PerformanceMonitor::shared();
    EXPECT_EQ(&monitor, &PerformanceMonitor::shared());
    monitor.subscribe();
    EXPECT_GT(monitor.ramMB(), 0.0);
    EXPECT_GE(monitor.threadCount(), 1);
    monitor.unsubscribe();
    EXPECT_FALSE(monitor.isSampling());
}

} // namespace
