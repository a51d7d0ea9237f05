#include "app/views/TabStrip.h"

#include "ui/ShellStyle.h"
#include "app/views/TabStripItems.h"
#include "ui/Accessibility.h"
#include "ui/SymbolIcon.h"
#include "statuspages/StatusPagesStore.h"
#include "statuspages/views/AddStatusPagePopover.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QWindow>
#include <QScreen>
#include <QSet>
#include <QToolButton>

#include <memory>

TabStrip::TabStrip(MainTabState &tabs, StatusPagesStore &pages, QWidget *parent)
    : QWidget(parent), m_tabs(tabs), m_pages(pages)
{
    setObjectName(QStringLiteral("tabStrip"));
    // The tabs' list; in reorder mode its state and description say so.
    Accessibility::setRole(this, QAccessible::PageTabList);
    setAccessibleName(QStringLiteral("Pestañas"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);

    // The fixed items exist once; sync() shows, hides and orders them. ("Listo" is made with the
    // first reorder mode: most runs never show it.)
    m_separatorBefore = gap(6);
    m_separator = new QWidget(this);
    m_separator->setObjectName(QStringLiteral("pageSeparator"));
    m_separator->setFixedSize(1, 18);
    m_separator->setStyleSheet(
        QStringLiteral("background: %1;").arg(ShellStyle::css(ShellStyle::secondary(this, 0.4))));
    m_separatorAfter = gap(6);

    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(MainTabs::addButtonID);
    m_addButton->setAutoRaise(true);
    m_addButton->setFocusPolicy(Qt::TabFocus); // a click shows no focus ring (the style sheet cannot tell)
    m_addButton->setFixedSize(28, 32);
    m_addButton->setIcon(SymbolIcon::icon(QStringLiteral("plus.circle"), 13, ShellStyle::secondary(this)));
    m_addButton->setIconSize(QSize(13, 13));
    m_addButton->setToolTip(QStringLiteral("Agregar página web"));
    m_addButton->setAccessibleName(QStringLiteral("Agregar página web"));
    m_addButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                              " QToolButton:focus { border: 2px solid %1; border-radius: 6px; }")
                                   .arg(ShellStyle::css(BaseStyle::focusRing())));
    connect(m_addButton, &QToolButton::clicked, this, &TabStrip::openAddPagePopover);
    // Return opens the form as it chooses the tabs beside it (a tool button takes only Space).
    m_addButton->installEventFilter(this);

    m_shownActive = m_tabs.activeTabRaw();
    connect(&m_tabs, &MainTabState::stateChanged, this, &TabStrip::sync);
    connect(&m_tabs, &MainTabState::activeTabChanged, this, &TabStrip::sync);
    connect(&m_pages, &StatusPagesStore::pagesChanged, this, &TabStrip::sync);
    sync();
}

QHash<QString, QWidget *> TabStrip::items() const
{
    return m_items;
}

QList<QWidget *> TabStrip::focusOrder() const
{
    QList<QWidget *> order;
    for (QWidget *w : m_sequence) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        order << w;
        if (auto *page = qobject_cast<PageTabItem *>(w); page && page->powerButton())
            order << page->powerButton();
    }
    return order;
}

bool TabStrip::addingPage() const
{
    return m_popover && m_popover->isVisible();
}

QWidget *TabStrip::gap(int width)
{
    auto *spacer = new QWidget(this);
    spacer->setFixedSize(width, 1);
    return spacer;
}

