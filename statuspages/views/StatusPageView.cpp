#include "statuspages/views/StatusPageView.h"

#include "app/shared/Divider.h"
#include "app/shared/SystemColors.h"
#include "app/views/ShellStyle.h"
#include "statuspages/StatusPagePool.h"
#include "statuspages/views/WebEngineStatusPage.h"
#include "platform/views/SymbolIcon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QtMath>

#include <cmath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

using ShellStyle::secondary;

QFont mono(int pixelSize)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    return f;
}

void setTextColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The three symbols of this view that the shared symbol table does not carry, drawn as
// monochrome glyphs in a 24 × 24 box so that they take the colour they are given, as the
// table's own do (the style's stock icons are coloured pictures that cannot be tinted).
QPixmap glyph(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    auto dot = [&](QPointF centre, qreal radius) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(centre, radius, radius);
        p.restore();
    };
    if (symbol == QLatin1String("arrow.clockwise")) {
        // An open circle whose end, just left of the top, carries the head pointing clockwise.
        const QPointF centre(12, 13);
        const qreal radius = 8;
        const qreal end = 100; // degrees, counter-clockwise from three o'clock
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), int((end + 300) * 16),
                  -300 * 16);
        const qreal a = qDegreesToRadians(end);
        const QPointF tip = centre + QPointF(radius * std::cos(a), -radius * std::sin(a));
        const QPointF along(std::sin(a), std::cos(a)); // the clockwise direction at the tip
        const QPointF across(-along.y(), along.x());
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF{tip + along * 3.5, tip - along * 1.5 + across * 4, tip - along * 1.5 - across * 4});
    } else if (symbol == QLatin1String("arrow.up.right.square")) {
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
        p.drawLine(QPointF(8.5, 15.5), QPointF(15.5, 8.5));
        p.drawPolyline(QPolygonF{QPointF(10, 8.5), QPointF(15.5, 8.5), QPointF(15.5, 14)});
    } else if (symbol == QLatin1String("wifi.exclamationmark")) {
        const QPointF centre(9.5, 20);
        for (const qreal radius : {4.5, 8.5, 12.5})
            p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 45 * 16, 90 * 16);
        dot(QPointF(9.5, 19.5), 1.6);
        p.drawLine(QPointF(21.5, 7), QPointF(21.5, 14.5));
        dot(QPointF(21.5, 19), 1.4);
    }
    return pixmap;
}

// One line, shortened in the middle when it does not fit.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setText(text);
    }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
    }
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

} // namespace

QString StatusPageView::hostText(const QString &url)
{
    const QUrl parsed = StatusPagePool::parseAddress(url);
    const QString host = parsed.host();
    return host.isEmpty() ? url : host;
}

StatusPageView::StatusPageView(const StatusPage &status, StatusPagePool &pool, QWidget *parent)
    : QWidget(parent), m_status(status), m_pool(&pool)
{
    setObjectName(QStringLiteral("statusPageView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(new Divider(this));

    auto *area = new QWidget(this);
    m_stack = new QStackedLayout(area);
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_webArea = new QWidget(area);
    m_webArea->setObjectName(QStringLiteral("statusPageWebArea"));
    auto *webLayout = new QVBoxLayout(m_webArea);
    webLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_webArea);
    m_stack->addWidget(makeErrorPanel());
    layout->addWidget(area, 1);

    connect(&pool, &StatusPagePool::navigationStateChanged, this, [this](const QString &id) {
        if (id == m_status.id)
            refresh();
    });
    showPage(pool.page(m_status));
    refresh();
}

QWidget *StatusPageView::makeHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("statusPageHeader"));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);

    auto *globe = new QLabel(header);
    globe->setPixmap(SymbolIcon::pixmap(QStringLiteral("globe"), 11, secondary(this), devicePixelRatioF()));
    row->addWidget(globe, 0, Qt::AlignVCenter);

    QLabel *name = plainLabel(m_status.name, header);
    name->setFont(ShellStyle::font(this, 11, QFont::DemiBold));
    setTextColor(name, secondary(this));
    row->addWidget(name, 0, Qt::AlignVCenter);

    m_host = new MiddleElidedLabel(hostText(m_status.url), header);
    m_host->setObjectName(QStringLiteral("statusPageHost"));
    m_host->setFont(mono(10));
    setTextColor(m_host, secondary(this, 0.7));
    row->addWidget(m_host, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_progress = new QProgressBar(header);
    m_progress->setObjectName(QStringLiteral("statusPageProgress"));
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(36, 6);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);

    auto headerButton = [&](const QIcon &icon, const QString &tip) {
        auto *button = new QToolButton(header);
        button->setAutoRaise(true);
        button->setIcon(icon);
        button->setIconSize(QSize(13, 13));
        button->setToolTip(tip);
        row->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    const QColor glyphColor = ShellStyle::primary(this);
    m_reload = headerButton(QIcon(glyph(QStringLiteral("arrow.clockwise"), 13, glyphColor, devicePixelRatioF())),
                            QStringLiteral("Recargar"));
    m_open = headerButton(QIcon(glyph(QStringLiteral("arrow.up.right.square"), 13, glyphColor, devicePixelRatioF())),
                          QStringLiteral("Abrir en navegador"));
    connect(m_reload, &QAbstractButton::clicked, this, &StatusPageView::reload);
    connect(m_open, &QAbstractButton::clicked, this, &StatusPageView::openInBrowser);
    return header;
}

