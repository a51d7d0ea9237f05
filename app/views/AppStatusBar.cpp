/*
 * Shows the program's memory use and its bulk runs in one row at the bottom of a window. The
 * constructor builds three items: a RAM dot and value, a progress item for the run in progress and
 * a result item for the last finished run. It connects the PerformanceMonitor's ramMBChanged
 * signal to refreshMemory, and AppState's progress and result signals to refreshBulk, which hands
 * both values to showBulk. The static helpers turn numbers, names and times into the texts and
 * colours shown. m_sawRun carries state between showBulk calls, so a result is announced only for
 * a run whose progress this bar showed.
 */
#include "app/views/AppStatusBar.h"

#include "app/PerformanceMonitor.h"
#include "ui/SystemColors.h"
#include "app/views/PerformancePanel.h"
#include "ui/Accessibility.h"
#include "ui/ElidedLabel.h"
#include "ui/MiniSpinner.h"
#include "ui/SymbolIcon.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

// The result's symbol in its colour: a check in a disc, a cross in an octagon, or an exclamation
// mark in a triangle.
class AppStatusBar::ResultSymbol : public QWidget {
public:
    // Fixed at 11 pixels because paintEvent draws the symbol at width(); any other size would be
    // drawn at that size too.
    explicit ResultSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(11, 11); }

    void setKind(ResultKind kind)
    {
        m_kind = kind;
        update();
    }
    ResultKind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Function-level static: the table is built once and shared by every bar.
        static const QHash<ResultKind, QString> symbols{
            {ResultKind::allOk, QStringLiteral("checkmark.circle.fill")},
            {ResultKind::allFailed, QStringLiteral("xmark.octagon.fill")},
            {ResultKind::someFailed, QStringLiteral("exclamationmark.triangle.fill")},
        };
        QPainter p(this);
        // Asks SymbolIcon for a pixmap scaled by the device pixel ratio, so the symbol stays sharp
        // on high-density screens.
        p.drawPixmap(0, 0, SymbolIcon::pixmap(symbols.value(m_kind), width(), resultColor(m_kind), devicePixelRatioF()));
    }

private:
    ResultKind m_kind = ResultKind::allOk;
};

namespace {

// Makes each plain text label of the bar with its font, text colour and object name set in one
// place.
QLabel *label(QWidget *parent, const QFont &font, const QColor &colour, const QString &name)
{
    auto *l = new QLabel(parent);
    ViewStyle::makePlain(l);
    l->setFont(font);
    ViewStyle::setTextColor(l, colour);
    l->setObjectName(name);
    return l;
}

} // namespace

// Thresholds in MB, upper bound exclusive: 199.9 gives green, 200 gives yellow, 600 gives orange,
// and 1200 and above give red.
QColor AppStatusBar::ramColor(double ramMB)
{
    if (ramMB < 200)
        return SystemColors::green();
    if (ramMB < 600)
        return SystemColors::yellow();
    if (ramMB < 1200)
        return SystemColors::orange();
    return SystemColors::red();
}

// Below 1000 the value is whole megabytes (999.4 gives "999 MB"). From 1000 on it is divided by
// 1024: 1000 gives "0.98 GB" and 1536 gives "1.50 GB".
QString AppStatusBar::formatRAM(double ramMB)
{
    // QString::asprintf ignores the C locale, so the decimal point is always ".".
    if (ramMB < 1000)
        return QString::asprintf("%.0f MB", ramMB);
    return QString::asprintf("%.2f GB", ramMB / 1024.0);
}

// Up to three names are joined in full; more are cut to the first three plus a count. Five names
// give "a, b, c +2", and an empty list gives an empty string.
QString AppStatusBar::failedSummary(const QStringList &names)
{
    if (names.size() <= 3)
        return names.join(QStringLiteral(", "));
    return names.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(" +")
        + QString::number(names.size() - 3);
}

