#include "git/views/RepoListView.h"

#include "git/views/RepoDetailsView.h"

#include "ui/Divider.h"
#include "ui/Palette.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/LegendItem.h"
#include "git/views/StationTab.h"
#include "ui/ViewStyle.h"
#include "git/views/WatchFolderPicker.h"
#include "ui/Accessibility.h"

#include <QFrame>
#include "ui/SaveFailureLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The program's divider; the list's own lines between rows are fainter still.
QFrame *divider(QWidget *parent, double opacity = 1.0)
{
    auto *line = new Divider(parent);
    line->setFixedHeight(1); // the line alone, no room around it
    if (opacity < 1.0) {
        QPalette p = line->palette();
        QColor color = p.color(QPalette::WindowText);
        color.setAlphaF(color.alphaF() * float(opacity));
        p.setColor(QPalette::WindowText, color);
        line->setPalette(p);
    }
    return line;
}

QProgressBar *thinBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

QToolButton *toolButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setFont(ViewStyle::font(11));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

QString rowKey(const QString &path, int occurrence)
{
    return occurrence == 0 ? path : path + QLatin1Char('\n') + QString::number(occurrence);
}

} // namespace

RepoListView::RepoListView(AppState *app, QWidget *parent, RepoRowView::HistoryReader historyReader)
    : QWidget(parent), m_app(app), m_historyReader(std::move(historyReader))
{
    app->setFolderPicker(&WatchFolderPicker::shared());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(divider(this));
    layout->addWidget(new SaveFailureLabel(app->stationStore(), this));

    m_stack = new QStackedWidget(this);
    m_message = new QLabel(m_stack);
    ViewStyle::makePlain(m_message);
    m_message->setObjectName(QStringLiteral("emptyStateMessage"));
    m_message->setFont(ViewStyle::font(12));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMargin(16);
    ViewStyle::setTextColor(m_message, ViewStyle::secondary());
    m_stack->addWidget(m_message);

    m_scroll = new QScrollArea(m_stack);
    // The rows inside take the focus and are scrolled to it; the area itself is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *listWidget = new QWidget(m_scroll);
    m_listLayout = new QVBoxLayout(listWidget);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(listWidget);
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    StationStore *store = app->stationStore();
    connect(store, &StationStore::changed, this, [this] {
        syncStations();
        syncContent();
    });
    connect(app, &AppState::reposChanged, this, [this] {
        syncRepos();
        syncContent();
    });
    connect(app, &AppState::loadingChanged, this, [this] {
        syncLoading();
        syncContent();
    });
    connect(app, &AppState::selectedRepoPathChanged, this, &RepoListView::syncSelection);
    connect(app, &AppState::bulkProgressChanged, this, &RepoListView::syncBulk);

    syncStations();
    syncRepos();
    syncLoading();
    syncBulk();
    syncContent();
}

