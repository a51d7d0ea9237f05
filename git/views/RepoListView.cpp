#include "git/views/RepoListView.h"

#include "git/views/RepoDetailsView.h"

#include "ui/Divider.h"
#include "ui/Palette.h"
#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/LegendItem.h"
#include "git/views/RepoListAccessible.h"
#include "git/views/StationTab.h"
#include "ui/ViewStyle.h"
#include "git/views/WatchFolderPicker.h"
#include "ui/Accessibility.h"

#include <QFrame>
#include "ui/SaveFailureLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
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

// The program's divider.
QFrame *divider(QWidget *parent)
{
    auto *line = new Divider(parent);
    line->setFixedHeight(1); // the line alone, no room around it
    return line;
}

// The faint line under each row: a plain fill, as cheap to paint as a row of a list view.
QWidget *rowDivider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    QPalette p = line->palette();
    QColor color = p.color(QPalette::WindowText);
    color.setAlphaF(0.15f * 0.3f);
    p.setColor(QPalette::Window, color);
    line->setPalette(p);
    line->setAutoFillBackground(true);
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
    RepoListAccessible::install();
    app->setFolderPicker(&WatchFolderPicker::shared());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(divider(this));
    m_notice = new SaveFailureLabel(app->stationStore(), this);
    layout->addWidget(m_notice);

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
    // The column is sized and its rows placed here: only the rows in view are made, so no layout
    // ever walks the whole station.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("repoList"));
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &RepoListView::layoutRows);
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

RepoListView::~RepoListView()
{
    for (const QAccessible::Id id : std::as_const(m_accessibleItems))
        QAccessible::deleteAccessibleInterface(id);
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
    // Read as what they run, every repository at once, and never as an open row's own "↻ Fetch".
    m_fetchAll->setAccessibleName(QStringLiteral("↻ Fetch All"));
    m_pullAll->setAccessibleName(QStringLiteral("↓ Pull All"));
    m_pushAll->setAccessibleName(QStringLiteral("↑ Push All"));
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
    if ((watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        || (watched == m_list && event->type() == QEvent::LayoutRequest)) {
        layoutRows();
        return false;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress) {
        const qsizetype index = indexOfHeader(watched);
        if (index >= 0 && event->type() == QEvent::FocusIn) {
            if (m_order.at(index) != m_currentKey)
                setCurrent(index, false);
        } else if (index >= 0) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!(key->modifiers() & ~Qt::KeypadModifier)) {
                const qsizetype last = m_entries.size() - 1;
                const qsizetype page = std::max(1, m_scroll->viewport()->height() / std::max(1, m_collapsedHeight) - 1);
                qsizetype to = -1;
                switch (key->key()) {
                case Qt::Key_Up: to = std::max<qsizetype>(0, index - 1); break;
                case Qt::Key_Down: to = std::min(last, index + 1); break;
                case Qt::Key_Home: to = 0; break;
                case Qt::Key_End: to = last; break;
                case Qt::Key_PageUp: to = std::max<qsizetype>(0, index - page); break;
                case Qt::Key_PageDown: to = std::min(last, index + page); break;
                default: break;
                }
                if (to >= 0) {
                    setCurrent(to, true);
                    return true;
                }
            }
        }
    }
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
    const bool fromKeyboard = m_addStation->hasFocus();
    const QString id = m_app->stationStore()->createStation().id;
    m_app->refresh();
    // The work goes on in the new station: its tab takes the focus and is read as selected.
    if (fromKeyboard) {
        if (StationTab *tab = m_tabs.value(id))
            tab->setFocus(Qt::TabFocusReason);
    }
}