// Both times are compared as local dates. A run from today shows "HH:mm:ss", one from the day
// before shows the word "ayer" and the minutes, and anything older shows day, month name and
// minutes in the es_GT locale.
QString AppStatusBar::formatResultTime(const QDateTime &finishedAt, const QDateTime &now)
{
    const QLocale locale(QStringLiteral("es_GT"));
    const QDateTime local = finishedAt.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return locale.toString(local, QStringLiteral("HH:mm:ss"));
    if (local.date() == today.addDays(-1))
        return locale.toString(local, QStringLiteral("'ayer' HH:mm"));
    return locale.toString(local, QStringLiteral("dd MMM HH:mm"));
}

// With ok 3, total 5 and failures x and y, the result is "label: 3/5 OK · 2 fallidos", then x and
// y each on its own line. With no failures only the first part is returned.
QString AppStatusBar::bulkResultTooltip(const AppState::BulkResult &result)
{
    QString text = result.label + QStringLiteral(": ") + QString::number(result.ok)
        + QStringLiteral("/") + QString::number(result.total) + QStringLiteral(" OK");
    if (result.failed.isEmpty())
        return text;
    return text + QStringLiteral(" · ") + QString::number(result.failed.size())
        + QStringLiteral(" fallidos\n") + result.failed.join(QLatin1Char('\n'));
}

// Same head as the tooltip, but the failed names follow on the same line, separated by commas, so
// the text can be read aloud in one go.
QString AppStatusBar::bulkResultAnnouncement(const AppState::BulkResult &result)
{
    QString text = result.label + QStringLiteral(": ") + QString::number(result.ok) + QStringLiteral("/")
        + QString::number(result.total) + QStringLiteral(" OK");
    if (result.failed.isEmpty())
        return text;
    return text + QStringLiteral(" · ") + QString::number(result.failed.size()) + QStringLiteral(" fallidos: ")
        + result.failed.join(QStringLiteral(", "));
}

// The result depends on the failures first. An empty failed list is allOk even when ok is below
// total. With failures, ok of 0 or less is allFailed and anything else is someFailed.
AppStatusBar::ResultKind AppStatusBar::resultKind(const AppState::BulkResult &result)
{
    if (result.failed.isEmpty())
        return ResultKind::allOk;
    if (result.ok <= 0)
        return ResultKind::allFailed;
    return ResultKind::someFailed;
}

QColor AppStatusBar::resultColor(ResultKind kind)
{
    switch (kind) {
    case ResultKind::allOk:
        return SystemColors::green();
    case ResultKind::allFailed:
        return SystemColors::red();
    case ResultKind::someFailed:
        return SystemColors::yellow();
    }
    // Reached only with a value outside the three enumerators; it falls back to the allOk colour.
    return SystemColors::green();
}

