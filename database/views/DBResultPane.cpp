#include "database/views/DBResultPane.h"

#include "database/DBService.h"
#include "database/views/DBStyle.h"
#include "database/views/ResultGridModel.h"
#include "database/views/ResultGridView.h"
#include "ui/Accessibility.h"
#include "ui/Divider.h"
#include "ui/Palette.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using DBStyle::secondary;

DBResultPane::DBResultPane(DBService &service, QWidget *parent) : QWidget(parent), m_service(service)
{
    setObjectName(QStringLiteral("dbResultPane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto [head, h, title] = DBStyle::paneHead(this, QStringLiteral("RESULTADO"));
    m_statistics = DBStyle::label(head, QString(), 10, QFont::Normal, secondary(this));
    m_statistics->setObjectName(QStringLiteral("resultStatistics"));
    h->addWidget(m_statistics);
    h->addStretch(1);
    m_copyButton = new QToolButton(head);
    m_copyButton->setObjectName(QStringLiteral("copyResult"));
    m_copyButton->setAutoRaise(true);
    m_copyButton->setFocusPolicy(Qt::StrongFocus);
    m_copyButton->setToolTip(QStringLiteral("Copiar como TSV"));
    m_copyButton->setAccessibleName(QStringLiteral("Copiar como TSV"));
    m_copyButton->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 14, secondary(this), devicePixelRatioF())));
    connect(m_copyButton, &QToolButton::clicked, this, [this] {
        if (const auto &r = m_service.lastResult())
            copyResultAsTSV(r->columns, r->rows);
    });
    h->addWidget(m_copyButton);
    layout->addWidget(head);
    layout->addWidget(new Divider(this));

    // One page per state, made once: replacing a widget that a screen reader has walked makes
    // Qt drop every interface it cached for it, and the grid's can be many.
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("resultBody"));
    layout->addWidget(m_stack, 1);

    m_progressPage = new QWidget(m_stack);
    auto *v = new QVBoxLayout(m_progressPage);
    v->setContentsMargins(8, 8, 8, 8);
    auto *progress = new QProgressBar(m_progressPage);
    progress->setObjectName(QStringLiteral("queryProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(80, 10);
    v->addWidget(progress, 0, Qt::AlignHCenter);
    v->addStretch(1);
    m_stack->addWidget(m_progressPage);

    auto *scroll = new QScrollArea(m_stack);
    // Tab stops here so that a long message can be scrolled with keys; it says what it holds.
    scroll->setAccessibleName(QStringLiteral("Error"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_errorText = DBStyle::label(scroll, QString(), 12, QFont::Normal, Palette::red());
    m_errorText->setObjectName(QStringLiteral("queryErrorText"));
    m_errorText->setFont(mono);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setContentsMargins(12, 12, 12, 12);
    scroll->setWidget(m_errorText);
    m_errorPage = scroll;
    m_stack->addWidget(m_errorPage);

    m_grid = new ResultGridView(QueryResult{}, 180, 24, 50, m_stack);
    m_grid->setObjectName(QStringLiteral("resultGrid"));
    m_grid->setAccessibleName(QStringLiteral("Resultado"));
    m_stack->addWidget(m_grid);

    m_message = DBStyle::label(m_stack, QString(), 11, QFont::Normal, secondary(this));
    m_message->setObjectName(QStringLiteral("resultMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_stack->addWidget(m_message);

    // The grid follows the last result (kept, hidden, while a new query runs); the body shows
    // the page of the current state.
    connect(&m_service, &DBService::lastResultChanged, this, &DBResultPane::showLastResultInGrid);
    for (auto signal : {&DBService::runningChanged, &DBService::lastResultChanged, &DBService::lastErrorChanged})
        connect(&m_service, signal, this, &DBResultPane::refresh);
    connect(&m_service, &DBService::outcomePublished, this, &DBResultPane::announceOutcome);
    refresh();
}

void DBResultPane::announceOutcome()
{
    // What a run or a cancel ends with is said as it appears, once; the focus stays where the
    // user typed. The error is shown in preference to a result, and so it is said.
    if (const auto &error = m_service.lastError())
        Accessibility::announce(this, *error);
    else if (const auto &result = m_service.lastResult())
        Accessibility::announce(this, QStringLiteral("Resultado ") + statisticsText(*result));
}

QWidget *DBResultPane::body() const
{
    return m_stack->currentWidget();
}

QString DBResultPane::statisticsText(const QueryResult &r)
{
    return QStringLiteral("· ") + QString::asprintf("%.0fms", r.elapsed * 1000) + QStringLiteral(" · ")
        + (r.notice ? *r.notice : QString::number(r.rowCount) + QStringLiteral(" filas"));
}

void DBResultPane::copyResultAsTSV(const QStringList &columns, const ResultRows &rows)
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(ResultGridModel::resultAsTSV(columns, rows));
}

void DBResultPane::showLastResultInGrid()
{
    const auto &result = m_service.lastResult();
    const bool shown = result && !result->columns.isEmpty();
    // A result without columns, or none, empties the grid rather than keep the last one's rows.
    if (!shown && m_grid->gridModel()->result().columns.isEmpty())
        return;
    m_grid->setResult(shown ? *result : QueryResult{});
}

void DBResultPane::refresh()
{
    const bool running = m_service.running();
    const auto &result = m_service.lastResult();
    const auto &error = m_service.lastError();

    m_statistics->setVisible(result.has_value());
    m_statistics->setText(result ? statisticsText(*result) : QString());
    m_copyButton->setVisible(result && !result->rows.isEmpty());

    if (running) {
        m_stack->setCurrentWidget(m_progressPage);
    } else if (error) {
        if (m_errorText->text() != *error) {
            m_errorText->setText(*error);
            m_errorPage->verticalScrollBar()->setValue(0); // a new text is read from its start
        }
        m_stack->setCurrentWidget(m_errorPage);
    } else if (result && !result->columns.isEmpty()) {
        m_stack->setCurrentWidget(m_grid);
    } else {
        const bool notice = result.has_value();
        m_message->setText(notice ? result->notice.value_or(QStringLiteral("Sin filas"))
                                  : QStringLiteral("Ejecutá una consulta para ver resultados aquí."));
        m_message->setFont(DBStyle::font(this, notice ? 12 : 11));
        m_stack->setCurrentWidget(m_message);
    }
}
