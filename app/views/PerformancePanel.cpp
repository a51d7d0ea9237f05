/*
 * Shows the process's RAM and thread figures from a PerformanceMonitor, each with a coloured dot
 * and a value judged against fixed thresholds. It also offers three buttons that open, reveal or
 * copy the launch log. The constructor builds the layout once, sets a fixed height computed for
 * the fixed width, and connects the monitor's change signals to refresh(), which repaints both
 * rows. The monitor subscription is switched on in showEvent and off in hideEvent, so it follows
 * visibility while the signal connections stay for the panel's whole life.
 */
#include "app/views/PerformancePanel.h"

#include "platform/AppLogger.h"
#include "app/PerformanceMonitor.h"
#include "ui/Divider.h"
#include "ui/SystemColors.h"
#include "ui/ViewStyle.h"
#include "platform/FileReveal.h"
#include "ui/SymbolIcon.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QStringDecoder>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    ViewStyle::makePlain(label);
    label->setFont(font);
    return label;
}

QLabel *markdownLabel(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The label renders the Markdown, so backtick spans appear as code rather than as literal
    // marks.
    label->setTextFormat(Qt::MarkdownText);
    label->setText(text);
    // A screen reader reads the text as shown: the code marks are drawn, never spoken.
    QTextDocument shown;
    shown.setMarkdown(text);
    label->setAccessibleName(shown.toPlainText());
    label->setWordWrap(true);
    label->setFont(ViewStyle::font(pixelSize));
    ViewStyle::setTextColor(label, ViewStyle::secondary());
    return label;
}

QToolButton *smallButton(const QString &title, const QIcon &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(ViewStyle::font(11));
    button->setIconSize(QSize(12, 12));
    return button;
}

} // namespace

QString PerformancePanel::formatRam(double ramMB)
{
    // The value is rounded to whole megabytes with no thousands separator, so 1234.4 shows as
    // "1234 MB".
    return QString::asprintf("%.0f MB", ramMB);
}

QColor PerformancePanel::goodColor()
{
    return SystemColors::green();
}

QColor PerformancePanel::warningColor()
{
    return SystemColors::orange();
}

bool PerformancePanel::copyFileText(const QString &path)
{
    // Each failure path (open, read, decode) returns before the clipboard is touched. An empty
    // file decodes without error and leaves an empty string on the clipboard.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    // Strict decoding: a log that is not UTF-8 is not copied at all rather than mangled.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Cleared first so that no other format from an earlier copy survives beside the new text.
    clipboard->clear();
    clipboard->setText(text);
    return true;
}

