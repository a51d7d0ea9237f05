#include "app/views/MainContainer.h"

#include "app/views/PoweredOffPlaceholder.h"
#include "app/views/ScrollableTabRow.h"
#include "app/views/TabStrip.h"
#include "statuspages/StatusPagesStore.h"
#include "ui/Accessibility.h"
#include "ui/SaveFailureLabel.h"

#include <QApplication>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextEdit>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
QStringList pageIds(const StatusPagesStore &store)
{
    QStringList ids;
    for (const StatusPage &page : store.pages())
        ids << page.id;
    return ids;
}

// Shared widgets (the terminal, a pool's web view) outlive the content that shows them.
void handBackSharedWidgets(QWidget *content)
{
    for (QWidget *child : content->findChildren<QWidget *>()) {
        if (child->property("corvenmoorShared").toBool()) {
            child->hide();
            child->setParent(nullptr);
        }
    }
}
// Where the keyboard lands in a tab's content: the control it names as its focus, else its
// first stop of Tab.
QWidget *firstControl(QWidget *content)
{
    if (QWidget *proxy = content->focusProxy(); proxy && proxy->isVisible() && proxy->isEnabled())
        return proxy;
    for (QWidget *w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
        if (content->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            return w;
    }
    return nullptr;
}
} // namespace

MainContainer::MainContainer(AppState *app, StatusPagesStore &pages, UserDefaults &defaults, Options options,
                             QWidget *parent)
    : QWidget(parent), m_app(app), m_pages(pages), m_tabs(defaults), m_options(options)
{
    setObjectName(QStringLiteral("mainContainer"));
    if (m_options.tabs && m_options.tabs->pagePool().make)
        m_pool = m_options.tabs->pagePool().make(this);
    // The content is built before the container first comes on screen (the tray panel may never
    // do), and with it the active page's live page: its pool must drop what is switched off or
    // removed from the start, or a hidden panel keeps every removed page alive.
    if (m_pool && m_options.tabs->pagePool().bindDiscards)
        m_options.tabs->pagePool().bindDiscards(m_pool, m_pages);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("containerHeader"));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 4, 8, 4);
    headerLayout->setSpacing(0);
    if (options.headerLeading)
        headerLayout->addWidget(options.headerLeading, 0, Qt::AlignVCenter);
    m_row = new ScrollableTabRow(2, header);
    m_strip = new TabStrip(m_tabs, m_pages);
    m_row->setContent(m_strip);
    headerLayout->addWidget(m_row, 1, Qt::AlignVCenter);
    if (options.headerTrailing)
        headerLayout->addWidget(options.headerTrailing, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));
    layout->addWidget(divider);
    // The status pages are added, switched and removed from the tab strip above.
    layout->addWidget(new SaveFailureLabel(&m_pages, this));

    // The keyboard stays in the tab's content when its focused control is disabled, hidden or
    // removed, rather than wrapping round the window to the header's first control.
    QWidget *area = Accessibility::focusArea(this);
    area->setObjectName(QStringLiteral("contentArea"));
    m_contentLayout = new QVBoxLayout(area);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    layout->addWidget(area, 1);

    if (options.showStatusBar && options.statusBar) {
        m_statusBar = options.statusBar(app);
        if (m_statusBar)
            layout->addWidget(m_statusBar);
    }

    connect(m_strip, &TabStrip::itemsChanged, this, &MainContainer::syncRow);
    connect(m_strip, &TabStrip::activeItemNeedsReveal, m_row, &ScrollableTabRow::revealItem);
    connect(&m_tabs, &MainTabState::activeTabChanged, this, &MainContainer::updateContent);
    connect(&m_pages, &StatusPagesStore::pagesChanged, this, &MainContainer::updateContent);
    syncRow();
    updateContent();
    installTabKeys();
}

MainContainer::~MainContainer()
{
    // The main window's container goes with a closed window, the panel's when it is rebuilt:
    // the one terminal must survive both.
    if (m_content)
        handBackSharedWidgets(m_content);
}

QStringList MainContainer::tabIDs() const
{
    return MainTabs::tabIDs(m_tabs.orderedMainTabs(), pageIds(m_pages));
}

void MainContainer::syncRow()
{
    m_row->setItems(m_strip->itemIDs(), m_strip->items());
    // Tab follows the header as it reads: the caller's leading views, the back chevron, the
    // strip's items, the forward chevron, the trailing views. (Creation order would put the
    // chevrons and the add button, made first, ahead of the tabs.)
    const auto focusable = [](QWidget *root) {
        QList<QWidget *> list;
        if (!root)
            return list;
        if (root->focusPolicy() & Qt::TabFocus)
            list << root;
        for (QWidget *w : root->findChildren<QWidget *>()) {
            if (w->focusPolicy() & Qt::TabFocus)
                list << w;
        }
        return list;
    };
    QList<QWidget *> chain = focusable(m_options.headerLeading);
    chain << m_row->backButton();
    chain << m_strip->focusOrder();
    chain << m_row->forwardButton();
    chain << focusable(m_options.headerTrailing);
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void MainContainer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (m_pool && m_options.tabs->pagePool().bindDiscards)
        m_options.tabs->pagePool().bindDiscards(m_pool, m_pages);
    // Each appearance takes over the order another container may have stored meanwhile.
    m_tabs.restoreTabOrder();
    updateContent();
    // Coming on screen shows the active tab, scrolling only when it is out of sight.
    m_row->revealItem(m_tabs.activeTabRaw());
}

