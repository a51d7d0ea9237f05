#pragma once

#include "app/PerformanceMonitor.h"
#include "ui/MetricDot.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// The performance block of the settings window: the memory and thread figures against their
// thresholds, what the memory figure means, and three buttons on the current launch log.
// Subscribes to the monitor while it is on screen.
class PerformancePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 380;

    // `logPath` empty means the shared launch log's current file.
    explicit PerformancePanel(PerformanceMonitor &monitor, QWidget *parent = nullptr,
                              const QString &logPath = {});

    // The thresholds look at the unrounded values: 199.6 MB is good and shows as "200 MB".
    static bool ramIsGood(double ramMB) { return ramMB < 200; }
    static bool threadsAreGood(int threads) { return threads < 30; }
    static QString formatRam(double ramMB);

    static QColor goodColor();
    static QColor warningColor();

    // Puts the whole file on the clipboard when it reads as valid UTF-8; otherwise leaves the
    // clipboard alone. Returns whether it copied.
    static bool copyFileText(const QString &path);

    QString logPath() const { return m_logPath; }

    bool hasHeightForWidth() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    PerformanceMonitor &m_monitor;
    QString m_logPath;
    PerformanceMonitor::Subscription m_subscription; // held while on screen
    MetricDot *m_ramDot;
    QLabel *m_ramValue;
    MetricDot *m_threadDot;
    QLabel *m_threadValue;
};