void TabStrip::sync()
{
    const QString active = m_tabs.activeTabRaw();
    const bool reorder = m_tabs.isReorderMode();
    const auto selection = m_tabs.swapSelection();
    QList<QWidget *> sequence;
    QList<QWidget *> shown;
    QStringList ids;
    QHash<QString, QWidget *> items;

    for (MainTab tab : m_tabs.orderedMainTabs()) {
        const QString raw = MainTabs::rawValue(tab);
        if (items.contains(raw))
            continue;
        MainTabItem *item = m_mainItems.value(tab);
        if (!item) {
            item = new MainTabItem(tab, false, reorder, this);
            connect(item, &TabItemBase::tapped, this, [this, tab] {
                m_tapping = true;
                const bool reorder = m_tabs.isReorderMode();
                const auto picked = m_tabs.swapSelection();
                m_tabs.mainTabTapped(tab);
                m_tapping = false;
                if (reorder)
                    announceReorderTap(tab, picked);
            });
            connect(item, &MainTabItem::toggleReorderRequested, this, [this] { m_tabs.toggleReorderMode(); });
            m_mainItems.insert(tab, item);
        }
        item->setActive(active == raw);
        item->setReorderMode(reorder);
        item->setMarking(!reorder ? TabItemBase::Marking::None
                         : selection == tab ? TabItemBase::Marking::Selected
                                            : TabItemBase::Marking::Candidate);
        sequence << item;
        shown << item;
        ids << raw;
        items.insert(raw, item);
    }
    const bool makesDone = reorder && !m_done;
    if (makesDone) {
        m_doneGap = gap(4);
        m_done = new DoneButton(this);
        m_done->hide();
        connect(m_done, &QPushButton::clicked, this, [this] { m_tabs.finishReorderMode(); });
    }
    if (m_done) {
        sequence << m_doneGap << m_done;
        if (reorder)
            shown << m_doneGap << m_done;
    }

    const QList<StatusPage> pages = m_pages.pages();
    sequence << m_separatorBefore << m_separator << m_separatorAfter;
    if (!pages.isEmpty())
        shown << m_separatorBefore << m_separator << m_separatorAfter;
    QSet<QString> kept;
    for (const StatusPage &page : pages) {
        const QString id = MainTabs::pagePrefix + page.id;
        if (items.contains(id))
            continue; // the store never makes two pages with one id; a hand-edited file might
        PageTabItem *item = m_pageItems.value(page.id);
        if (item && item->page().isFlutter != page.isFlutter) {
            m_layout->removeWidget(item);
            item->hide();
            item->deleteLater();
            item = nullptr;
        }
        if (item) {
            item->setPage(page);
        } else {
            item = new PageTabItem(page, false, this);
            const QString pageId = page.id;
            connect(item, &TabItemBase::tapped, this, [this, pageId] {
                m_tapping = true;
                m_tabs.pageTabTapped(pageId);
                m_tapping = false;
            });
            connect(item, &PageTabItem::togglePowerRequested, this, [this, pageId] { togglePagePower(pageId); });
            connect(item, &PageTabItem::removeRequested, this,
                    [this, pageId](bool wasActive) { removePageAndFallback(pageId, wasActive); });
            m_pageItems.insert(page.id, item);
        }
        item->setActive(active == id);
        kept.insert(page.id);
        sequence << item;
        shown << item;
        ids << id;
        items.insert(id, item);
    }
    // A removed page's item may be the sender of this change (its menu's "Eliminar"): it goes later.
    for (auto it = m_pageItems.begin(); it != m_pageItems.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        m_layout->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
        it = m_pageItems.erase(it);
    }
    sequence << m_addButton;
    shown << m_addButton;
    ids << MainTabs::addButtonID;
    items.insert(MainTabs::addButtonID, m_addButton);

    if (sequence != m_sequence) {
        for (int i = 0; i < sequence.size(); ++i) {
            QWidget *w = sequence.at(i);
            if (m_layout->indexOf(w) == i)
                continue;
            m_layout->removeWidget(w);
            m_layout->insertWidget(i, w, 0, Qt::AlignVCenter);
        }
        // Assistive technology lists a widget's children in their stacking order: in screen
        // order, it reads the strip as it stands. (The items never overlap.)
        for (QWidget *w : std::as_const(sequence))
            w->raise();
        m_sequence = sequence;
    }
    // Shown now, not on the next turn of the event loop: the row measures the strip at once.
    const QSet<QWidget *> visible(shown.cbegin(), shown.cend());
    for (QWidget *w : std::as_const(sequence))
        w->setVisible(visible.contains(w));

    showReorderMode(reorder);
    // A new control joins the header's Tab chain, which the items' change rebuilds.
    const bool changed = ids != m_ids || makesDone;
    m_ids = ids;
    m_items = items;
    if (changed)
        Q_EMIT itemsChanged();
    if (active != m_shownActive) {
        m_shownActive = active;
        if (!m_tapping && items.contains(active))
            Q_EMIT activeItemNeedsReveal(active);
    }
}

