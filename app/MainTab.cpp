/*
 * Translates main tabs to and from their stored raw texts, reads and writes the tab order as a
 * JSON array of those texts, and resolves the active-tab text into a main tab, a status page or
 * the dashboard. MainTabState keeps one container's order, reorder mode and swap selection, and
 * reads and writes the active-tab and tab-order keys through UserDefaults. The order lives in the
 * key only after a swap: restoreTabOrder reads it back, and each swap saves it at once. A change
 * to the active-tab key from any writer reaches every state object on the same defaults.
 */
#include "app/MainTab.h"

#include "platform/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace MainTabs {

QList<MainTab> allCases()
{
    // Declaration order: the starting order of a new state object, and the order in which
    // restoredOrder appends tabs the stored text lacks.
    return {MainTab::mirrowDale, MainTab::notas, MainTab::terminal, MainTab::database, MainTab::explorer};
}

QString rawValue(MainTab tab)
{
    // Every enumerator returns inside the switch; the empty result below is only reached by a
    // value outside the enum.
    switch (tab) {
    case MainTab::mirrowDale: return QStringLiteral("mirrowDale");
    case MainTab::notas: return QStringLiteral("notas");
    case MainTab::terminal: return QStringLiteral("terminal");
    case MainTab::database: return QStringLiteral("database");
    case MainTab::explorer: return QStringLiteral("explorer");
    }
    return {};
}

QString title(MainTab tab)
{
    switch (tab) {
    case MainTab::mirrowDale: return QStringLiteral("Mirrow Dale");
    case MainTab::notas: return QStringLiteral("Notas");
    case MainTab::terminal: return QStringLiteral("Terminal");
    case MainTab::database: return QStringLiteral("DB");
    case MainTab::explorer: return QStringLiteral("Explorador");
    }
    return {};
}

QString symbol(MainTab tab)
{
    switch (tab) {
    case MainTab::mirrowDale: return QStringLiteral("externaldrive.connected.to.line.below");
    case MainTab::notas: return QStringLiteral("note.text");
    case MainTab::terminal: return QStringLiteral("terminal");
    case MainTab::database: return QStringLiteral("cylinder");
    case MainTab::explorer: return QStringLiteral("folder");
    }
    return {};
}

std::optional<MainTab> fromRaw(const QString &raw)
{
    // Matches raw values only, not titles, so "Notas" resolves to nothing while "notas" gives the
    // notes tab.
    for (MainTab tab : allCases()) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QList<MainTab> decodeOrder(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    const QByteArray bytes = stored.toUtf8();
    // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_array())
        return {};
    QList<MainTab> order;
    for (const auto &element : json) {
        if (!element.is_string())
            return {}; // one element of another type fails the whole list
        // Unknown strings are dropped and duplicates kept: ["notas","gone","notas"] gives [notas,
        // notas].
        if (auto tab = fromRaw(QString::fromStdString(element.get<std::string>())))
            order.append(*tab);
    }
    return order;
}

QList<MainTab> restoredOrder(const QString &stored)
{
    QList<MainTab> order;
    // Keeps the first place of each tab, then appends the missing ones:
    // ["terminal","terminal","notas"] gives [terminal, notas, mirrowDale, database, explorer].
    for (MainTab tab : decodeOrder(stored)) {
        if (!order.contains(tab))
            order.append(tab);
    }
    for (MainTab tab : allCases()) {
        if (!order.contains(tab))
            order.append(tab);
    }
    return order;
}

QString encodeOrder(const QList<MainTab> &order)
{
    nlohmann::json array = nlohmann::json::array();
    // Writes the list as given, duplicates included; restoredOrder drops them on the way back.
    for (MainTab tab : order)
        array.push_back(rawValue(tab).toStdString());
    return QString::fromStdString(array.dump());
}

QStringList tabIDs(const QList<MainTab> &order, const QStringList &pageIds)
{
    QStringList ids;
    for (MainTab tab : order)
        ids << rawValue(tab);
    // Raw values contain no colon, so a "page:" id can never equal a main tab's raw value.
    for (const QString &id : pageIds)
        ids << pagePrefix + id;
    ids << addButtonID;
    return ids;
}

QString neighbourTab(const QStringList &tabIds, const QString &activeRaw, int step)
{
    QStringList tabs = tabIds;
    // Removing the add button keeps stepping from ever landing on it.
    tabs.removeAll(addButtonID);
    if (tabs.isEmpty())
        return activeRaw;
    qsizetype at = tabs.indexOf(activeRaw);
    // If the dashboard is missing too, indexOf gives -1 and the clamp starts from the first tab.
    if (at < 0)
        at = std::max<qsizetype>(0, tabs.indexOf(rawValue(MainTab::mirrowDale)));
    const qsizetype n = tabs.size();
    // The double modulo keeps the index non-negative for negative steps: with n = 6, at = 0 and
    // step = -1, (-1 % 6 + 6) % 6 = 5, the last tab.
    return tabs.at(((at + step) % n + n) % n);
}

Resolved resolve(const QString &activeRaw, const QStringList &pageIds)
{
    if (auto tab = fromRaw(activeRaw))
        return {Resolved::Kind::Main, *tab, -1};
    if (activeRaw.startsWith(pagePrefix)) {
        // With duplicate page ids, indexOf picks the first one.
        const int index = int(pageIds.indexOf(activeRaw.mid(pagePrefix.size())));
        if (index >= 0)
            return {Resolved::Kind::Page, MainTab::mirrowDale, index};
    }
    // Both an unknown text and a page id that is no longer in the list fall back to the dashboard.
    return {Resolved::Kind::Fallback, MainTab::mirrowDale, -1};
}

} // namespace MainTabs

