/*
 * Samples the process's memory footprint and thread count on a repeating timer, but only while at
 * least one view is subscribed. subscribe and unsubscribe keep a count that starts and stops the
 * timer. Subscription gives each view an idempotent hold that it releases on destruction.
 */
#include "app/PerformanceMonitor.h"

#include "platform/ProcSelf.h"

#include <algorithm>

PerformanceMonitor &PerformanceMonitor::shared()
{
    // Created on the heap and never deleted, so it takes no part in static destruction at exit.
    static PerformanceMonitor *instance = new PerformanceMonitor; // lives for the whole run
    return *instance;
}

PerformanceMonitor::Sample PerformanceMonitor::sampleProcess()
{
    return Sample{ProcSelf::footprintBytes(), ProcSelf::threadCount()};
}

PerformanceMonitor::PerformanceMonitor(Sampler sampler, int intervalMs, QObject *parent)
    : QObject(parent), m_sampler(std::move(sampler))
{
    m_timer.setInterval(intervalMs);
    m_timer.setSingleShot(false);
    // The timer is a member: it cannot outlive the monitor, and stops with it.
    connect(&m_timer, &QTimer::timeout, this, &PerformanceMonitor::sample);
}

PerformanceMonitor::~PerformanceMonitor() { m_timer.stop(); }

void PerformanceMonitor::subscribe()
{
    ++m_subscriberCount;
    if (m_timer.isActive())
        return;
    // A new first subscriber gets figures at once instead of after the first interval.
    sample();
    m_timer.start();
}

void PerformanceMonitor::unsubscribe()
{
    // Clamped at zero, so an extra unsubscribe cannot make the next subscribe miss the restart.
    m_subscriberCount = std::max(0, m_subscriberCount - 1);
    if (m_subscriberCount == 0)
        m_timer.stop();
}

void PerformanceMonitor::Subscription::setActive(bool active)
{
    // Repeated shows or hides are absorbed here, so the monitor's count moves at most once each
    // way.
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        m_monitor.subscribe();
    else
        m_monitor.unsubscribe();
}

void PerformanceMonitor::sample()
{
    // Both queries first, then each figure is published on its own.
    const Sample s = m_sampler ? m_sampler() : Sample{};
    // Converts bytes to MiB: 104857600 bytes gives 100.0; a failed query reads as 0.
    m_ramMB = s.footprintBytes ? double(*s.footprintBytes) / 1024.0 / 1024.0 : 0.0;
    // Both signals fire on every sample, even when the value has not changed.
    Q_EMIT ramMBChanged(m_ramMB);
    m_threadCount = s.threadCount;
    Q_EMIT threadCountChanged(m_threadCount);
}