// m_now is the clock that formatResultTime compares against; by default it is the current time.
AppStatusBar::AppStatusBar(PerformanceMonitor &monitor, AppState *app, QWidget *parent)
    : QWidget(parent),
      m_monitor(monitor),
      m_app(app),
      m_now([] { return QDateTime::currentDateTime(); }),
      m_subscription(monitor)
{
    setObjectName(QStringLiteral("appStatusBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setToolTip(QStringLiteral("RssAnon + swap del proceso principal — coincide con el monitor del sistema"));
    Accessibility::setRole(this, QAccessible::StatusBar);
    setAccessibleName(QStringLiteral("Barra de estado"));

    const QColor secondary = ViewStyle::secondary();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(8);

    // A 6-pixel dot that carries the same colour as the RAM value.
    m_ramDot = new MetricDot(6, this);
    m_ramDot->setObjectName(QStringLiteral("ramDot"));
    row->addWidget(m_ramDot, 0, Qt::AlignVCenter);
    auto *ramTitle = label(this, ViewStyle::font(9, QFont::DemiBold), secondary, QStringLiteral("ramTitle"));
    ramTitle->setText(QStringLiteral("RAM"));
    row->addWidget(ramTitle, 0, Qt::AlignVCenter);
    m_ramValue = label(this, ViewStyle::monospaced(10, QFont::DemiBold), SystemColors::green(), QStringLiteral("ramValue"));
    row->addWidget(m_ramValue, 0, Qt::AlignVCenter);
    // The stretch pushes the progress and result items to the right end of the bar.
    row->addStretch(1);

    // The bulk run in progress.
    m_progressItem = new QWidget(this);
    m_progressItem->setObjectName(QStringLiteral("progressItem"));
    // Read as one progress bar named by what it shows; its steps are not said one by one.
    Accessibility::setRole(m_progressItem, QAccessible::ProgressBar);
    auto *progress = new QHBoxLayout(m_progressItem);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    progress->addWidget(new MiniSpinner(m_progressItem), 0, Qt::AlignVCenter);
    m_progressLabel = label(m_progressItem, ViewStyle::font(9, QFont::DemiBold), secondary,
                            QStringLiteral("progressLabel"));
    m_progressCount = label(m_progressItem, ViewStyle::monospaced(10), ViewStyle::primary(),
                            QStringLiteral("progressCount"));
    m_progressFailed = label(m_progressItem, ViewStyle::font(9), SystemColors::orange(), QStringLiteral("progressFailed"));
    progress->addWidget(m_progressLabel, 0, Qt::AlignVCenter);
    progress->addWidget(m_progressCount, 0, Qt::AlignVCenter);
    progress->addWidget(m_progressFailed, 0, Qt::AlignVCenter);
    row->addWidget(m_progressItem, 0, Qt::AlignVCenter);

    // The last finished run.
    m_resultItem = new QWidget(this);
    m_resultItem->setObjectName(QStringLiteral("resultItem"));
    Accessibility::setRole(m_resultItem, QAccessible::StaticText);
    auto *result = new QHBoxLayout(m_resultItem);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(6);
    m_resultSymbol = new ResultSymbol(m_resultItem);
    m_resultLabel = label(m_resultItem, ViewStyle::font(9, QFont::DemiBold), secondary,
                          QStringLiteral("resultLabel"));
    m_resultCount = label(m_resultItem, ViewStyle::monospaced(10, QFont::DemiBold), SystemColors::green(),
                          QStringLiteral("resultCount"));
    m_resultFailed = new ElidedLabel(m_resultItem, Qt::ElideRight);
    m_resultFailed->setObjectName(QStringLiteral("resultFailed"));
    m_resultFailed->setFont(ViewStyle::font(9));
    m_resultFailed->setColor(secondary);
    // The separator uses half of the secondary colour's own alpha, so it is fainter than the texts
    // around it.
    auto *separator = label(m_resultItem, ViewStyle::font(9), ViewStyle::withOpacity(secondary, secondary.alphaF() * 0.5),
                            QStringLiteral("resultSeparator"));
    separator->setText(QStringLiteral("·"));
    m_resultTime = label(m_resultItem, ViewStyle::monospaced(9), secondary, QStringLiteral("resultTime"));
    result->addWidget(m_resultSymbol, 0, Qt::AlignVCenter);
    result->addWidget(m_resultLabel, 0, Qt::AlignVCenter);
    result->addWidget(m_resultCount, 0, Qt::AlignVCenter);
    // Stretch factor 1 makes the failed-names label the one that takes the spare width and is
    // elided when space runs short.
    result->addWidget(m_resultFailed, 1, Qt::AlignVCenter);
    result->addWidget(separator, 0, Qt::AlignVCenter);
    result->addWidget(m_resultTime, 0, Qt::AlignVCenter);
    row->addWidget(m_resultItem, 0, Qt::AlignVCenter);

    // Without an AppState, refreshBulk passes no progress and no result, so both bulk items stay
    // hidden.
    connect(&m_monitor, &PerformanceMonitor::ramMBChanged, this, &AppStatusBar::refreshMemory);
    if (m_app) {
        connect(m_app, &AppState::bulkProgressChanged, this, &AppStatusBar::refreshBulk);
        connect(m_app, &AppState::lastBulkResultChanged, this, &AppStatusBar::refreshBulk);
    }
    // Fills the bar at once instead of waiting for the first signal.
    refreshMemory();
    refreshBulk();
}

void AppStatusBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The subscription to the monitor is active only while the bar is on screen; hideEvent turns
    // it off again.
    m_subscription.setActive(true);
}

void AppStatusBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_subscription.setActive(false);
}