QWidget *RepoListView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("repoListHeader"));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Station strip: scrolls sideways, no scroll bar.
    auto *strip = new QScrollArea(header);
    strip->setFocusPolicy(Qt::NoFocus);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFixedHeight(28);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    auto *stripWidget = new QWidget(strip);
    m_stripLayout = new QHBoxLayout(stripWidget);
    m_stripLayout->setContentsMargins(4, 0, 4, 0);
    m_stripLayout->setSpacing(1);
    m_addStation = new QToolButton(stripWidget);
    m_addStation->setObjectName(QStringLiteral("addStationButton"));
    m_addStation->setText(QStringLiteral("+"));
    m_addStation->setAutoRaise(true);
    m_addStation->setFont(ViewStyle::font(16));
    m_addStation->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px 10px; }"
                                               " QToolButton:focus { border: 2px solid %1; border-radius: 4px;"
                                               " padding: 2px 8px; }")
                                    .arg(ViewStyle::cssColor(BaseStyle::focusRing())));
    m_addStation->setAccessibleName(QStringLiteral("Nueva station"));
    ViewStyle::setTextColor(m_addStation, ViewStyle::secondary());
    m_stripLayout->addWidget(m_addStation);
    m_stripLayout->addStretch(1);
    strip->setWidget(stripWidget);
    column->addWidget(strip);
    m_strip = strip;
    // Without a scroll bar a mouse wheel is the only way along an overflowing strip.
    strip->viewport()->installEventFilter(this);
    connect(m_addStation, &QToolButton::clicked, this, &RepoListView::addStation);

    // Scan bar.
    m_scanBar = new QWidget(header);
    auto *scan = new QHBoxLayout(m_scanBar);
    scan->setContentsMargins(12, 0, 12, 0);
    auto *scanProgress = thinBar(m_scanBar);
    scanProgress->setRange(0, 0);
    scan->addWidget(scanProgress);
    column->addWidget(m_scanBar);

    // Bulk block.
    m_bulkBlock = new QWidget(header);
    auto *bulk = new QVBoxLayout(m_bulkBlock);
    bulk->setContentsMargins(12, 4, 12, 4);
    bulk->setSpacing(3);
    auto *bulkLine = new QHBoxLayout;
    bulkLine->setSpacing(8);
    m_bulkTitle = new QLabel(m_bulkBlock);
    ViewStyle::makePlain(m_bulkTitle);
    m_bulkTitle->setFont(ViewStyle::font(11, QFont::DemiBold));
    m_bulkCounts = new QLabel(m_bulkBlock);
    m_bulkCounts->setObjectName(QStringLiteral("bulkCounts"));
    ViewStyle::makePlain(m_bulkCounts);
    m_bulkCounts->setFont(ViewStyle::font(10));
    bulkLine->addWidget(m_bulkTitle);
    bulkLine->addStretch(1);
    bulkLine->addWidget(m_bulkCounts);
    bulk->addLayout(bulkLine);
    m_bulkBar = thinBar(m_bulkBlock);
    m_bulkBar->setObjectName(QStringLiteral("bulkBar"));
    bulk->addWidget(m_bulkBar);
    column->addWidget(m_bulkBlock);

    // Toolbar. No control is ever disabled: a second bulk run simply starts alongside.
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 6, 12, 4);
    toolbar->setSpacing(6);
    m_addFolder = new QPushButton(QStringLiteral("+ Add Folder"), header);
    m_addFolder->setObjectName(QStringLiteral("addFolderButton"));
    m_addFolder->setFont(ViewStyle::font(11));
    ViewStyle::makeProminent(m_addFolder, QStringLiteral("3px 9px"));
    toolbar->addWidget(m_addFolder);
    toolbar->addStretch(1);
    m_reload = toolButton(QStringLiteral("⟳"), header);
    m_reload->setFont(ViewStyle::font(11, QFont::Medium));
    Accessibility::setHelp(m_reload, QStringLiteral("Recargar lista (re-escanea como al cambiar de station)"));
    toolbar->addWidget(m_reload);
    m_fetchAll = toolButton(QStringLiteral("↻ Fetch"), header);
    m_pullAll = toolButton(QStringLiteral("↓ Pull"), header);
    m_pushAll = toolButton(QStringLiteral("↑ Push"), header);
    toolbar->addWidget(m_fetchAll);
    toolbar->addWidget(m_pullAll);
    toolbar->addWidget(m_pushAll);
    column->addLayout(toolbar);

    QPointer<AppState> app(m_app);
    connect(m_addFolder, &QPushButton::clicked, this, [app] {
        if (app)
            app->addWatchedFolder();
    });
    connect(m_reload, &QToolButton::clicked, this, [app] {
        if (app)
            app->refresh();
    });
    // The runs are started and left to finish on their own, even if this view goes away.
    connect(m_fetchAll, &QToolButton::clicked, this, [app] {
        if (app)
            app->fetchAll();
    });
    connect(m_pullAll, &QToolButton::clicked, this, [app] {
        if (app)
            app->pullAll();
    });
    connect(m_pushAll, &QToolButton::clicked, this, [app] {
        if (app)
            app->pushAll();
    });

    // Legend.
    auto *legend = new QHBoxLayout;
    legend->setContentsMargins(12, 0, 12, 6);
    legend->setSpacing(10);
    using H = RepoInfo::HealthColor;
    for (H health : {H::clean, H::dirty, H::ahead, H::behind, H::conflict})
        legend->addWidget(new LegendItem(Palette::healthLabel(health), Palette::healthColor(health), header));
    legend->addStretch(1);
    column->addLayout(legend);
    return header;
}

