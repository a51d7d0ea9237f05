#include "app/views/TabStrip.h"

#include "ui/ShellStyle.h"
#include "app/views/TabStripItems.h"
#include "ui/SymbolIcon.h"
#include "statuspages/StatusPagesStore.h"
#include "statuspages/views/AddStatusPagePopover.h"

#include <QHBoxLayout>
#include <QScreen>
#include <QToolButton>

TabStrip::TabStrip(MainTabState &tabs, StatusPagesStore &pages, QWidget *parent)
    : QWidget(parent), m_tabs(tabs), m_pages(pages)
{
    setObjectName(QStringLiteral("tabStrip"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(&m_tabs, &MainTabState::stateChanged, this, &TabStrip::rebuild);
    connect(&m_tabs, &MainTabState::activeTabChanged, this, &TabStrip::rebuild);
    connect(&m_pages, &StatusPagesStore::pagesChanged, this, &TabStrip::rebuild);
    rebuild();
}

QHash<QString, QWidget *> TabStrip::items() const
{
    return m_items;
}

bool TabStrip::addingPage() const
{
    return m_popover && m_popover->isVisible();
}

void TabStrip::rebuild()
{
    // The item that asked for this change may still be on the stack: let it go later.
    for (QWidget *w : std::as_const(m_widgets)) {
        m_layout->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    m_widgets.clear();
    m_ids.clear();
    m_items.clear();

    auto add = [this](QWidget *w, const QString &id = {}) {
        m_layout->addWidget(w, 0, Qt::AlignVCenter);
        m_widgets << w;
        if (!id.isEmpty()) {
            m_ids << id;
            m_items.insert(id, w);
        }
    };
    auto spacer = [this, &add](int width) {
        auto *gap = new QWidget(this);
        gap->setFixedSize(width, 1);
        add(gap);
    };

    const QString active = m_tabs.activeTabRaw();
    const bool reorder = m_tabs.isReorderMode();
    const auto selection = m_tabs.swapSelection();
    for (MainTab tab : m_tabs.orderedMainTabs()) {
        const QString raw = MainTabs::rawValue(tab);
        auto *item = new MainTabItem(tab, active == raw, reorder, this);
        if (reorder)
            item->setMarking(selection == tab ? TabItemBase::Marking::Selected : TabItemBase::Marking::Candidate);
        connect(item, &TabItemBase::tapped, this, [this, tab] { m_tabs.mainTabTapped(tab); });
        connect(item, &MainTabItem::toggleReorderRequested, this, [this] { m_tabs.toggleReorderMode(); });
        add(item, raw);
    }
    if (reorder) {
        spacer(4);
        auto *done = new DoneButton(this);
        connect(done, &QPushButton::clicked, this, [this] { m_tabs.finishReorderMode(); });
        add(done);
    }
    const QList<StatusPage> pages = m_pages.pages();
    if (!pages.isEmpty()) {
        spacer(6);
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("pageSeparator"));
        line->setFixedSize(1, 18);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(ShellStyle::css(ShellStyle::secondary(this, 0.4))));
        add(line);
        spacer(6);
    }
    for (const StatusPage &page : pages) {
        const QString id = MainTabs::pagePrefix + page.id;
        if (m_items.contains(id))
            continue; // the store never makes two pages with one id; a hand-edited file might
        auto *item = new PageTabItem(page, active == id, this);
        const QString pageId = page.id;
        connect(item, &TabItemBase::tapped, this, [this, pageId] { m_tabs.pageTabTapped(pageId); });
        connect(item, &PageTabItem::togglePowerRequested, this, [this, pageId] { togglePagePower(pageId); });
        connect(item, &PageTabItem::removeRequested, this,
                [this, pageId](bool wasActive) { removePageAndFallback(pageId, wasActive); });
        add(item, id);
    }

    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(MainTabs::addButtonID);
    m_addButton->setAutoRaise(true);
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setFixedSize(28, 32);
    m_addButton->setIcon(SymbolIcon::icon(QStringLiteral("plus.circle"), 13, ShellStyle::secondary(this)));
    m_addButton->setIconSize(QSize(13, 13));
    m_addButton->setToolTip(QStringLiteral("Agregar página web"));
    m_addButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(m_addButton, &QToolButton::clicked, this, &TabStrip::openAddPagePopover);
    add(m_addButton, MainTabs::addButtonID);

    Q_EMIT itemsChanged();
}

void TabStrip::openAddPagePopover()
{
    if (addingPage())
        return;
    auto *popover = new AddStatusPagePopover(
        [this](const QString &name, const QString &url, bool isFlutter) {
            m_pages.add(name, url, isFlutter);
            if (m_popover)
                m_popover->close();
        },
        [this] {
            if (m_popover)
                m_popover->close();
        },
        this);
    popover->setWindowFlags(Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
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