void TabStrip::announceReorderTap(MainTab tab, std::optional<MainTab> picked)
{
    // What a tap did in reorder mode, where it no longer opens the tab.
    QString said;
    if (!picked)
        said = MainTabs::title(tab) + QStringLiteral(" elegida: elegí otra pestaña para intercambiarlas");
    else if (*picked == tab)
        said = MainTabs::title(tab) + QStringLiteral(" ya no está elegida");
    else
        said = MainTabs::title(*picked) + QStringLiteral(" y ") + MainTabs::title(tab) + QStringLiteral(" intercambiadas");
    Accessibility::announce(this, said);
}

void TabStrip::showReorderMode(bool reorder)
{
    if (reorder == m_shownReorder)
        return;
    const bool changed = m_shownReorder.has_value();
    m_shownReorder = reorder;
    setAccessibleDescription(reorder ? reorderDescription() : QString());
    Accessibility::setEditable(this, reorder);
    if (changed)
        Accessibility::announce(this, reorder ? reorderDescription() : QStringLiteral("Modo reordenar terminado"));
}

QString TabStrip::reorderDescription()
{
    return QStringLiteral("Modo reordenar pestañas: Espacio elige una pestaña y otra la intercambia con ella; "
                          "Listo termina");
}

void TabStrip::openAddPagePopover()
{
    if (addingPage())
        return;
    auto *popover = new AddStatusPagePopover(
        [this](const QString &name, const QString &url, bool isFlutter) {
            m_pages.add(name, url, isFlutter);
            closeAddPagePopover();
        },
        [this] { closeAddPagePopover(); },
        this);
    // A tool window rather than a popup: assistive technology lists popups nowhere in the
    // application's tree, so the form would be unreachable for it. It closes like a popup: on
    // Escape (the form's own key) and when the focus goes to another window.
    popover->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto hadFocus = std::make_shared<bool>(false);
    connect(qApp, &QGuiApplication::focusWindowChanged, popover, [popover, hadFocus](QWindow *focus) {
        if (QApplication::activePopupWidget())
            return; // the form's own menus (a field's context menu)
        if (focus && focus == popover->windowHandle()) {
            *hadFocus = true;
            return;
        }
        // Only once the form has had the focus: showing it may report the old focus first.
        if (*hadFocus && popover->isVisible())
            popover->close();
    });
    // The form goes with the strip's window: the tray panel must not hide when it takes focus.
    popover->setProperty("corvenmoorPopoverOf", QVariant::fromValue<QObject *>(window()));
    m_popover = popover;
    popover->adjustSize();
    QPoint below = m_addButton ? m_addButton->mapToGlobal(QPoint(m_addButton->width() / 2, m_addButton->height()))
                               : mapToGlobal(QPoint(0, height()));
    below.rx() -= popover->width() / 2;
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        below.setX(std::clamp(below.x(), area.left(), std::max(area.left(), area.right() - popover->width())));
        below.setY(std::clamp(below.y(), area.top(), std::max(area.top(), area.bottom() - popover->height())));
    }
    popover->move(below);
    popover->show();
    popover->raise();
    popover->activateWindow();
}

bool TabStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_addButton && event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        if ((press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter)
            && !(press->modifiers() & ~Qt::KeypadModifier)) {
            if (!press->isAutoRepeat())
                m_addButton->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TabStrip::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The form is a window of its own, which Qt leaves shown when the strip's window hides (the
    // panel dismissed from the tray, the main window closed): it goes with the strip instead of
    // floating alone, as a popup would.
    if (m_popover)
        m_popover->close();
}

void TabStrip::closeAddPagePopover()
{
    if (!m_popover)
        return;
    m_popover->close();
    // Left with its own buttons or keys, the form hands the focus back to the button that
    // opened it, in the window it came from (a window manager may not).
    if (m_addButton && m_addButton->isVisible()) {
        window()->activateWindow();
        m_addButton->setFocus(Qt::OtherFocusReason);
    }
}

void TabStrip::togglePagePower(const QString &pageId)
{
    if (const StatusPage *page = m_pages.page(pageId))
        m_pages.setEnabled(pageId, !page->enabled);
}

void TabStrip::removePageAndFallback(const QString &pageId, bool wasActive)
{
    if (wasActive)
        m_tabs.setActiveTabRaw(MainTabs::rawValue(MainTab::mirrowDale));
    m_pages.remove(pageId);
}
