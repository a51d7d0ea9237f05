/*
 * Builds the widget for one status page: a header row, a divider, then an area where the pool's
 * live engine view lies under an error panel. The constructor subscribes to the pool's
 * navigationStateChanged, then shows the pool's page and refreshes once. From then on, each change
 * for this page's id runs refresh, which swaps in or drops the engine view, toggles the progress
 * bar, and fills, raises and announces the error panel from the pool's last error. Reload restarts
 * the pool's last loaded address on the page the pool already has, while opening in the browser
 * uses the stored address.
 */
#include "statuspages/views/StatusPageView.h"

#include "ui/Accessibility.h"
#include "ui/Divider.h"
#include "ui/SystemColors.h"
#include "ui/ShellStyle.h"
#include "statuspages/StatusPagePool.h"
#include "statuspages/views/WebEngineModule.h"
#include "ui/SymbolIcon.h"
#include "ui/ElidedLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using ShellStyle::secondary;

// The system's fixed-pitch font, sized in pixels rather than points, for the host and the error
// code line.
QFont mono(int pixelSize)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    return f;
}

// Only WindowText changes; the widget's other palette roles stay as they were.
void setTextColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

// Plain text format keeps a page name or a server message that contains markup from being drawn as
// rich text.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// When the parsed address has a host, only the host is shown; otherwise the stored text comes back
// as it is.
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
    // StackAll keeps the web area visible under the error panel instead of showing one widget at a
    // time; refresh decides which lies on top by raising the panel.
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_webArea = new QWidget(area);
    m_webArea->setObjectName(QStringLiteral("statusPageWebArea"));
    auto *webLayout = new QVBoxLayout(m_webArea);
    webLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_webArea);
    m_stack->addWidget(makeErrorPanel());
    layout->addWidget(area, 1);

    // The pool signals for every page it holds; only this page's id leads to a refresh. The
    // connection ends with this view, its receiver.
    connect(&pool, &StatusPagePool::navigationStateChanged, this, [this](const QString &id) {
        if (id == m_status.id)
            refresh();
    });
    // Shown once here; afterwards refresh keeps the shown page in step with the pool.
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

    // One line, shortened in the middle when it does not fit.
    auto *host = new ElidedLabel(header, Qt::ElideMiddle);
    host->setText(hostText(m_status.url));
    // The tooltip carries the full host, which the label may shorten in the middle.
    host->setToolTip(host->text());
    host->setMinimumWidth(40);
    m_host = host;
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

    // Icon-only buttons get their tip as accessible name too, so a screen reader has something to
    // say for them.
    auto headerButton = [&](const QIcon &icon, const QString &tip) {
        auto *button = new QToolButton(header);
        button->setAutoRaise(true);
        button->setIcon(icon);
        button->setIconSize(QSize(13, 13));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        row->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    const QColor glyphColor = ShellStyle::primary(this);
    m_reload = headerButton(QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.clockwise"), 13, glyphColor, devicePixelRatioF())),
                            QStringLiteral("Recargar"));
    m_open = headerButton(QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.up.right.square"), 13, glyphColor, devicePixelRatioF())),
                          QStringLiteral("Abrir en navegador"));
    connect(m_reload, &QAbstractButton::clicked, this, &StatusPageView::reload);
    connect(m_open, &QAbstractButton::clicked, this, &StatusPageView::openInBrowser);
    return header;
}

QWidget *StatusPageView::makeErrorPanel()
{
    // Created hidden; only refresh shows it, and only while a load has failed with a message.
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
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("wifi.exclamationmark"), 36, SystemColors::orange(), devicePixelRatioF()));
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
    // Default button, so Return on the panel retries.
    retry->setDefault(true);
    retry->setMinimumHeight(28);
    m_retry = retry;
    auto *open = new QPushButton(QStringLiteral("Abrir en navegador"), m_errorPanel);
    open->setObjectName(QStringLiteral("statusPageErrorOpen"));
    // The header's button of the same text is on screen with it: a reader tells them apart by
    // their names.
    open->setAccessibleName(QStringLiteral("Abrir la página en el navegador"));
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
    // Returning on the same page keeps a second engine view from being stacked into the web area.
    if (page == m_shownPage)
        return;
    m_shownPage = page;
    // A new view on the same page: the live content carries over between tab switches. A page
    // without an engine shows an empty area under its error.
    if (QWidget *view = WebEngineModule::makeView(page, m_webArea))
        m_webArea->layout()->addWidget(view);
}

// Deletes every direct child of the web area, which is what showPage added there; Qt takes each
// deleted widget out of the area's layout. Clearing m_shownPage lets a later showPage add a view
// again.
void StatusPageView::dropPageView()
{
    m_shownPage = nullptr;
    const QList<QWidget *> views = m_webArea->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *view : views)
        delete view;
}

void StatusPageView::refresh()
{
    // m_pool is a QPointer: once the pool is destroyed, refresh and reload do nothing.
    if (!m_pool)
        return;
    // A page discarded from the pool is not made again here: its container replaces this view.
    // Its engine view goes now, before the page it shows is freed.
    if (m_pool->holds(m_status.id))
        showPage(m_pool->page(m_status));
    else
        dropPageView();
    const StatusPagePool::PageState state = m_pool->navigationState(m_status.id);
    m_progress->setVisible(state.isLoading);
    // A recorded error with an empty message counts as no failure and keeps the panel hidden; when
    // not failed, the labels keep their old text, which is not visible.
    const bool failed = state.lastError && !state.lastError->message.isEmpty();
    if (failed) {
        m_errorMessage->setText(state.lastError->message);
        m_errorCode->setText(state.lastError->domain + QStringLiteral(" · code ")
                             + QString::number(state.lastError->code));
    }
    m_errorPanel->setVisible(failed);
    // Raising puts the panel above the engine view, both being shown together under StackAll.
    if (failed)
        m_errorPanel->raise();
    // The failure is said once as it appears (the focus stays on the page's tab), with what
    // can be done about it; a failure that is still there when the view is rebuilt is new to it.
    const QString said = failed ? QStringLiteral("No se pudo cargar la página: ") + m_errorMessage->text()
                                      + QStringLiteral(" (") + m_errorCode->text()
                                      + QStringLiteral("). Reintentar para cargarla de nuevo.")
                                : QString();
    // Comparing whole sentences means the same failure seen again on a later refresh (a progress
    // change, say) is not said twice, while a new message or code is. Success sets the sentence to
    // empty, so the same failure returning afterwards is announced again.
    if (said != m_announcedError) {
        m_announcedError = said;
        if (!said.isEmpty())
            Accessibility::announce(this, said);
    }
}

void StatusPageView::reload()
{
    if (!m_pool)
        return;
    // existingPage is used so that reloading never makes a page; without one, or without a
    // recorded address, nothing happens.
    StatusWebPage *page = m_pool->existingPage(m_status.id);
    const std::optional<QString> last = m_pool->lastLoadedURL(m_status.id);
    if (!page || !last)
        return;
    const QUrl url = StatusPagePool::parseAddress(*last);
    // An address that parses to an empty URL is not started.
    if (url.isEmpty())
        return;
    m_pool->start(url, page, m_status.id);
}

void StatusPageView::openInBrowser()
{
    // Uses the page's stored address, not the last loaded one that reload uses.
    const QUrl url = StatusPagePool::parseAddress(m_status.url);
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}