void AppStatusBar::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A half-pixel line in faint secondary colour along the top edge; antialiasing makes it draw
    // as a thin, light line.
    p.fillRect(QRectF(0, 0, width(), 0.5), ViewStyle::secondary(0.15));
}

void AppStatusBar::refreshMemory()
{
    const double ram = m_monitor.ramMB();
    const QColor colour = ramColor(ram);
    m_ramDot->setColor(colour);
    m_ramValue->setText(formatRAM(ram));
    ViewStyle::setTextColor(m_ramValue, colour);
}

void AppStatusBar::refreshBulk()
{
    if (m_app)
        showBulk(m_app->bulkProgress(), m_app->lastBulkResult());
    else
        showBulk(std::nullopt, std::nullopt);
}

std::optional<AppStatusBar::ResultKind> AppStatusBar::shownResultKind() const
{
    // Empty while no result is shown, including while a run is in progress.
    if (m_resultItem->isHidden())
        return std::nullopt;
    return m_resultSymbol->kind();
}

void AppStatusBar::showBulk(const std::optional<AppState::BulkProgress> &progress,
                            const std::optional<AppState::BulkResult> &result)
{
    if (progress) {
        m_progressLabel->setText(progress->label);
        m_progressCount->setText(QString::number(progress->done) + QLatin1Char('/')
                                 + QString::number(progress->total));
        m_progressFailed->setText(QStringLiteral("· ") + QString::number(progress->failed.size())
                                  + QStringLiteral(" fallidos"));
        m_progressFailed->setVisible(!progress->failed.isEmpty());
        // The accessible name joins the visible texts, for example "Pull 2/5 · 1 fallidos"; the
        // failed part is added only when there are failures.
        QString name = m_progressLabel->text() + QLatin1Char(' ') + m_progressCount->text();
        if (!progress->failed.isEmpty())
            name += QLatin1Char(' ') + m_progressFailed->text();
        m_progressItem->setAccessibleName(name);
    }
    m_progressItem->setVisible(progress.has_value());

    // A run in progress hides the previous result; the result comes back once the progress becomes
    // empty.
    const bool showResult = !progress && result;
    if (showResult) {
        const ResultKind kind = resultKind(*result);
        const QColor colour = resultColor(kind);
        m_resultSymbol->setKind(kind);
        m_resultLabel->setText(result->label);
        m_resultCount->setText(QString::number(result->ok) + QLatin1Char('/')
                               + QString::number(result->total));
        ViewStyle::setTextColor(m_resultCount, colour);
        m_resultFailed->setText(QStringLiteral("· fallidos: ") + failedSummary(result->failed));
        m_resultFailed->setVisible(!result->failed.isEmpty());
        m_resultTime->setText(formatResultTime(result->finishedAt, m_now()));
        // Folder names may hold markup characters: the tooltip is escaped plain text.
        m_resultItem->setToolTip(Qt::convertFromPlainText(bulkResultTooltip(*result), Qt::WhiteSpaceNormal));
        // A screen reader reads the tooltip's markup aloud: it gets the text itself.
        m_resultItem->setAccessibleDescription(bulkResultTooltip(*result));
        m_resultItem->setAccessibleName(bulkResultAnnouncement(*result));
        // The result of a run this bar saw is said, once: the user learns it is over, and which
        // ones failed. A result from before the bar came is not news.
        if (m_sawRun)
            Accessibility::announce(this, bulkResultAnnouncement(*result));
        // Cleared, so a later refresh that shows the same result again does not announce it a
        // second time.
        m_sawRun = false;
    }
    m_resultItem->setVisible(showResult);
    // Kept until the run's result comes: the end of the progress is published before it.
    if (progress)
        m_sawRun = true;
}