PerformancePanel::PerformancePanel(PerformanceMonitor &monitor, QWidget *parent,
                                   const QString &logPath)
    : QWidget(parent),
      m_monitor(monitor),
      m_logPath(logPath.isEmpty() ? AppLogger::shared().logPath() : logPath),
      m_subscription(monitor)
{
    // Fixed at 380 px; the button flow and the final height below both depend on this width.
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    column->addWidget(plainLabel(QStringLiteral("Rendimiento"), ViewStyle::headline(), this));

    const QFont valueFont = ViewStyle::monospaced(12, QFont::DemiBold);
    // Each row gets object names built from `name`, for example "ramDot" and "ramValue", so its
    // widgets can be found by name later.
    auto metricRow = [&](const QString &label, MetricDot *&dot, QLabel *&value,
                         const QString &name) {
        auto *row = new QHBoxLayout;
        dot = new MetricDot(8, this);
        dot->setObjectName(name + QStringLiteral("Dot"));
        row->addWidget(dot);
        row->addWidget(plainLabel(label, ViewStyle::font(12), this));
        row->addStretch(1);
        value = plainLabel(QString(), valueFont, this);
        value->setObjectName(name + QStringLiteral("Value"));
        row->addWidget(value);
        column->addLayout(row);
    };
    metricRow(QStringLiteral("RAM (footprint)"), m_ramDot, m_ramValue, QStringLiteral("ram"));
    metricRow(QStringLiteral("Threads"), m_threadDot, m_threadValue, QStringLiteral("threads"));

    auto *explanation = markdownLabel(
        QStringLiteral("La RAM mostrada es `RssAnon + swap` — el mismo número que ves en el "
                       "monitor del sistema. Si querés ver desglose de procesos hijos (motor web, "
                       "etc.), abrí el monitor del sistema."),
        10, this);
    explanation->setContentsMargins(0, 2, 0, 0);
    column->addWidget(explanation);

    column->addWidget(new Divider(this));

    auto *logsTitle = plainLabel(QStringLiteral("Logs de la app"),
                                 ViewStyle::font(11, QFont::DemiBold), this);
    ViewStyle::setTextColor(logsTitle, ViewStyle::secondary());
    column->addWidget(logsTitle);

    auto *open = smallButton(QStringLiteral("Abrir last-launch.log"),
                             SymbolIcon::icon(QStringLiteral("doc.text"), 12), this);
    auto *reveal = smallButton(QStringLiteral("Mostrar en el gestor de archivos"),
                               SymbolIcon::icon(QStringLiteral("folder"), 12), this);
    auto *copy = smallButton(QStringLiteral("Copiar todo"),
                             SymbolIcon::icon(QStringLiteral("doc.on.doc"), 12), this);
    open->setObjectName(QStringLiteral("openLog"));
    reveal->setObjectName(QStringLiteral("revealLog"));
    copy->setObjectName(QStringLiteral("copyLog"));
    // The three buttons rarely fit the fixed width on one line with Linux fonts and texts, so
    // they flow onto a second line rather than being clipped.
    const int available = panelWidth - 40;
    // The 340 px available is the panel width minus the 20 px margins on both sides. For example,
    // with button widths 150, 170 and 90: 150 opens the first row, 150 + 8 + 170 = 328 fits beside
    // it, and 328 + 8 + 90 = 426 does not, so the third button starts a second row.
    QHBoxLayout *buttons = nullptr;
    int used = 0;
    for (QToolButton *button : {open, reveal, copy}) {
        const int width = button->sizeHint().width();
        // A button wider than the whole line still gets a row, alone on it; it is never dropped.
        if (!buttons || used + 8 + width > available) {
            if (buttons)
                buttons->addStretch(1);
            buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            column->addLayout(buttons);
            used = 0;
        } else {
            used += 8;
        }
        // The stretch added when a row is closed, and after the loop for the last row, keeps every
        // row's buttons packed to the left.
        buttons->addWidget(button, 0, Qt::AlignVCenter);
        used += width;
    }
    buttons->addStretch(1);
    // The file is handed over as it is; a log that does not exist yet is the platform's
    // business, as with any other missing file.
    connect(open, &QToolButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_logPath)); });
    connect(reveal, &QToolButton::clicked, this, [this] { FileReveal::reveal(FilePath::fromText(m_logPath)); });
    // The result is ignored: a log that cannot be read or decoded simply leaves the clipboard as
    // it was, with no message.
    connect(copy, &QToolButton::clicked, this, [this] { copyFileText(m_logPath); });

    column->addWidget(markdownLabel(
        QStringLiteral("Si la app crashea: cerrala, vuelve a abrirla y mandame "
                       "`previous-launch.log`."),
        9, this));

    // Fixed in both directions: the wrapped texts need the height for this one width, and
    // containers that ask height-for-width at their own width would cut them short.
    setFixedHeight(layout()->totalHeightForWidth(panelWidth));

    // Either signal repaints both rows, because refresh() always reads both figures afresh.
    connect(&m_monitor, &PerformanceMonitor::ramMBChanged, this, &PerformancePanel::refresh);
    connect(&m_monitor, &PerformanceMonitor::threadCountChanged, this,
            &PerformancePanel::refresh);
    // Fills the values before any signal arrives, so the labels are never blank on first show.
    refresh();
}

bool PerformancePanel::hasHeightForWidth() const
{
    // The width is fixed, so the height is too, whatever width a container proposes.
    return false;
}

void PerformancePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The base handler runs first; the subscription is switched on every time the panel is shown
    // and off every time it is hidden.
    m_subscription.setActive(true);
}

void PerformancePanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_subscription.setActive(false);
}

void PerformancePanel::refresh()
{
    const double ram = m_monitor.ramMB();
    const bool ramGood = ramIsGood(ram);
    // The dot and the value's text both turn orange past a threshold; a good value keeps the
    // normal primary text colour. For example, 30 threads is already a warning because the limit
    // is strictly below 30.
    m_ramDot->setColor(ramGood ? goodColor() : warningColor());
    m_ramValue->setText(formatRam(ram));
    ViewStyle::setTextColor(m_ramValue, ramGood ? ViewStyle::primary() : warningColor());

    const int threads = m_monitor.threadCount();
    const bool threadsGood = threadsAreGood(threads);
    m_threadDot->setColor(threadsGood ? goodColor() : warningColor());
    m_threadValue->setText(QString::number(threads));
    ViewStyle::setTextColor(m_threadValue, threadsGood ? ViewStyle::primary() : warningColor());
}