void RepoListView::syncStations()
{
    StationStore *store = m_app->stationStore();
    const QList<Station> stations = store->sortedStations();
    const QString activeId = store->activeStation().id;
    const QList<StationTab *> before = stationTabs();
    // The list is read as the station's.
    m_list->setAccessibleName(store->activeStation().name);

    const bool firstBuild = m_tabs.isEmpty();
    QHash<QString, StationTab *> kept;
    StationTab *made = nullptr;
    for (const Station &station : stations) {
        StationTab *tab = m_tabs.take(station.id);
        if (tab) {
            tab->setStation(station, station.id == activeId);
        } else {
            tab = new StationTab(m_app, station, station.id == activeId, m_addStation->parentWidget());
            if (!firstBuild && station.id == activeId)
                made = tab; // a station made and chosen at once: heard as a switch would be
        }
        kept.insert(station.id, tab);
    }
    // The focus on a tab that goes moves to the tab that took its place (or the one before it),
    // not on along the window. The window's own focus: a menu opened on the tab may hold the
    // application's for now.
    QWidget *focused = window()->focusWidget();
    StationTab *focusTo = nullptr;
    for (qsizetype i = 0; i < before.size(); ++i) {
        StationTab *tab = before.at(i);
        const bool goes = m_tabs.contains(tab->station().id); // the kept ones were taken out
        if (!goes || !focused || (focused != tab && !tab->isAncestorOf(focused)))
            continue;
        for (qsizetype j = i + 1; j < before.size() && !focusTo; ++j)
            focusTo = kept.value(before.at(j)->station().id);
        for (qsizetype j = i - 1; j >= 0 && !focusTo; --j)
            focusTo = kept.value(before.at(j)->station().id);
    }
    // Before the tab goes, so that nothing else is focused (and read) on the way.
    if (focusTo)
        focusTo->setFocus(Qt::TabFocusReason);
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
    for (const Station &station : stations) {
        StationTab *tab = m_tabs.value(station.id);
        m_stripLayout->insertWidget(index++, tab);
        tab->show();
        // Screen readers take the strip as it reads: the stations, then "+".
        tab->raise();
    }
    m_addStation->raise();
    arrangeTabOrder();
    if (made)
        made->announceSelection();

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
    m_repos = m_app->repos();
    const std::optional<QString> selected = m_app->selectedRepoPath();
    QHash<QString, int> occurrences;
    QStringList order;
    order.reserve(m_repos.size());
    for (const RepoInfo &repo : std::as_const(m_repos))
        order << rowKey(repo.path, occurrences[repo.path]++);

    QHash<QString, Entry> made;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).row)
            made.insert(m_order.at(i), m_entries.at(i));
    }
    QList<Entry> entries(order.size());
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(order.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        indexOf.insert(order.at(i), i);
        Entry entry = made.take(order.at(i));
        if (entry.row) {
            const RepoInfo &repo = m_repos.at(i);
            entry.row->setRepo(repo);
            entry.row->setExpanded(selected && *selected == repo.path);
            entries[i] = entry;
        }
    }
    // The rows that left. The window's own focus: a menu opened on a row may hold the
    // application's for now.
    const QList<Entry> gone = made.values();
    QWidget *focused = window()->focusWidget();
    bool lostFocus = false;
    for (const Entry &entry : gone)
        lostFocus = lostFocus || (focused && entry.row->isAncestorOf(focused));

    const bool reordered = order != m_order;
    const qsizetype oldCurrent = m_indexOf.value(m_currentKey, 0);
    m_entries = std::move(entries);
    m_order = std::move(order);
    m_indexOf = std::move(indexOf);
    // The row of the selection is made even out of view: it is open, and its controls are stops.
    if (selected) {
        for (qsizetype i = 0; i < m_repos.size(); ++i) {
            if (m_repos.at(i).path == *selected && !m_entries.at(i).row)
                makeRow(i);
        }
    }
    layoutRows();
    if (reordered) {
        // Assistive technology lists children in stacking order: the rows as they read.
        for (const Entry &entry : std::as_const(m_entries)) {
            if (entry.row) {
                entry.row->raise();
                entry.divider->raise();
            }
        }
    }
    // The focus moves before the rows that left are hidden, so that nothing else is focused (and
    // read) on the way.
    if (m_entries.isEmpty()) {
        m_currentKey.clear();
        if (lostFocus)
            m_pushAll->setFocus(Qt::TabFocusReason); // the stop before the list
    } else if (!m_currentChosen && m_currentKey != m_order.first()) {
        // Until the keyboard has been in the list, its stop is the first row.
        setCurrent(0, false);
        m_currentChosen = false;
    } else if (!m_indexOf.contains(m_currentKey)) {
        // The row of the stop left. Had it the focus, the row now in its place takes both;
        // otherwise the list starts again from its first row (another station, say).
        setCurrent(lostFocus ? std::min(oldCurrent, m_entries.size() - 1) : 0, lostFocus);
        m_currentChosen = lostFocus;
    } else if (lostFocus) {
        // The open row that left held the focus, away from the list's stop: the stop takes it.
        setCurrent(m_indexOf.value(m_currentKey), true);
    }

    // A few rows that left are kept for the next ones to come into view (another station's, most
    // often): a row made anew costs far more than one given another repository.
    constexpr qsizetype kSpareRows = 80;
    for (const Entry &entry : gone) {
        entry.row->hide();
        entry.divider->hide();
        if (m_spare.size() < kSpareRows) {
            entry.row->setExpanded(false); // its details (and what they hold) go now
            m_spare << entry;
        } else {
            entry.row->deleteLater();
            entry.divider->deleteLater();
        }
    }
    arrangeTabOrder();
    forgetAccessibleItems();
    itemsChanged();
}

