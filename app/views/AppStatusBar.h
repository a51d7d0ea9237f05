#pragma once

#include "app/PerformanceMonitor.h"
#include "ui/MetricDot.h"
#include "git/AppState.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QLabel;

// The thin bar at the bottom of every main container: the program's memory figure on the
// left; on the right the bulk Git run in progress or, when none runs, the last one's outcome.
// It only reads: the monitor for the figure (subscribed while on screen), AppState for the rest.
class AppStatusBar : public QWidget {
    Q_OBJECT
public:
    enum class ResultKind { allOk, allFailed, someFailed };

    // Below 200 green, below 600 yellow, below 1200 orange, else red (unrounded values).
    static QColor ramColor(double ramMB);
    // "%.0f MB" below 1000, else "%.2f GB" of ramMB / 1024.
    static QString formatRAM(double ramMB);
    // Up to three names joined by ", "; more: the first three and " +" the rest's count.
    static QString failedSummary(const QStringList &names);
    // In es_GT: "HH:mm:ss" today, "ayer HH:mm" yesterday, else "dd MMM HH:mm" (local time).
    static QString formatResultTime(const QDateTime &finishedAt, const QDateTime &now);
    // "Label: ok/total OK", with " · N fallidos" and one failed name per line when any failed.
    static QString bulkResultTooltip(const AppState::BulkResult &result);
    // The result as one sentence for a screen reader: the tooltip's text with the failed names
    // on its line.
    static QString bulkResultAnnouncement(const AppState::BulkResult &result);
    static ResultKind resultKind(const AppState::BulkResult &result);
    static QColor resultColor(ResultKind kind);

    // `app` may be null (nothing shown on the right).
    AppStatusBar(PerformanceMonitor &monitor, AppState *app, QWidget *parent = nullptr);

    // Shows the given bulk state: progress first, else the result, else nothing.
    void showBulk(const std::optional<AppState::BulkProgress> &progress,
                  const std::optional<AppState::BulkResult> &result);
    // The symbol of the shown result; nothing while no result is shown.
    std::optional<ResultKind> shownResultKind() const;
    // The clock that decides "today" and "yesterday" (tests).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class ResultSymbol;
    void refreshMemory();
    void refreshBulk();

    PerformanceMonitor &m_monitor;
    QPointer<AppState> m_app;
    std::function<QDateTime()> m_now;
    PerformanceMonitor::Subscription m_subscription; // held while on screen

    MetricDot *m_ramDot;
    QLabel *m_ramValue;

    QWidget *m_progressItem;
    QLabel *m_progressLabel;
    QLabel *m_progressCount;
    QLabel *m_progressFailed;

    QWidget *m_resultItem;
    ResultSymbol *m_resultSymbol;
    QLabel *m_resultLabel;
    QLabel *m_resultCount;
    ElidedLabel *m_resultFailed;
    QLabel *m_resultTime;

    bool m_sawRun = false;
};