QWidget *StatusPageView::makeErrorPanel()
{
    m_errorPanel = new QWidget(this);
    m_errorPanel->setObjectName(QStringLiteral("statusPageErrorPanel"));
    m_errorPanel->setAutoFillBackground(true);
    m_errorPanel->setBackgroundRole(QPalette::Window);
    auto *outer = new QVBoxLayout(m_errorPanel);
    outer->addStretch(1);
    auto *stack = new QVBoxLayout;
    stack->setSpacing(12);
    outer->addLayout(stack);
    outer->addStretch(1);

    auto *symbol = new QLabel(m_errorPanel);
    symbol->setPixmap(glyph(QStringLiteral("wifi.exclamationmark"), 36, SystemColors::orange(), devicePixelRatioF()));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);

    QLabel *title = plainLabel(QStringLiteral("No se pudo cargar la página"), m_errorPanel);
    title->setFont(ShellStyle::font(this, 13, QFont::DemiBold));
    stack->addWidget(title, 0, Qt::AlignHCenter);

    m_errorMessage = plainLabel(QString(), m_errorPanel);
    m_errorMessage->setFont(ShellStyle::font(this, 11));
    m_errorMessage->setAlignment(Qt::AlignHCenter);
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setContentsMargins(32, 0, 32, 0);
    setTextColor(m_errorMessage, secondary(this));
    stack->addWidget(m_errorMessage);

    m_errorCode = plainLabel(QString(), m_errorPanel);
    m_errorCode->setFont(mono(10));
    setTextColor(m_errorCode, secondary(this, 0.7));
    stack->addWidget(m_errorCode, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *retry = new QPushButton(QStringLiteral("Reintentar"), m_errorPanel);
    retry->setDefault(true);
    retry->setMinimumHeight(28);
    m_retry = retry;
    auto *open = new QPushButton(QStringLiteral("Abrir en navegador"), m_errorPanel);
    open->setMinimumHeight(28);
    buttons->addWidget(retry);
    buttons->addWidget(open);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    connect(retry, &QAbstractButton::clicked, this, &StatusPageView::reload);
    connect(open, &QAbstractButton::clicked, this, &StatusPageView::openInBrowser);
    m_errorPanel->hide();
    return m_errorPanel;
}

void StatusPageView::showPage(StatusWebPage *page)
{
    if (page == m_shownPage)
        return;
    m_shownPage = page;
    auto *engine = qobject_cast<WebEngineStatusPage *>(page);
    if (!engine)
        return; // a page of another engine shows an empty area
    // A new view on the same page: the live content carries over between tab switches.
    auto *view = new QWebEngineView(m_webArea);
    view->setPage(engine->webPage());
    m_webArea->layout()->addWidget(view);
}

void StatusPageView::refresh()
{
    if (!m_pool)
        return;
    // A page discarded from the pool is not made again here: its container replaces this view.
    if (m_pool->holds(m_status.id))
        showPage(m_pool->page(m_status));
    const StatusPagePool::PageState state = m_pool->navigationState(m_status.id);
    m_progress->setVisible(state.isLoading);
    const bool failed = state.lastError && !state.lastError->message.isEmpty();
    if (failed) {
        m_errorMessage->setText(state.lastError->message);
        m_errorCode->setText(state.lastError->domain + QStringLiteral(" · code ")
                             + QString::number(state.lastError->code));
    }
    m_errorPanel->setVisible(failed);
    if (failed)
        m_errorPanel->raise();
}

void StatusPageView::reload()
{
    if (!m_pool)
        return;
    StatusWebPage *page = m_pool->existingPage(m_status.id);
    const std::optional<QString> last = m_pool->lastLoadedURL(m_status.id);
    if (!page || !last)
        return;
    const QUrl url = StatusPagePool::parseAddress(*last);
    if (url.isEmpty())
        return;
    m_pool->start(url, page, m_status.id);
}

void StatusPageView::openInBrowser()
{
    const QUrl url = StatusPagePool::parseAddress(m_status.url);
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}
