#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

// The program's own memory figure and thread count, sampled every 3 seconds on the main
// thread, but only while at least one view shows them (the status bars, the settings panel).
// Views call subscribe() when they come on screen and unsubscribe() when they leave it.
class PerformanceMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(double ramMB READ ramMB NOTIFY ramMBChanged)
    Q_PROPERTY(int threadCount READ threadCount NOTIFY threadCountChanged)
public:
    struct Sample {
        std::optional<quint64> footprintBytes; // nothing when the memory query failed
        int threadCount = 0;                   // 0 when the thread query failed
    };
    using Sampler = std::function<Sample()>;

    static constexpr int defaultIntervalMs = 3000;

    // The one instance the views share, on the /proc sampler; made on first use (main thread).
    static PerformanceMonitor &shared();
    // The /proc reading of this process.
    static Sample sampleProcess();

    explicit PerformanceMonitor(Sampler sampler = sampleProcess,
                                int intervalMs = defaultIntervalMs, QObject *parent = nullptr);
    ~PerformanceMonitor() override;

    double ramMB() const { return m_ramMB; }
    int threadCount() const { return m_threadCount; }
    int subscriberCount() const { return m_subscriberCount; }
    bool isSampling() const { return m_timer.isActive(); }

    // The first subscriber takes a sample at once and starts the timer; later ones only count.
    void subscribe();
    // Never goes below 0; the last one out stops the timer (the figures keep their values).
    void unsubscribe();

    // One view's hold on the monitor. Show and hide events are not strictly paired (a
    // minimised window hides twice, a destroyed widget gets no hide event), so each view
    // keeps one of these: it subscribes and unsubscribes at most once each way, and lets go
    // when the view is destroyed.
    class Subscription {
    public:
        explicit Subscription(PerformanceMonitor &monitor) : m_monitor(monitor) {}
        ~Subscription() { setActive(false); }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;

        void setActive(bool active);
        bool isActive() const { return m_active; }
        PerformanceMonitor &monitor() const { return m_monitor; }

    private:
        PerformanceMonitor &m_monitor;
        bool m_active = false;
    };

Q_SIGNALS:
    void ramMBChanged(double ramMB);
    void threadCountChanged(int threadCount);

private:
    void sample();

    Sampler m_sampler;
    QTimer m_timer;
    double m_ramMB = 0;
    int m_threadCount = 0;
    int m_subscriberCount = 0;
};