bool RepoListView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_strip && watched == m_strip->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar *bar = m_strip->horizontalScrollBar();
        bar->setValue(bar->value() - step / 4);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RepoListView::addStation()
{
    m_app->stationStore()->createStation();
    m_app->refresh();
}

void RepoListView::syncStations()
{
    StationStore *store = m_app->stationStore();
    const QList<Station> stations = store->sortedStations();
    const QString activeId = store->activeStation().id;

    QHash<QString, StationTab *> kept;
    for (const Station &station : stations) {
        StationTab *tab = m_tabs.take(station.id);
        if (tab)
            tab->setStation(station, station.id == activeId);
        else
            tab = new StationTab(m_app, station, station.id == activeId, m_addStation->parentWidget());
        kept.insert(station.id, tab);
    }
    // Later: a tab's own menu action may be what deleted its station.
    for (StationTab *gone : std::as_const(m_tabs)) {
        m_stripLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_tabs = kept;

    for (const Station &station : stations)
        m_stripLayout->removeWidget(m_tabs.value(station.id));
    int index = 0;
    QWidget *previous = nullptr;
    for (const Station &station : stations) {
        StationTab *tab = m_tabs.value(station.id);
        m_stripLayout->insertWidget(index++, tab);
        tab->show();
        // Tab and screen readers take the strip as it reads: the stations, then "+".
        tab->raise();
        if (previous)
            QWidget::setTabOrder(previous, tab);
        previous = tab;
    }
    m_addStation->raise();
    if (previous) {
        // The strip stands at the top of the header: the header's other controls follow "+".
        QWidget::setTabOrder(previous, m_addStation);
        QWidget *last = m_addStation;
        QWidget *strip = m_addStation->parentWidget();
        QWidget *header = findChild<QWidget *>(QStringLiteral("repoListHeader"));
        for (QWidget *w : header ? header->findChildren<QWidget *>() : QList<QWidget *>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w != strip && !strip->isAncestorOf(w)) {
                QWidget::setTabOrder(last, w);
                last = w;
            }
        }
    }

    // A station made active from elsewhere (the "+", the other window) is brought into sight
    // once the strip is laid out; the strip does not move otherwise.
    if (activeId != m_shownActiveStation) {
        m_shownActiveStation = activeId;
        QMetaObject::invokeMethod(
            this,
            [this, activeId] {
                StationTab *tab = m_tabs.value(activeId);
                if (!tab || !m_strip->isVisible())
                    return;
                m_strip->widget()->layout()->activate();
                m_strip->ensureWidgetVisible(tab, 0, 0);
            },
            Qt::QueuedConnection);
    }
}

void RepoListView::syncRepos()
{
    const QList<RepoInfo> &repos = m_app->repos();
    const std::optional<QString> selected = m_app->selectedRepoPath();
    QHash<QString, int> occurrences;
    QStringList order;
    QHash<QString, Entry> kept;
    QWidget *listWidget = m_scroll->widget();
    QPointer<AppState> app(m_app);

    for (const RepoInfo &repo : repos) {
        const QString key = rowKey(repo.path, occurrences[repo.path]++);
        order << key;
        const bool expanded = selected && *selected == repo.path;
        Entry entry = m_rows.take(key);
        if (entry.row) {
            entry.row->setRepo(repo);
            entry.row->setExpanded(expanded);
        } else {
            entry.row = new RepoRowView(m_app, repo, expanded, m_historyReader, listWidget);
            entry.divider = divider(listWidget, 0.3);
            RepoRowView *row = entry.row;
            connect(row, &RepoRowView::toggleRequested, this, [app, row] {
                if (app)
                    app->setSelectedRepoPath(RepoListModel::toggledSelection(app->selectedRepoPath(), row->repo().path));
            });
        }
        kept.insert(key, entry);
    }
    for (const Entry &gone : std::as_const(m_rows)) {
        m_listLayout->removeWidget(gone.row);
        m_listLayout->removeWidget(gone.divider);
        gone.row->hide();
        gone.row->deleteLater();
        gone.divider->deleteLater();
    }
    m_rows = kept;

    if (order != m_order) {
        for (const QString &key : std::as_const(order)) {
            m_listLayout->removeWidget(m_rows[key].row);
            m_listLayout->removeWidget(m_rows[key].divider);
        }
        int index = 0;
        for (const QString &key : std::as_const(order)) {
            m_listLayout->insertWidget(index++, m_rows[key].row);
            m_listLayout->insertWidget(index++, m_rows[key].divider);
        }
        m_order = order;
        placeRowsInReadingOrder();
    }
}