RepoRowView *RepoListView::makeRow(qsizetype index)
{
    Entry &entry = m_entries[index];
    if (entry.row)
        return entry.row;
    const RepoInfo &repo = m_repos.at(index);
    const std::optional<QString> selected = m_app->selectedRepoPath();
    const bool open = selected && *selected == repo.path;
    if (!m_spare.isEmpty()) {
        entry = m_spare.takeLast();
        entry.row->setProperty("placed", false);
        entry.row->rebind(repo);
        entry.row->setExpanded(open);
    } else {
        entry.row = new RepoRowView(m_app, repo, open, m_historyReader, m_list);
        entry.divider = rowDivider(m_list);
        RepoRowView *made = entry.row;
        QPointer<AppState> app(m_app);
        connect(made, &RepoRowView::toggleRequested, this, [app, made] {
            if (app)
                app->setSelectedRepoPath(RepoListModel::toggledSelection(app->selectedRepoPath(), made->repo().path));
        });
        made->header()->installEventFilter(this);
    }
    RepoRowView *row = entry.row;
    // The made row's header is the list's item from now on.
    if (const auto item = m_accessibleItems.constFind(m_order.at(index)); item != m_accessibleItems.cend()) {
        QAccessible::deleteAccessibleInterface(*item);
        m_accessibleItems.erase(item);
        itemsChanged();
    }
    row->header()->setProperty("repoListKey", m_order.at(index));
    row->header()->setFocusPolicy(m_order.at(index) == m_currentKey ? Qt::StrongFocus : Qt::ClickFocus);
    if (!row->isExpanded() && m_collapsedHeight == 0)
        m_collapsedHeight = rowHeight(row, std::max(1, m_scroll->viewport()->width()));
    row->show();
    entry.divider->show();
    return row;
}

int RepoListView::rowHeight(const RepoRowView *row, int width) const
{
    return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
}