// Declaration order until restoreTabOrder reads the stored one.
MainTabState::MainTabState(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_order(MainTabs::allCases())
{
    // Fires for this object's own writes as well as for other containers' writes.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == MainTabs::activeTabKey)
            Q_EMIT activeTabChanged();
    });
}

QString MainTabState::activeTabRaw() const
{
    // Defaults to the dashboard when the key is unset; a stale value is passed on as is, and
    // resolve handles it.
    return m_defaults.stringValue(MainTabs::activeTabKey, MainTabs::rawValue(MainTab::mirrowDale));
}

void MainTabState::setActiveTabRaw(const QString &raw)
{
    m_defaults.setValue(MainTabs::activeTabKey, raw);
}

QList<MainTab> MainTabState::savedTabOrder() const
{
    return MainTabs::decodeOrder(m_defaults.stringValue(MainTabs::tabOrderKey));
}

void MainTabState::restoreTabOrder()
{
    // A stored list that lacks tabs still yields all five, each once.
    m_order = MainTabs::restoredOrder(m_defaults.stringValue(MainTabs::tabOrderKey));
    Q_EMIT stateChanged();
}

void MainTabState::saveTabOrder()
{
    m_defaults.setValue(MainTabs::tabOrderKey, MainTabs::encodeOrder(m_order));
}

void MainTabState::mainTabTapped(MainTab tab)
{
    // Outside reorder mode a tap only switches the active tab and changes no order state.
    if (!m_reorderMode) {
        setActiveTabRaw(MainTabs::rawValue(tab));
        return;
    }
    // First tap selects, tapping the same tab again deselects, and tapping a different tab swaps
    // the two and clears the selection.
    if (!m_selection) {
        m_selection = tab;
    } else if (*m_selection == tab) {
        m_selection.reset();
    } else {
        swapMainTabs(*m_selection, tab);
        m_selection.reset();
    }
    Q_EMIT stateChanged();
}

void MainTabState::pageTabTapped(const QString &pageId)
{
    setActiveTabRaw(MainTabs::pagePrefix + pageId);
}

void MainTabState::swapMainTabs(MainTab a, MainTab b)
{
    const qsizetype i = m_order.indexOf(a);
    const qsizetype j = m_order.indexOf(b);
    // Tabs absent from the order, or a swap of a tab with itself, change nothing and save nothing.
    if (i < 0 || j < 0 || i == j)
        return;
    m_order.swapItemsAt(i, j);
    // Saved at once, so another container picks up the new order the next time it comes on screen.
    saveTabOrder();
    Q_EMIT stateChanged();
}

void MainTabState::toggleReorderMode()
{
    m_reorderMode = !m_reorderMode;
    // Leaving through the toggle clears the selection, unlike finishReorderMode.
    if (!m_reorderMode)
        m_selection.reset();
    Q_EMIT stateChanged();
}

void MainTabState::finishReorderMode()
{
    m_reorderMode = false;
    Q_EMIT stateChanged();
}

void MainTabState::resetActiveTab()
{
    setActiveTabRaw(MainTabs::rawValue(MainTab::mirrowDale));
}