void RepoListView::placeRowsInReadingOrder()
{
    // A row joins the window's focus chain, and its parent's child list, when it is made: a
    // repository found later, or a list sorted anew, would be read out of place by Tab and by
    // assistive technology (which lists children in stacking order).
    QList<QWidget *> stops;
    for (const QString &key : std::as_const(m_order)) {
        const Entry &entry = m_rows[key];
        entry.row->raise();
        entry.divider->raise();
        stops << entry.row->header();
        if (RepoDetailsView *details = entry.row->details()) {
            for (QWidget *w : details->findChildren<QWidget *>()) {
                if (w->focusPolicy() & Qt::TabFocus)
                    stops << w;
            }
        }
    }
    if (stops.isEmpty())
        return;
    // The rows take the place of the first of them in the chain: after the nearest control
    // before it that is not in the list.
    QWidget *list = m_scroll->widget();
    QWidget *first = nextInFocusChain();
    while (first != this && !list->isAncestorOf(first))
        first = first->nextInFocusChain();
    QWidget *previous = first == this ? nullptr : first->previousInFocusChain();
    while (previous && previous != first && (previous->focusPolicy() == Qt::NoFocus || list->isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    if (previous == first)
        previous = nullptr;
    for (QWidget *w : std::as_const(stops)) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void RepoListView::syncSelection()
{
    const std::optional<QString> selected = m_app->selectedRepoPath();
    for (const Entry &entry : std::as_const(m_rows))
        entry.row->setExpanded(selected && *selected == entry.row->repo().path);
}

void RepoListView::syncLoading()
{
    m_scanBar->setVisible(m_app->loading());
}

void RepoListView::syncBulk()
{
    const std::optional<AppState::BulkProgress> &progress = m_app->bulkProgress();
    m_bulkBlock->setVisible(progress.has_value());
    if (!progress)
        return;
    m_bulkTitle->setText(progress->label + QStringLiteral(" All"));
    m_bulkCounts->setText(RepoListModel::bulkCountsText(progress->done, progress->total, progress->failed.size()));
    ViewStyle::setTextColor(m_bulkCounts, progress->failed.isEmpty() ? ViewStyle::secondary() : Palette::red());
    m_bulkBar->setRange(0, int(std::max<qint64>(progress->total, 1)));
    m_bulkBar->setValue(int(progress->done));
}

void RepoListView::syncContent()
{
    const bool hasFolders = !m_app->stationStore()->activeStation().watchedFolders.isEmpty();
    m_content = RepoListModel::contentState(hasFolders, m_app->repos().isEmpty(), m_app->loading());
    if (m_content == RepoListModel::Content::list) {
        m_stack->setCurrentWidget(m_scroll);
    } else {
        m_message->setText(RepoListModel::contentMessage(m_content));
        m_stack->setCurrentWidget(m_message);
    }
}

QString RepoListView::message() const
{
    return m_content == RepoListModel::Content::list ? QString() : m_message->text();
}

QList<RepoRowView *> RepoListView::rows() const
{
    QList<RepoRowView *> list;
    for (const QString &key : m_order)
        list << m_rows.value(key).row;
    return list;
}

RepoRowView *RepoListView::rowForPath(const QString &path) const
{
    return m_rows.value(path).row;
}

QList<StationTab *> RepoListView::stationTabs() const
{
    QList<StationTab *> list;
    for (int i = 0; i < m_stripLayout->count(); ++i) {
        if (auto *tab = qobject_cast<StationTab *>(m_stripLayout->itemAt(i)->widget()))
            list << tab;
    }
    return list;
}

bool RepoListView::scanBarShown() const
{
    return !m_scanBar->isHidden();
}

bool RepoListView::bulkBlockShown() const
{
    return !m_bulkBlock->isHidden();
}

QString RepoListView::bulkTitle() const
{
    return m_bulkTitle->text();
}

QString RepoListView::bulkCounts() const
{
    return m_bulkCounts->text();
}