void RepoListView::layoutRows()
{
    if (m_laying)
        return;
    m_laying = true;
    const int width = m_scroll->viewport()->width();
    // Before the view is first laid out, a window's worth of rows.
    const int viewHeight = std::max(m_scroll->viewport()->height(), 600);
    const int margin = viewHeight / 2;
    const qsizetype count = m_entries.size();
    QList<int> heights(count);
    bool madeAny = false;
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The row at the top of the view stays where it is on screen when rows above it change
    // height (a row made, opened or closed above it): the list does not jump under the reader.
    qsizetype anchor = -1;
    int anchorOffset = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const RepoRowView *row = m_entries.at(i).row;
        if (row && row->property("placed").toBool() && row->geometry().bottom() >= scrolled) {
            anchor = i;
            anchorOffset = row->geometry().top() - scrolled;
            break;
        }
    }
    for (int pass = 0; pass < 4; ++pass) {
        const int estimate = m_collapsedHeight > 0 ? m_collapsedHeight : 24;
        m_tops.resize(count + 1);
        int y = 0;
        for (qsizetype i = 0; i < count; ++i) {
            m_tops[i] = y;
            const RepoRowView *row = m_entries.at(i).row;
            heights[i] = row ? rowHeight(row, width) : estimate;
            y += heights[i] + 1; // and the divider under it
        }
        m_tops[count] = y;
        const int at = anchor >= 0 ? std::max(0, m_tops.at(anchor) - anchorOffset) : scrolled;
        const int top = at - margin;
        const int bottom = at + viewHeight + margin;
        qsizetype first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, top) - m_tops.begin() - 1;
        bool made = false;
        for (qsizetype i = std::max<qsizetype>(0, first); i < count && m_tops.at(i) < bottom; ++i) {
            if (!m_entries.at(i).row) {
                makeRow(i);
                made = true;
            }
        }
        madeAny = madeAny || made;
        if (!made)
            break;
    }
    m_list->resize(width, m_tops.value(count, 0));
    for (qsizetype i = 0; i < count; ++i) {
        const Entry &entry = m_entries.at(i);
        if (!entry.row)
            continue;
        const QRect place(0, m_tops.at(i), width, heights.at(i));
        if (entry.row->geometry() != place)
            entry.row->setGeometry(place);
        entry.row->setProperty("placed", true);
        entry.divider->setGeometry(0, place.bottom() + 1, width, 1);
    }
    if (anchor >= 0 && m_tops.at(anchor) - anchorOffset != scrolled)
        m_scroll->verticalScrollBar()->setValue(m_tops.at(anchor) - anchorOffset);
    m_laying = false;
    // Sizing the column may have moved the scroll bar (a shorter list): the rows now in view.
    if (m_scroll->verticalScrollBar()->value() != scrolled)
        layoutRows();
    if (madeAny) {
        for (const Entry &entry : std::as_const(m_entries)) {
            if (entry.row) {
                entry.row->raise();
                entry.divider->raise();
            }
        }
        arrangeTabOrder();
        itemsChanged();
    }
}

qsizetype RepoListView::indexOfHeader(const QObject *header) const
{
    const QVariant key = header->property("repoListKey");
    return key.isValid() ? m_indexOf.value(key.toString(), -1) : -1;
}

void RepoListView::setCurrent(qsizetype index, bool focus)
{
    if (index < 0 || index >= m_entries.size())
        return;
    const QString key = m_order.at(index);
    m_currentChosen = true;
    if (RepoRowView *old = m_indexOf.contains(m_currentKey) ? m_entries.at(m_indexOf.value(m_currentKey)).row : nullptr)
        old->header()->setFocusPolicy(Qt::ClickFocus);
    m_currentKey = key;
    RepoRowView *row = makeRow(index);
    row->header()->setFocusPolicy(Qt::StrongFocus);
    layoutRows();
    arrangeTabOrder();
    if (focus) {
        row->header()->setFocus(Qt::TabFocusReason);
        m_scroll->ensureWidgetVisible(row->header(), 0, 0);
    }
}

RepoRowView *RepoListView::currentRow() const
{
    const qsizetype index = m_indexOf.value(m_currentKey, -1);
    return index >= 0 ? m_entries.at(index).row : nullptr;
}