void MainContainer::switchTab(int step)
{
    const QString next = MainTabs::neighbourTab(tabIDs(), m_tabs.activeTabRaw(), step);
    if (next == m_tabs.activeTabRaw())
        return;
    const QPointer<QWidget> oldContent = m_content;
    QWidget *before = window()->focusWidget();
    const bool focusInContent = oldContent && before && oldContent->isAncestorOf(before);
    const bool focusInRow = before && before->hasFocus() && m_row->isAncestorOf(before);
    m_tabs.setActiveTabRaw(next);
    // On the strip, the focus follows the tab shown: a screen reader reads the tab that is now
    // chosen rather than one that no longer is.
    // (Content that takes the focus as it comes on screen, the terminal, keeps it.)
    if (focusInRow) {
        QWidget *now = window()->focusWidget();
        if (m_content && now && m_content->isAncestorOf(now) && now->isVisible())
            return;
        if (QWidget *item = m_strip->item(m_tabs.activeTabRaw()))
            item->setFocus(Qt::TabFocusReason);
        return;
    }
    // The switch hid the focused control. Content that takes the focus on coming on screen (the
    // terminal) keeps it; otherwise the focus goes to the new tab in the strip, as in Qt's own tab
    // widgets, rather than to nothing (or to whatever Qt picks as it hides the old content).
    if (!focusInContent || m_content == oldContent)
        return;
    QWidget *now = window()->focusWidget();
    if (m_content && now && m_content->isAncestorOf(now) && now->isVisible())
        return;
    if (QWidget *item = m_strip->item(m_tabs.activeTabRaw()))
        item->setFocus(Qt::TabFocusReason);
}

void MainContainer::installTabKeys()
{
    // The window's own keys: they work wherever the focus is in the window (the main window or
    // the tray panel, each with one container).
    const auto add = [this](const QKeySequence &keys, int step) {
        auto *shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { switchTab(step); });
        connect(shortcut, &QShortcut::activatedAmbiguously, this, [this, step] { switchTab(step); });
        return shortcut;
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
    add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
    // Ctrl+Tab belongs to a text editor (Qt's way out of a field where Tab inserts) and to the
    // terminal's program: the keys stand aside while one of them has the focus.
    QShortcut *next = add(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    QShortcut *previous = add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    QShortcut *previousTab = add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);
    const auto follow = [next, previous, previousTab](QWidget *focus) {
        bool own = false;
        for (QWidget *w = focus; w && !own; w = w->parentWidget()) {
            if (w->inherits("TerminalView"))
                own = true;
            else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
                own = !plain->isReadOnly();
            else if (auto *rich = qobject_cast<QTextEdit *>(w))
                own = !rich->isReadOnly();
            if (w->isWindow())
                break;
        }
        for (QShortcut *s : {next, previous, previousTab})
            s->setEnabled(!own);
    };
    connect(qApp, &QApplication::focusChanged, this, [follow](QWidget *, QWidget *now) { follow(now); });
    follow(QApplication::focusWidget());
}

QWidget *MainContainer::makeMain(MainTab tab, const TabContent::Context &context) const
{
    return m_options.tabs ? m_options.tabs->makeMain(tab, context) : TabContent::emptyArea();
}

void MainContainer::updateContent()
{
    const MainTabs::Resolved resolved = MainTabs::resolve(m_tabs.activeTabRaw(), pageIds(m_pages));
    const TabContent::Context context{m_app, &m_pages, m_pool, m_options.notesOrientation, this};
    switch (resolved.kind) {
    case MainTabs::Resolved::Kind::Main: {
        const QString identity = QStringLiteral("main:") + MainTabs::rawValue(resolved.tab);
        if (identity != m_identity || !m_content)
            replaceContent(makeMain(resolved.tab, context), identity);
        break;
    }
    case MainTabs::Resolved::Kind::Page: {
        const StatusPage page = m_pages.pages().at(resolved.pageIndex);
        const QString identity = page.id + (page.enabled ? QStringLiteral("-on") : QStringLiteral("-off"));
        if (identity == m_identity && m_content)
            break;
        if (page.enabled) {
            replaceContent(m_options.tabs ? m_options.tabs->makePage(page, context) : TabContent::emptyArea(), identity);
        } else {
            const QString id = page.id;
            StatusPagesStore *store = &m_pages;
            replaceContent(new PoweredOffPlaceholder(page, [store, id] { store->setEnabled(id, true); }), identity);
        }
        break;
    }
    case MainTabs::Resolved::Kind::Fallback: {
        // The dashboard stands in; it is the same content as "mirrowDale", so resetting the key
        // below does not build it again.
        const QString identity = QStringLiteral("main:mirrowDale");
        if (identity != m_identity || !m_content)
            replaceContent(makeMain(MainTab::mirrowDale, context), identity);
        if (isVisible())
            m_tabs.resetActiveTab();
        break;
    }
    }
}

void MainContainer::replaceContent(QWidget *content, const QString &identity)
{
    const QPointer<QWidget> old = m_content;
    QWidget *focus = QApplication::focusWidget();
    const bool focusInOld = old && focus && old->isAncestorOf(focus);
    m_content = content;
    m_identity = identity;
    // The new content comes on screen before the old one goes, and the keyboard passes straight
    // from one to the other: hiding the focused content first would send the focus round the
    // window (to the gear, or to a control of the old content on its way out) on the way.
    if (content) {
        content->setParent(m_contentLayout->parentWidget());
        m_contentLayout->addWidget(content);
        content->show();
        if (focusInOld && old->isAncestorOf(QApplication::focusWidget())) {
            if (QWidget *first = firstControl(content))
                first->setFocus(Qt::OtherFocusReason);
            else if (QWidget *item = m_strip->item(m_tabs.activeTabRaw()))
                item->setFocus(Qt::OtherFocusReason);
        }
    }
    if (old) {
        handBackSharedWidgets(old);
        m_contentLayout->removeWidget(old);
        old->hide();
        // The old content may be the sender of the change ("Encender"): delete it later.
        old->deleteLater();
    }
}