void RepoListView::arrangeTabOrder()
{
    // Tab reads the view top to bottom: the stations, "+", the toolbar, the list as one stop (the
    // row the keyboard was last on), then the controls of the open row. Widgets join the window's
    // focus chain when they are made, so tabs and rows made later would otherwise be read last.
    if (m_currentKey.isEmpty() && !m_entries.isEmpty()) {
        m_currentKey = m_order.first();
        if (RepoRowView *row = m_entries.first().row)
            row->header()->setFocusPolicy(Qt::StrongFocus);
    }
    QList<QWidget *> stops;
    for (StationTab *tab : stationTabs())
        stops << tab;
    stops << m_addStation << m_addFolder << m_reload << m_fetchAll << m_pullAll << m_pushAll;
    // The notice line stands between the toolbar and the list (it was made before the stations).
    stops << m_notice->closeButton();
    if (RepoRowView *current = currentRow())
        stops << current->header();
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.row && entry.row->details()) {
            for (QWidget *w : entry.row->details()->findChildren<QWidget *>()) {
                if (w->focusPolicy() & Qt::TabFocus)
                    stops << w;
            }
        }
    }
    // The chain goes in after whatever precedes the view in its window.
    QWidget *previous = m_addStation->previousInFocusChain();
    while (previous != m_addStation && (previous == this || isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    if (previous == m_addStation || previous == window())
        previous = nullptr;
    for (QWidget *w : std::as_const(stops)) {
        if (previous && previous->nextInFocusChain() != w)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void RepoListView::syncSelection()
{
    const std::optional<QString> selected = m_app->selectedRepoPath();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const bool open = selected && *selected == m_repos.at(i).path;
        if (open && !m_entries.at(i).row)
            makeRow(i);
        if (RepoRowView *row = m_entries.at(i).row)
            row->setExpanded(open);
    }
    layoutRows();
    arrangeTabOrder();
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
    m_content = RepoListModel::contentState(hasFolders, m_app->repos().isEmpty(), m_app->loading(),
                                            m_app->activeFoldersScanned());
    if (m_content == RepoListModel::Content::list) {
        m_stack->setCurrentWidget(m_scroll);
        return;
    }
    const QString text = RepoListModel::contentMessage(m_content);
    const bool changed = text != m_message->text() || m_stack->currentWidget() != m_message;
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
    // What the list says in place of repositories is news once the view is on screen (a scan
    // that starts, one that found nothing): the keyboard is elsewhere, so it is said.
    if (changed && isVisible())
        Accessibility::announce(this, text);
}

QString RepoListView::message() const
{
    return m_content == RepoListModel::Content::list ? QString() : m_message->text();
}

QList<RepoRowView *> RepoListView::rows() const
{
    QList<RepoRowView *> list;
    for (const Entry &entry : m_entries) {
        if (entry.row)
            list << entry.row;
    }
    return list;
}

RepoRowView *RepoListView::rowAt(qsizetype index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).row : nullptr;
}

qsizetype RepoListView::indexOfRow(const RepoRowView *row) const
{
    if (!row)
        return -1;
    // A row kept aside still carries the key it was listed under.
    const qsizetype index = indexOfHeader(row->header());
    return index >= 0 && m_entries.at(index).row == row ? index : -1;
}

qsizetype RepoListView::indexAt(int y) const
{
    if (m_entries.isEmpty() || y < 0 || y >= m_tops.value(m_entries.size(), 0))
        return -1;
    return std::upper_bound(m_tops.begin(), m_tops.begin() + m_entries.size(), y) - m_tops.begin() - 1;
}

QRect RepoListView::placeOf(qsizetype index) const
{
    if (index < 0 || index >= m_entries.size() || index + 1 >= m_tops.size())
        return {};
    return QRect(0, m_tops.at(index), m_list->width(), m_tops.at(index + 1) - m_tops.at(index) - 1);
}

QAccessibleInterface *RepoListView::accessibleItem(qsizetype index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    if (RepoRowView *row = m_entries.at(index).row)
        return QAccessible::queryAccessibleInterface(row->header());
    const QString &key = m_order.at(index);
    if (const auto it = m_accessibleItems.constFind(key); it != m_accessibleItems.cend()) {
        if (QAccessibleInterface *iface = QAccessible::accessibleInterface(*it))
            return iface;
    }
    QAccessibleInterface *iface = RepoListAccessible::itemInterface(this, key);
    m_accessibleItems.insert(key, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

void RepoListView::forgetAccessibleItems()
{
    for (auto it = m_accessibleItems.begin(); it != m_accessibleItems.end();) {
        const qsizetype index = m_indexOf.value(it.key(), -1);
        if (index >= 0 && !m_entries.at(index).row) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it.value());
        it = m_accessibleItems.erase(it);
    }
}

void RepoListView::itemsChanged()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(m_list, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void RepoListView::focusRow(qsizetype index)
{
    setCurrent(index, true);
}

void RepoListView::toggleRow(qsizetype index)
{
    if (index >= 0 && index < m_repos.size())
        m_app->setSelectedRepoPath(RepoListModel::toggledSelection(m_app->selectedRepoPath(), m_repos.at(index).path));
}

RepoRowView *RepoListView::rowForPath(const QString &path) const
{
    const qsizetype index = m_indexOf.value(path, -1);
    return index >= 0 ? m_entries.at(index).row : nullptr;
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
